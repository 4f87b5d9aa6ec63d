#pragma once
// zebimg put, mkdir, rm, ren and label: files written onto the DOS file system of an
// image through the program's own DOS services, the image saved again
// whole in its own container.
#include <string>
#include <vector>

#include "zebimg/command_line.h"

namespace zebimg {

extern const char* const PUT_HELP;
extern const char* const MKDIR_HELP;
extern const char* const RM_HELP;
extern const char* const REN_HELP;
extern const char* const LABEL_HELP;

int run_put(const std::vector<std::string>& args, Streams& io);
int run_mkdir(const std::vector<std::string>& args, Streams& io);
int run_rm(const std::vector<std::string>& args, Streams& io);
int run_ren(const std::vector<std::string>& args, Streams& io);
int run_label(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
