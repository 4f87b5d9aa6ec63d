#pragma once
// zebimg drives: the diskette drives the system finds.
#include <string>
#include <vector>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"

namespace zebimg {

extern const char* const DRIVES_HELP;

int run_drives(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
