#pragma once
// zebimg write: an image onto the diskette in a real drive, track by track
// through the disk BIOS, then read back and compared.
#include <string>
#include <vector>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"

namespace zebimg {

extern const char* const WRITE_HELP;

int run_write(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
