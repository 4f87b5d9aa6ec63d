#pragma once
// convert's input from a real drive: the diskette read track by track,
// each sector that does not read told on stderr. An output that holds
// error marks (D88, IMD) keeps such a sector with its mark; one that
// cannot (raw, an image file) is refused unless force keeps the bytes the
// drive gave without the mark.
#include <cstddef>
#include <string>

#include "zebimg/command_line.h"
#include "zebimg/device_access.h"
#include "zebimg/input_file.h"

namespace zebimg {

struct DeviceOutput {
    const char* name;  // "a raw image"
    bool holds_marks;
    bool force;
};

// kept: the sectors that did not read and are kept.
[[nodiscard]] Loaded<InputFile> read_convert_input(const DeviceAccess& devices, const std::string& argument,
                                                   const DeviceOutput& output, int tries, Streams& io,
                                                   size_t& kept);

}  // namespace zebimg
