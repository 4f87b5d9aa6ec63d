#pragma once
// NFD containers, revisions r0 (a fixed table of 163 tracks x 26 sector
// records) and r1 (a block of records per track); the sector data after
// the records. Read only.
#include <cstdint>
#include <span>
#include <string>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// "T98FDDIMAGE.R0" or "T98FDDIMAGE.R1" and a header size within the file.
bool has_nfd_header(std::span<const uint8_t> bytes);

Loaded<Diskette> load_nfd(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace platform::floppy
