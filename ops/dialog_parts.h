#pragma once
// Pieces every operation dialog is made of: the frame of the one-drive
// dialogs, their option rows, the source's detection, the choice of all or
// the used tracks, the wait for a changed diskette, and the passes that
// start over at the restart point.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "disk/track_map.h"
#include "disk/track_store.h"
#include "ops/context.h"
#include "ui/operation_dialogs.h"
#include "ui/restart_point.h"
#include "ui/widgets.h"

namespace ops {

// A result of a pass that runs the dialog again.
inline constexpr int START_OVER = 1;

// Runs pass() until it returns something else than START_OVER; an Abort in
// the critical-error box comes back to the top of a pass.
template <class Pass>
int run_passes(Pass&& pass) {
    return ui::with_restart_point([&](int) {
        for (;;) {
            const int result = pass();
            if (result != START_OVER) return result;
        }
    });
}

// The drive an operation works on: the one given (0 or 1), else the
// setting's.
[[nodiscard]] inline int16_t chosen_drive(int drive, int16_t setting) {
    return static_cast<int16_t>(drive == 0 || drive == 1 ? drive : setting);
}

// The screen area under a dialog box, saved when the dialog opens; nothing
// when there is no memory for it.
[[nodiscard]] std::optional<platform::Block> save_dialog_area(ui::Ui& ui, int x1, int y1, int x2, int y2);

// Blanks from (x1, y1) to (x2, y2): a box drawn there shows nothing of the
// lines that were beside it.
void clear_area(ui::Ui& ui, int x1, int y1, int x2, int y2);

// The top of a pass: the store released, the box and its title drawn.
void draw_dialog(Context& ctx, int x1, int y1, int x2, int y2, const char* title);

// The box of a one-drive operation's dialog at (ui_left, 1), and the ways
// in and out that copy, compare and disk to file share.
struct DialogFrame {
    DialogFrame(Context& context, const ui::DialogBox& dialog_box)
        : ctx(context), box(dialog_box), x(context.ui.screen.ui_left()) {}

    Context& ctx;
    const ui::DialogBox& box;
    int x;
    int y = 1;
    std::optional<platform::Block> area;  // the screen under the box while it shows

    int x2() const { return x + box.width; }
    int y2() const { return y + box.height; }

    // For `drive` (0 or 1, else the setting's): the screen under the box
    // saved, the passes run, the store discarded on every way out. -1 when
    // the screen area cannot be saved.
    template <class Pass>
    int run(int drive, int16_t setting, Pass&& pass) {
        ctx.drive_row.selected = chosen_drive(drive, setting);
        area = save_dialog_area(ctx.ui, x, y, x2(), y2());
        if (!area) return -1;
        disk::StoreGuard guard(ctx.ui.machine, ctx.disk);
        return run_passes(std::forward<Pass>(pass));
    }

    // The screen under the box given back and the store discarded; result.
    int close(int result);

    // The top of a pass that reads a source diskette: the box drawn, the
    // rows edited from (x + 2, y + 1), before_ready, "OK?" at (x + 2,
    // ready_y) and the diskette's format detected. The kind found; nothing
    // when the pass ends there, with `result`.
    [[nodiscard]] std::optional<int> start_source(std::initializer_list<ui::OptionSelector*> rows, int ready_y,
                                                  int& result, const std::function<void()>& before_ready = {});

    // "CONTINUE" at (x + 2, ask_y): leaving closes the dialog and resets
    // the drive (0); going on recovers it for the next pass (START_OVER).
    [[nodiscard]] int continue_or_leave(int drive, int ask_y);
};

// The option rows' field loop comes from the toolkit.
using ui::edit_option_rows;

// "Check" at (x + 32, y + 1), the detection, and the format's name there.
// The kind found; FORMAT_GAVE_UP to start over (also after "C FD交換" in
// the "Invalid Format" box at (x + 2, invalid_y)); FORMAT_UNKNOWN when the
// user chose to leave.
[[nodiscard]] int detect_source(Context& ctx, int x, int y, int invalid_y, int drive);

// The map of the tracks to move: all of them, or those the FAT uses when
// `tracks` holds used_choice; a format without a file system turns the row
// (shown at (x + 2, row_y)) to all tracks after the notice.
void choose_tracks(Context& ctx, int x, int y, int row_y, int drive, int kind, ui::OptionSelector& tracks,
                   int used_choice, disk::TrackMap& map);

// The image file's path lies on the diskette drive of the transfer: the
// diskette would change under the file, so it is refused with this text.
[[nodiscard]] bool image_on_drive(Context& ctx, std::string_view path, int drive);
inline constexpr const char* IMAGE_ON_THE_DRIVE =
    "\x83" "C\x83\x81\x81[\x83W\x82\xCD\x93\xC7\x82\xDD\x8F\x91\x82\xAB\x82\xB7\x82\xE9\x83h\x83\x89\x83"
    "C\x83u\x82\xC9\x92u\x82\xAF\x82\xDC\x82\xB9\x82\xF1";  // イメージは読み書きするドライブに置けません

// "Disk Change" at (x, y) until the drive reports a changed diskette; false
// when the user answered anything but "Y 交換した".
[[nodiscard]] bool wait_for_disk_change(Context& ctx, int x, int y, int drive);

}  // namespace ops
