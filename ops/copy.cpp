#include "ops/copy.h"

#include <optional>
#include <span>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "disk/track_store.h"
#include "ops/format.h"
#include "ops/track_loops.h"
#include "ui/dialogs.h"
#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ops {

namespace {

constexpr int MODE_USED = 1;
constexpr int FORMAT_FORCED = 1;

constexpr int START_OVER = 1;

// A 3.5-inch diskette of the other density: never written over unasked.
bool other_density_pair(int a, int b) {
    return (a == disk::FORMAT_720K && b == disk::FORMAT_1440K) || (a == disk::FORMAT_1440K && b == disk::FORMAT_720K);
}

struct CopyDialog {
    Context& ctx;
    int x;
    int y;
    std::optional<platform::Block>& area;
    ui::OptionSelector verify;
    ui::OptionSelector mode;
    ui::OptionSelector format;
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

    // One target: detect, check, format when needed, write. False to start over.
    bool write_target(int drive, int source, int source_spt) {
        ui::Ui& ui = ctx.ui;
        for (;;) {
            const int target = disk::detect_and_apply_format(ui, ctx.disk, drive);
            if (target == disk::FORMAT_GAVE_UP) return false;
            if (other_density_pair(source, target)) {
                if (ui::ask_wrong_disk(ui, x + 2, y + 9) == 0) continue;
                return false;
            }
            if (ctx.settings.format_warning == 1 && warn_formatted_disk(ctx, x + 10, y + 7, drive, target) == 0)
                return false;
            const int target_spt = ctx.disk.current_format.sectors_per_track;
            disk::apply_format(ctx.disk, source);
            int format_all = 0;
            if (target == disk::FORMAT_UNKNOWN || target_spt != source_spt || format.selected == FORMAT_FORCED) {
                (void)disk::prepare_drive_for_format(ui.machine, drive, source);
                format_all = 1;
            }
            return write_tracks_from_store(ctx, x + 2, y + 7, drive, format_all, verify.selected, map) != -1;
        }
    }

    int pass() {
        ui::Ui& ui = ctx.ui;
        ui::Screen& screen = ui.screen;
        disk::DiskState& state = ctx.disk;
        disk::release_store(ui.machine, state);
        screen.draw_box(x, y, x2(), y2(), ui::ATTR_FRAME);
        ui::dialog_title(ui, y, "FLOPPY DISK ONE DRIVE COPY");
        ui::OptionSelector* rows[4] = {&ctx.drive_row, &verify, &mode, &format};
        for (int i = 0; i < 4; ++i) (void)ui::option_selector(ui, x + 2, y + 1 + i, ui::SELECTOR_SHOW, *rows[i]);

        int field = 0;
        int running = 1;
        while (running) {
            const int key = ui::option_selector(ui, x + 2, y + 1 + field, ui::SELECTOR_EDIT, *rows[field]);
            ui::navigate_fields(key, field, running, 3);
        }
        if (field == -1) return close(-1);

        const int drive = ctx.drive_row.selected;
        screen.scroll_region_up(x + 1, y + 5, x + 54, y + 9);
        if (ui::ask_ready(ui, x + 2, y + 5) != 0) return START_OVER;

        screen.set_cursor_shape(ui::CURSOR_HIDDEN);
        screen.put_text(x + 32, y + 1, ui::ATTR_HOTKEY, "Check ");
        const int source = disk::detect_and_apply_format(ui, state, drive);
        if (source == disk::FORMAT_GAVE_UP) return START_OVER;
        if (source == disk::FORMAT_UNKNOWN) {
            if (ui::ask_invalid_format(ui, x + 2, y + 6) == 0) return START_OVER;
            return close(-1);
        }
        screen.put_text(x + 32, y + 1, ui::ATTR_HOTKEY, state.current_format.format_name);
        const int source_spt = state.current_format.sectors_per_track;

        if (mode.selected == MODE_USED && ui::notice_non_dos(ui, x, y, source) == 1) {
            mode.selected = 0;
            (void)ui::option_selector(ui, x + 2, y + 3, ui::SELECTOR_SHOW, mode);
        }
        if (mode.selected == MODE_USED) {
            map.fill(0);
            disk::build_track_map(ui.machine, state, drive, source, map);
        } else {
            map.fill(1);
        }
        const int n = disk::plan_store(ui.machine, state, map);
        if (mode.selected == MODE_USED) screen.print_at(x + 24, y + 3, ui::ATTR_HOTKEY, "%dTracks used", n);

        if (read_tracks_into_store(ctx, x + 2, y + 5, drive, map) == -1) return START_OVER;

        if (!wait_for_change(drive, y + 7)) return START_OVER;
        for (;;) {
            if (!write_target(drive, source, source_spt)) return START_OVER;
            if (ui::ask_write_another(ui, x + 2, y + 9) == 0) break;
            if (!wait_for_change(drive, y + 9)) return START_OVER;
        }
        if (ui::ask_continue(ui, x + 2, y + 9) == 0) {
            close(0);
            disk::reset_drive(ui.machine, drive);
            return 0;
        }
        disk::recover_drive(ui, state, drive);
        return START_OVER;
    }
};

}  // namespace

int one_drive_copy(Context& ctx, int drive) {
    ui::Ui& ui = ctx.ui;
    const config::SettingsRecord& settings = ctx.settings;
    const int x = ui.screen.ui_left();
    const int y = 1;
    ctx.drive_row.selected = static_cast<int16_t>(drive == 0 || drive == 1 ? drive : settings.copy_drive);

    std::optional<platform::Block> area = ui::rect_buffer(ui, x, y, x + 57, y + 10);
    if (!area) return -1;
    ui.screen.save_rect(x, y, x + 57, y + 10, std::span<uint8_t>(area->data(), area->size()));
    disk::StoreGuard guard(ui.machine, ctx.disk);

    CopyDialog dialog{ctx, x, y, area, {}, {}, {}, {}};
    dialog.verify.count = 2;
    dialog.verify.item_width = 5;
    dialog.verify.label_width = 8;
    dialog.verify.label = "Verify";
    dialog.verify.items[0] = "Y Yes";
    dialog.verify.items[1] = "N No ";
    dialog.verify.selected = settings.copy_verify;
    dialog.mode.count = 2;
    dialog.mode.item_width = 6;
    dialog.mode.label_width = 8;
    dialog.mode.label = "Mode    ";
    dialog.mode.items[0] = "A ALL ";
    dialog.mode.items[1] = "U USED";
    dialog.mode.selected = settings.copy_mode;
    dialog.format.count = 2;
    dialog.format.item_width = 6;
    dialog.format.label_width = 8;
    dialog.format.label = "Format  ";
    dialog.format.items[0] = "A \x8E\xA9\x93\xAE";  // A 自動
    dialog.format.items[1] = "F \x8B\xAD\x90\xA7";  // F 強制
    dialog.format.selected = settings.copy_format;

    // Abort in the critical-error box comes back to the top of the pass.
    return ui::with_restart_point([&](int) {
        for (;;) {
            const int result = dialog.pass();
            if (result != START_OVER) return result;
        }
    });
}

}  // namespace ops
