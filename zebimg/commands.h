#pragma once
// zebimg: the system's image files and diskette images from the shell.
#include <string>
#include <vector>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"

namespace zebimg {

// args without the program's name; the exit code. Diskette drives are the
// host's, or those `devices` gives.
int run_zebimg(const std::vector<std::string>& args, Streams& io);
int run_zebimg(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices);

}  // namespace zebimg
