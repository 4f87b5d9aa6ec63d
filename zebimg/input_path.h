#pragma once
// Opening the files the tool reads. Only a regular file is read as a file
// (a block device is a diskette drive, reached through device_access): a
// named pipe, a terminal or a socket would hold the open or the read
// forever, so anything else is refused, naming what it is, before it is
// opened for reading.
#include <cstdint>
#include <span>
#include <string>

#include "platform/floppy/outcome.h"
#include "platform/unique_fd.h"

namespace zebimg {

struct OpenedInput {
    platform::UniqueFd fd;  // blocking, for reading
    uint64_t size = 0;
};

[[nodiscard]] platform::floppy::Loaded<OpenedInput> open_input_file(const std::string& path);

// Reads until the bytes are full or the file ends; how many it read. The
// error names the path.
[[nodiscard]] platform::floppy::Loaded<size_t> read_into(int fd, std::span<uint8_t> bytes, const std::string& path);

}  // namespace zebimg
