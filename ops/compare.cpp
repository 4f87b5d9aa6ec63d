#include "ops/compare.h"

#include <optional>
#include <span>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "disk/track_store.h"
#include "ops/dialog_parts.h"
#include "ops/track_loops.h"
#include "ui/dialogs.h"
#include "ui/operation_dialogs.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

constexpr int MODE_VERIFY = 0;
constexpr int TRACKS_USED = 1;

struct CompareDialog {
    Context& ctx;
    int x;
    int y;
    std::optional<platform::Block>& area;
    ui::OptionSelector mode;
    ui::OptionSelector tracks;
    disk::TrackMap map{};

    int x2() const { return x + ui::COMPARE_BOX.width; }
    int y2() const { return y + ui::COMPARE_BOX.height; }

    int close(int result) {
        disk::close_operation_area(ctx.ui, ctx.disk, x, y, x2(), y2(), area);
        return result;
    }

    int end(int drive) {
        close(0);
        disk::reset_drive(ctx.ui.machine, drive);
        return 0;
    }

    int start_over(int drive) {
        disk::recover_drive(ctx.ui, ctx.disk, drive);
        return START_OVER;
    }

    int pass() {
        ui::Ui& ui = ctx.ui;
        ui::Screen& screen = ui.screen;
        disk::DiskState& state = ctx.disk;
        draw_dialog(ctx, x, y, x2(), y2(), ui::COMPARE_BOX.title);
        if (edit_option_rows(ui, x + 2, y + 1, {&ctx.drive_row, &mode, &tracks}) == -1) return close(-1);

        const int drive = ctx.drive_row.selected;
        if (ui::ask_ready(ui, x + 2, y + 4) != 0) return START_OVER;
        const int first = detect_source(ctx, x, y, y + 6, drive);
        if (first == disk::FORMAT_GAVE_UP) return START_OVER;
        if (first == disk::FORMAT_UNKNOWN) return close(-1);
        choose_tracks(ctx, x, y, y + 3, drive, first, tracks, TRACKS_USED, map);
        const int n = disk::plan_store(ui.machine, state, map);
        if (tracks.selected == TRACKS_USED) screen.print_at(x + 26, y + 3, ui::ATTR_HOTKEY, "%dTracks used", n);

        if (read_tracks_into_store(ctx, x + 2, y + 5, drive, map) == -1) return START_OVER;

        if (mode.selected == MODE_VERIFY) {
            if (ui::ask_continue(ui, x + 2, y + 7) == 0) return end(drive);
            return start_over(drive);
        }

        if (!wait_for_disk_change(ctx, x + 2, y + 7, drive)) return START_OVER;
        for (;;) {
            // What the compare of the diskette before showed is not this one's.
            clear_area(ui, x + 1, y + 7, x2() - 1, y + 9);
            const int other = disk::detect_and_apply_format(ui, state, drive);
            if (other != first) {
                if (ui::ask_wrong_disk(ui, x + 2, y + 7) == 0) continue;
                return START_OVER;
            }
            const int compared = compare_tracks_with_store(ctx, x + 2, y + 7, drive, map);
            if (compared == -1) return START_OVER;
            // Without it a pass would look like a compare that never ran.
            if (compared == 0) screen.put_text(x + 32, y + 9, ui::ATTR_HOTKEY, "No difference");
            if (ui::ask_compare_another(ui, x + 2, y + 9) == 1) break;
            if (!wait_for_disk_change(ctx, x + 2, y + 9, drive)) return START_OVER;
        }
        if (ui::ask_continue(ui, x + 2, y + 9) == 0) return end(drive);
        return start_over(drive);
    }
};

}  // namespace

int one_drive_compare(Context& ctx, int drive) {
    ui::Ui& ui = ctx.ui;
    const config::SettingsRecord& settings = ctx.settings;
    const int x = ui.screen.ui_left();
    const int y = 1;
    ctx.drive_row.selected = chosen_drive(drive, settings.compare_drive);

    std::optional<platform::Block> area = save_dialog_area(ui, x, y, x + ui::COMPARE_BOX.width, y + ui::COMPARE_BOX.height);
    if (!area) return -1;
    disk::StoreGuard guard(ui.machine, ctx.disk);

    CompareDialog dialog{ctx,
                         x,
                         y,
                         area,
                         ui::choice_row(ui::COMPARE_MODE_ROW, settings.compare_mode),
                         ui::choice_row(ui::COMPARE_TRACKS_ROW, settings.compare_tracks),
                         {}};
    return run_passes([&] { return dialog.pass(); });
}

}  // namespace ops
