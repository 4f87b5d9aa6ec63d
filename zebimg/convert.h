#pragma once
// zebimg convert: from any input to any container.
#include <string>
#include <vector>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"

namespace zebimg {

extern const char* const CONVERT_HELP;

int run_convert(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
