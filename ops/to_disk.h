#pragma once
// Writing image files back onto diskettes: the dialog "FILE TO FLOPPY DISK"
// for one file onto as many diskettes as the user wants, or a batch of up
// to 32 marked files, one diskette each.
#include "ops/context.h"

namespace ops {

// The program must end now with exit code 255: an image's compressed data
// was found corrupt (the user has been told).
inline constexpr int DECODE_ERROR_EXIT = -255;

// drive: replaced by the Drive row's value. 0 when the user leaves after
// the last file, -1 on Esc in the path field or when the screen area
// cannot be saved, DECODE_ERROR_EXIT after a corrupt compressed stream.
int restore_from_image(Context& ctx, int drive);

// The progress line " %3d Tracks (%3d%)" at (px + 8, py + 7) and the bar on
// row py + 8 from px; never past the bar, 100% for a total of 0.
void show_track_count(Context& ctx, int px, int py, int total, int done);

// The "解凍エラー続行不能" box; after a key the screen is cleared for the
// end of the program.
void decode_error_exit(Context& ctx);

}  // namespace ops
