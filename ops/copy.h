#pragma once
// Copying a diskette with one drive: the dialog
// "FLOPPY DISK ONE DRIVE COPY". The source is read once into the track
// store, then written to as many targets as the user feeds.
#include "ops/context.h"

namespace ops {

// drive: 0 = A:, 1 = B:, -1 = the default of the settings. 0 when left
// through CONTINUE, -1 when left with Esc in the option rows, through
// "Invalid Format", or when the screen area cannot be saved.
int one_drive_copy(Context& ctx, int drive);

}  // namespace ops
