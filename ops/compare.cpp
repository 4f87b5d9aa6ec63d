/*
 * Compares diskettes in one drive, or just checks that one can be read. A pass reads the first
 * diskette's chosen tracks into the track store, then holds each further diskette against that
 * store. It hands run either a final result or START_OVER, which also follows a refused question
 * or a failed read.
 */
#include "ops/compare.h"

#include <optional>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "disk/track_store.h"
#include "ops/dialog_parts.h"
#include "ops/track_loops.h"
#include "ui/dialogs.h"
#include "ui/operation_dialogs.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

constexpr int MODE_VERIFY = 0;
// choose_tracks reaches the other choice with an exclusive or of 1, so this row's choices must be
// 0 and 1.
constexpr int TRACKS_USED = 1;

struct CompareDialog : DialogFrame {
    ui::OptionSelector mode;
    ui::OptionSelector tracks;
    disk::TrackMap map{};

    int pass() {
        ui::Ui& ui = ctx.ui;
        ui::Screen& screen = ui.screen;
        disk::DiskState& state = ctx.disk;
        int result = 0;
        const std::optional<int> first_kind = start_source({&ctx.drive_row, &mode, &tracks}, y + 4, result);
        if (!first_kind) return result;
        const int first = *first_kind;
        // Read only after start_source, since the user may have changed the drive in the option
        // rows.
        const int drive = ctx.drive_row.selected;
        choose_tracks(ctx, x, y, y + 3, drive, first, tracks, TRACKS_USED, map);
        const int n = disk::plan_store(ui.machine, state, map);
        if (tracks.selected == TRACKS_USED) screen.print_at(x + 26, y + 3, ui::ATTR_HOTKEY, "%dTracks used", n);

        if (read_tracks_into_store(ctx, x + 2, y + 5, drive, map) == -1) return START_OVER;

        // Verifying needs no second diskette: having read all chosen tracks is the whole test.
        if (mode.selected == MODE_VERIFY) return continue_or_leave(drive, y + 7);

        if (!wait_for_disk_change(ctx, x + 2, y + 7, drive)) return START_OVER;
        for (;;) {
            // What the compare of the diskette before showed is not this one's.
            clear_area(ui, x + 1, y + 7, x2() - 1, y + 9);
            const int other = disk::detect_and_apply_format(ui, state, drive);
            // Map and store were laid out for the first diskette's format, so another format
            // cannot be compared. Answer 0 detects again; others start over.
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
        return continue_or_leave(drive, y + 9);
    }
};

}  // namespace

int one_drive_compare(Context& ctx, int drive) {
    const config::SettingsRecord& settings = ctx.settings;
    // The initializers follow the order of the members. Both rows have the same type, so swapping
    // them would still compile.
    CompareDialog dialog{DialogFrame(ctx, ui::COMPARE_BOX),
                         ui::choice_row(ui::COMPARE_MODE_ROW, settings.compare_mode),
                         ui::choice_row(ui::COMPARE_TRACKS_ROW, settings.compare_tracks),
                         {}};
    return dialog.run(drive, settings.compare_drive, [&] { return dialog.pass(); });
}

}  // namespace ops
