#pragma once
// Saving a diskette to an image file: the dialog "FLOPPY DISK TO FILE" and
// the writer that asks for the file's name and comment and writes it.
#include "disk/track_map.h"
#include "ops/context.h"

namespace ops {

// drive: 0 = A:, 1 = B:, -1 = the default of the settings. 0 when the user
// leaves through CONTINUE, -1 when left with Esc in the option rows or the
// "Invalid Format" box, or when the screen area cannot be saved.
int save_to_image(Context& ctx, int drive);

inline constexpr int WRITE_IMAGE_START_OVER = 1;

// The path and comment fields at (a, b) and the transfer. -1 for Esc in the
// path field; WRITE_IMAGE_START_OVER when the file could not be written (the
// user was told; no partial file is left and an older file of the name is
// unchanged); 0 otherwise (written, stopped early, or no memory for the
// compressor). compress_choice: 0 compresses.
[[nodiscard]] int write_image(Context& ctx, int a, int b, int format_kind, int drive, const disk::TrackMap& map,
                              int compress_choice);

}  // namespace ops
