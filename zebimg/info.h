#pragma once
// zebimg info: what each file is and holds.
#include <string>
#include <vector>

#include "zebimg/command_line.h"

namespace zebimg {

extern const char* const INFO_HELP;

int run_info(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
