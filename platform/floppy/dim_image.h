#pragma once
// DIM containers (sector dumps with a 256-byte header: media type, a map
// of the tracks present, the "DIFC HEADER" signature). Read only.
#include <cstdint>
#include <span>
#include <string>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// The signature, a known media type and a size that holds every track the
// map lists.
bool has_dim_header(std::span<const uint8_t> bytes);

Loaded<Diskette> load_dim(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace platform::floppy
