/*
 * Copies a diskette with one drive by way of the track store. A pass reads the source once, and
 * write_target then writes the same store to each diskette the user inserts, formatting it where
 * needed. Detecting a target changes the shared current format, so what is needed of the source's
 * format is kept aside and the format applied again before each write.
 */
#include "ops/copy.h"

#include <optional>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "disk/track_store.h"
#include "ops/dialog_parts.h"
#include "ops/format.h"
#include "ops/track_loops.h"
#include "ui/dialogs.h"
#include "ui/operation_dialogs.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

constexpr int MODE_USED = 1;
constexpr int FORMAT_FORCED = 1;

// A 3.5-inch diskette of the other density (a 9-sector layout and an
// 18-sector one): never written over unasked.
bool other_density_pair(int a, int b) {
    // Unknown formats and other sector sizes count as 0 sectors, which matches neither 9 nor 18,
    // so they never form a pair.
    auto sectors = [](int kind) {
        const disk::FormatInfo* f = disk::format_info(kind);
        return f && f->sector_size == 512 ? f->sectors_per_track : 0;
    };
    return (sectors(a) == 9 && sectors(b) == 18) || (sectors(a) == 18 && sectors(b) == 9);
}

struct CopyDialog : DialogFrame {
    ui::OptionSelector verify;
    ui::OptionSelector mode;
    ui::OptionSelector format;
    disk::TrackMap map{};

    // One target: detect, check, format when needed, write. False to start over.
    bool write_target(int drive, int source, int source_spt) {
        ui::Ui& ui = ctx.ui;
        // Only answer 0 to the wrong-disk question comes round again, to detect afresh; every
        // other path returns.
        for (;;) {
            const int target = disk::detect_and_apply_format(ui, ctx.disk, drive);
            if (target == disk::FORMAT_GAVE_UP) return false;
            if (other_density_pair(source, target)) {
                if (ui::ask_wrong_disk(ui, x + 2, y + 9) == 0) continue;
                return false;
            }
            if (ctx.settings.format_warning == 1 && warn_formatted_disk(ctx, x + 10, y + 7, drive, target) == 0)
                return false;
            // Must be read before apply_format puts the source's format in its place.
            const int target_spt = ctx.disk.current_format.sectors_per_track;
            disk::apply_format(ctx.disk, source);
            int format_all = 0;
            // A 9-sector source on a 15-sector target is formatted while writing; on a 9-sector
            // target it is not, unless the user forces it.
            if (target == disk::FORMAT_UNKNOWN || target_spt != source_spt || format.selected == FORMAT_FORCED) {
                (void)disk::prepare_drive_for_format(ui.machine, drive, source);
                format_all = 1;
            }
            // The result is kept so that the DOS reset below runs after a failed write too.
            const bool written = write_tracks_from_store(ctx, x + 2, y + 7, drive, format_all, verify.selected, map) != -1;
            // DOS must not go on with what it held of the diskette before.
            ui.machine.dos.disk_reset();
            return written;
        }
    }

    int pass() {
        ui::Ui& ui = ctx.ui;
        ui::Screen& screen = ui.screen;
        disk::DiskState& state = ctx.disk;
        int result = 0;
        // The scroll runs once the option rows are accepted and before the ready question, which
        // appears in the same rows.
        const std::optional<int> source_kind = start_source(
            {&ctx.drive_row, &verify, &mode, &format}, y + 5, result,
            [&] { screen.scroll_region_up(x + 1, y + 5, x + 54, y + 9); });
        if (!source_kind) return result;
        const int source = *source_kind;
        const int drive = ctx.drive_row.selected;
        // Taken now, while the current format is still the source's; each target detected later
        // may replace it.
        const int source_spt = state.current_format.sectors_per_track;
        choose_tracks(ctx, x, y, y + 3, drive, source, mode, MODE_USED, map);
        const int n = disk::plan_store(ui.machine, state, map);
        if (mode.selected == MODE_USED) screen.print_at(x + 24, y + 3, ui::ATTR_HOTKEY, "%dTracks used", n);

        if (read_tracks_into_store(ctx, x + 2, y + 5, drive, map) == -1) return START_OVER;

        if (!wait_for_disk_change(ctx, x + 2, y + 7, drive)) return START_OVER;
        for (;;) {
            if (!write_target(drive, source, source_spt)) return START_OVER;
            // Here 0 means no further target, whereas the compare dialog's similar question ends
            // its loop on 1.
            if (ui::ask_write_another(ui, x + 2, y + 9) == 0) break;
            if (!wait_for_disk_change(ctx, x + 2, y + 9, drive)) return START_OVER;
        }
        return continue_or_leave(drive, y + 9);
    }
};

}  // namespace

int one_drive_copy(Context& ctx, int drive) {
    const config::SettingsRecord& settings = ctx.settings;
    // The three rows share one type, so their order here must match the members': verify, mode,
    // format.
    CopyDialog dialog{DialogFrame(ctx, ui::COPY_BOX),
                      ui::choice_row(ui::COPY_VERIFY_ROW, settings.copy_verify),
                      ui::choice_row(ui::COPY_MODE_ROW, settings.copy_mode),
                      ui::choice_row(ui::COPY_FORMAT_ROW, settings.copy_format),
                      {}};
    return dialog.run(drive, settings.copy_drive, [&] { return dialog.pass(); });
}

}  // namespace ops
