#pragma once
// zebimg ls and get: the DOS files of any of the tool's files.
#include <string>
#include <vector>

#include "zebimg/command_line.h"

namespace zebimg {

extern const char* const LS_HELP;
extern const char* const GET_HELP;

int run_ls(const std::vector<std::string>& args, Streams& io);
int run_get(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
