#pragma once
// The start-up steps that prepare floppy access: drive types and the Drive
// row, the transfer buffers clear of 64 KiB boundaries, the temporary
// file's path, and the drive resets of the exit.
#include <string>

#include "ops/context.h"

namespace app {

void read_drive_types(ops::Context& ctx);
void setup_drive_row(ops::Context& ctx);
void choose_sector_buffer(ops::Context& ctx);
[[nodiscard]] bool allocate_track_buffer(ops::Context& ctx);
[[nodiscard]] std::string temp_path_for(ops::Context& ctx);
void reset_drives(ops::Context& ctx);

}  // namespace app
