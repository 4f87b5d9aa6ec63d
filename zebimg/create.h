#pragma once
// zebimg create: a blank diskette in one of the four DOS formats, with the
// file system the format operation's logical method lays down.
#include <optional>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"
#include "zebimg/command_line.h"

namespace zebimg {

extern const char* const CREATE_HELP;

// A diskette of kind (720KB, 1.2MB, 1.44MB, JPN2HD) formatted in drive A:
// of a PC without screen, its file system written by the format
// operation's own code; label is CP932, at most 11 bytes, none for JPN2HD.
[[nodiscard]] platform::floppy::Loaded<platform::floppy::Diskette> formatted_diskette(
    int kind, const std::optional<std::string>& label);

int run_create(const std::vector<std::string>& args, Streams& io);

}  // namespace zebimg
