#pragma once
// zebimg: the system's image files and diskette images from the shell.
#include <string>
#include <vector>

#include "zebimg/command_line.h"

namespace zebimg {

// args without the program's name; the exit code.
int run_zebimg(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
