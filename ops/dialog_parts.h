#pragma once
// Pieces every operation dialog is made of: its option rows, the source's
// detection, the choice of all or the used tracks, the wait for a changed
// diskette, and the passes that start over at the restart point.
#include <initializer_list>
#include <optional>
#include <string_view>

#include "disk/track_map.h"
#include "ops/context.h"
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

// The option rows and their field loop come from the toolkit.
using ui::edit_option_rows;
using ui::two_choice_row;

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
