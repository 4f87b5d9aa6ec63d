#pragma once
// zebimg ls and get: the DOS files of any of the tool's files.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/outcome.h"
#include "zebimg/command_line.h"

namespace zebimg {

extern const char* const LS_HELP;
extern const char* const GET_HELP;

// What ls shows of a directory (or a file) of the DOS file system in a
// file's bytes, or why nothing (naming the file).
[[nodiscard]] platform::floppy::Loaded<std::string> listing(std::span<const uint8_t> bytes, const std::string& file,
                                                            const std::string& dos_path);

int run_ls(const std::vector<std::string>& args, Streams& io);
int run_get(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
