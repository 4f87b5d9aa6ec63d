#pragma once
// zebimg check: the FAT12 file system of an image, checked as a file
// system checker checks it, without repairs.
#include <string>
#include <vector>

#include "zebimg/command_line.h"

namespace zebimg {

extern const char* const CHECK_HELP;

int run_check(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
