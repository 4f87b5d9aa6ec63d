#pragma once
// zebimg compare: track by track over the format's tracks.
#include <string>
#include <vector>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"

namespace zebimg {

extern const char* const COMPARE_HELP;

int run_compare(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
