#pragma once
// DCP/DCU containers (sector dumps with a 162-byte header: media type and
// a map of the tracks stored). Read only.
#include <cstdint>
#include <span>
#include <string>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// A known media type, a map of 00h/01h entries and a file size of the
// header and the tracks it says are stored.
bool has_dcp_header(std::span<const uint8_t> bytes);

Loaded<Diskette> load_dcp(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace platform::floppy
