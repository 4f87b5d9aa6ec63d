/*
 * Holds the steps the operation dialogs share. start_source opens a pass: it draws the box, lets
 * the user edit the options, asks for the diskette and detects its format. choose_tracks then
 * fills the map, and continue_or_leave ends the pass. START_OVER leaves the box open for another
 * pass, while other results come after close.
 */
#include "ops/dialog_parts.h"

#include <algorithm>
#include <span>
#include <string>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_store.h"
#include "filer/path_text.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace ops {

std::optional<platform::Block> save_dialog_area(ui::Ui& ui, int x1, int y1, int x2, int y2) {
    std::optional<platform::Block> area = ui::rect_buffer(ui, x1, y1, x2, y2);
    if (area) ui.screen.save_rect(x1, y1, x2, y2, std::span<uint8_t>(area->data(), area->size()));
    return area;
}

void clear_area(ui::Ui& ui, int x1, int y1, int x2, int y2) {
    // Clipped to the screen: a row never runs on into the next.
    x1 = std::max(x1, 0);
    x2 = std::min(x2, ui.screen.columns() - 1);
    // Without this, a span wholly off the screen could give a negative width, which turns huge as
    // a size_t.
    if (x2 < x1) return;
    const std::string blank(static_cast<size_t>(x2 - x1 + 1), ' ');
    for (int y = y1; y <= y2; ++y) ui.screen.put_text(x1, y, ui::ATTR_TEXT, blank.c_str());
}

void draw_dialog(Context& ctx, int x1, int y1, int x2, int y2, const char* title) {
    // Since start_source draws the box anew, a repeated pass gives up the tracks of the one before
    // here.
    disk::release_store(ctx.ui.machine, ctx.disk);
    ctx.ui.screen.draw_box(x1, y1, x2, y2, ui::ATTR_FRAME);
    ui::dialog_title(ctx.ui, y1, title);
}

int detect_source(Context& ctx, int x, int y, int invalid_y, int drive) {
    ui::Ui& ui = ctx.ui;
    ui.screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    ui.screen.put_text(x + 32, y + 1, ui::ATTR_HOTKEY, "Check ");
    const int kind = disk::detect_and_apply_format(ui, ctx.disk, drive);
    // An unknown format has two outcomes: answer 0 is returned as FORMAT_GAVE_UP, which starts
    // over, and any other as FORMAT_UNKNOWN, which closes the dialog with -1.
    if (kind == disk::FORMAT_UNKNOWN)
        return ui::ask_invalid_format(ui, x + 2, invalid_y) == 0 ? disk::FORMAT_GAVE_UP : disk::FORMAT_UNKNOWN;
    if (kind != disk::FORMAT_GAVE_UP) ui.screen.put_text(x + 32, y + 1, ui::ATTR_HOTKEY, ctx.disk.current_format.format_name);
    return kind;
}

void choose_tracks(Context& ctx, int x, int y, int row_y, int drive, int kind, ui::OptionSelector& tracks,
                   int used_choice, disk::TrackMap& map) {
    ui::Ui& ui = ctx.ui;
    if (tracks.selected == used_choice && ui::notice_non_dos(ui, x, y, kind) == 1) {
        // Flips between the two choices, 1 to 0 or 0 to 1, and redraws the row so that it shows
        // what will be done.
        tracks.selected = static_cast<int16_t>(used_choice ^ 1);
        (void)ui::option_selector(ui, x + 2, row_y, ui::SELECTOR_SHOW, tracks);
    }
    if (tracks.selected == used_choice) {
        // The map outlives a pass, so the marks of the diskette before are wiped first.
        map.fill(0);
        disk::build_track_map(ui.machine, ctx.disk, drive, kind, map);
    } else {
        // Marks the whole map, whatever number of tracks the format has.
        map.fill(1);
    }
}

int DialogFrame::close(int result) {
    disk::close_operation_area(ctx.ui, ctx.disk, x, y, x2(), y2(), area);
    return result;
}

std::optional<int> DialogFrame::start_source(std::initializer_list<ui::OptionSelector*> rows, int ready_y,
                                             int& result, const std::function<void()>& before_ready) {
    draw_dialog(ctx, x, y, x2(), y2(), box.title);
    if (edit_option_rows(ctx.ui, x + 2, y + 1, rows) == -1) {
        result = close(-1);
        return std::nullopt;
    }
    const int drive = ctx.drive_row.selected;
    if (before_ready) before_ready();
    // Set ahead for the two exits that leave the dialog open: the ready question refused and
    // detection given up.
    result = START_OVER;
    if (ui::ask_ready(ctx.ui, x + 2, ready_y) != 0) return std::nullopt;
    const int kind = detect_source(ctx, x, y, y + 6, drive);
    if (kind == disk::FORMAT_GAVE_UP) return std::nullopt;
    if (kind == disk::FORMAT_UNKNOWN) {
        result = close(-1);
        return std::nullopt;
    }
    return kind;
}

int DialogFrame::continue_or_leave(int drive, int ask_y) {
    if (ui::ask_continue(ctx.ui, x + 2, ask_y) == 0) {
        // The box is closed before the drive is reset; on the other path it stays for the next
        // pass.
        close(0);
        disk::reset_drive(ctx.ui.machine, drive);
        return 0;
    }
    disk::recover_drive(ctx.ui, ctx.disk, drive);
    return START_OVER;
}

bool image_on_drive(Context& ctx, std::string_view path, int drive) {
    // A path without a drive letter lies on the current drive. "b:x" gives 'B', which equals 'A' +
    // 1 and so matches drive 1.
    const char letter = path.size() >= 2 && path[1] == ':'
                            ? static_cast<char>(filer::upper_case(path.substr(0, 1))[0])
                            : static_cast<char>('A' + ctx.ui.machine.dos.current_drive());
    return letter == 'A' + drive;
}

bool wait_for_disk_change(Context& ctx, int x, int y, int drive) {
    // Confirming is not enough: the question returns until the drive reports a change, or the user
    // declines and the result is false.
    do {
        if (ui::ask_disk_change(ctx.ui, x, y) != 0) return false;
    } while (disk::disk_changed(ctx.ui.machine, drive) != platform::DISK_CHANGED);
    return true;
}

}  // namespace ops
