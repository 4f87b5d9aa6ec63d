#pragma once
// Formatting diskettes in the four DOS formats: the dialog
// "FLOPPY DISK FORMAT", the physical format with read-back that file to
// disk uses too, and the view of a formatted diskette before it is
// overwritten.
#include "ops/context.h"

namespace ops {

// drive: 0 = A:, 1 = B:, -1 = the default of the settings. 0 when the user
// leaves, -1 when the screen area cannot be saved.
int format_disk(Context& ctx, int drive);

// Formats every track of kind (already current), reading each back when
// verify_choice is 0; status line at row y, bar at y + 1, boxes at y + 2.
// 0 when every track was handled, -1 when the user abandoned the format.
[[nodiscard]] int format_tracks(Context& ctx, int x, int y, int drive, int kind, int verify_choice);

// For a diskette holding a 720KB, 1.2MB or 1.44MB file system: shows its
// root in the mini filer and asks whether to overwrite it. 1 to go on, 0 to
// stop, -1 at once for any other detected format.
[[nodiscard]] int warn_formatted_disk(Context& ctx, int x, int y, int drive, int detected);

// The volume label field: single-byte letters upper-cased; -1 for a byte
// DOS refuses in a name (control bytes, "*+,./:;<=>?[\]|).
[[nodiscard]] int label_byte(uint8_t byte);

}  // namespace ops
