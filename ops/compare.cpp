#include "ops/compare.h"

#include <optional>
#include <span>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "disk/track_store.h"
#include "ops/track_loops.h"
#include "ui/dialogs.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

constexpr int MODE_VERIFY = 0;
constexpr int TRACKS_USED = 1;

// How one pass of the dialog ended.
constexpr int START_OVER = 1;

struct CompareDialog {
    Context& ctx;
    int x;
    int y;
    std::optional<platform::Block>& area;
    ui::OptionSelector mode;
    ui::OptionSelector tracks;
    disk::TrackMap map{};

    int x2() const { return x + 57; }
    int y2() const { return y + 10; }

    int close(int result) {
        disk::close_operation_area(ctx.ui, ctx.disk, x, y, x2(), y2(), area);
        return result;
    }

    // "Disk Change" until the drive reports a changed diskette; false when
    // the user answered anything but "Y 交換した".
    bool wait_for_change(int drive, int box_y) {
        do {
            if (ui::ask_disk_change(ctx.ui, x + 2, box_y) != 0) return false;
        } while (disk::disk_changed(ctx.ui.machine, drive) != platform::DISK_CHANGED);
        return true;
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
        disk::release_store(ui.machine, state);
        screen.draw_box(x, y, x2(), y2(), ui::ATTR_FRAME);
        ui::dialog_title(ui, y, "FLOPPY DISK ONE DRIVE COMPARE");
        ui::OptionSelector* rows[3] = {&ctx.drive_row, &mode, &tracks};
        for (int i = 0; i < 3; ++i) (void)ui::option_selector(ui, x + 2, y + 1 + i, ui::SELECTOR_SHOW, *rows[i]);

        int field = 0;
        int running = 1;
        while (running) {
            const int key = ui::option_selector(ui, x + 2, y + 1 + field, ui::SELECTOR_EDIT, *rows[field]);
            ui::navigate_fields(key, field, running, 2);
        }
        if (field == -1) return close(-1);

        const int drive = ctx.drive_row.selected;
        if (ui::ask_ready(ui, x + 2, y + 4) != 0) return START_OVER;

        screen.set_cursor_shape(ui::CURSOR_HIDDEN);
        screen.put_text(x + 32, y + 1, ui::ATTR_HOTKEY, "Check ");
        const int first = disk::detect_and_apply_format(ui, state, drive);
        if (first == disk::FORMAT_GAVE_UP) return START_OVER;
        if (first == disk::FORMAT_UNKNOWN) {
            if (ui::ask_invalid_format(ui, x + 2, y + 6) == 0) return START_OVER;
            return close(-1);
        }
        screen.put_text(x + 32, y + 1, ui::ATTR_HOTKEY, state.current_format.format_name);

        if (tracks.selected == TRACKS_USED && ui::notice_non_dos(ui, x, y, first) == 1) {
            tracks.selected = 0;
            (void)ui::option_selector(ui, x + 2, y + 3, ui::SELECTOR_SHOW, tracks);
        }
        if (tracks.selected == TRACKS_USED) {
            map.fill(0);
            disk::build_track_map(ui.machine, state, drive, first, map);
        } else {
            map.fill(1);
        }
        const int n = disk::plan_store(ui.machine, state, map);
        if (tracks.selected == TRACKS_USED) screen.print_at(x + 26, y + 3, ui::ATTR_HOTKEY, "%dTracks used", n);

        if (read_tracks_into_store(ctx, x + 2, y + 5, drive, map) == -1) return START_OVER;

        if (mode.selected == MODE_VERIFY) {
            if (ui::ask_continue(ui, x + 2, y + 7) == 0) return end(drive);
            return start_over(drive);
        }

        if (!wait_for_change(drive, y + 7)) return START_OVER;
        for (;;) {
            const int other = disk::detect_and_apply_format(ui, state, drive);
            if (other != first) {
                if (ui::ask_wrong_disk(ui, x + 2, y + 7) == 0) continue;
                return START_OVER;
            }
            if (compare_tracks_with_store(ctx, x + 2, y + 7, drive, map) == -1) return START_OVER;
            if (ui::ask_compare_another(ui, x + 2, y + 9) == 1) break;
            if (!wait_for_change(drive, y + 9)) return START_OVER;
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
    ctx.drive_row.selected = static_cast<int16_t>(drive == 0 || drive == 1 ? drive : settings.compare_drive);

    std::optional<platform::Block> area = ui::rect_buffer(ui, x, y, x + 57, y + 10);
    if (!area) return -1;
    ui.screen.save_rect(x, y, x + 57, y + 10, std::span<uint8_t>(area->data(), area->size()));
    disk::StoreGuard guard(ui.machine, ctx.disk);

    CompareDialog dialog{ctx, x, y, area, {}, {}, {}};
    dialog.mode.count = 2;
    dialog.mode.item_width = 9;
    dialog.mode.label_width = 8;
    dialog.mode.label = "Mode  ";
    dialog.mode.items[0] = "V \x8c\x9f\x8d\xb8";  // V 検査
    dialog.mode.items[1] = "C \x94\xe4\x8a\x72";  // C 比較
    dialog.mode.selected = settings.compare_mode;
    dialog.tracks.count = 2;
    dialog.tracks.item_width = 7;
    dialog.tracks.label_width = 8;
    dialog.tracks.label = "Tracks";
    dialog.tracks.items[0] = "A ALL  ";
    dialog.tracks.items[1] = "U Used ";
    dialog.tracks.selected = settings.compare_tracks;

    // Abort in the critical-error box comes back to the top of the pass.
    return ui::with_restart_point([&](int) {
        for (;;) {
            const int result = dialog.pass();
            if (result != START_OVER) return result;
        }
    });
}

}  // namespace ops
