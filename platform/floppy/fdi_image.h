#pragma once
// FDI containers (the PC-98 emulators' sector dumps): a header of eight
// little-endian 32-bit fields, the tracks as plain sector dumps after it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// The header's fields fit each other and the file size.
bool has_fdi_header(std::span<const uint8_t> bytes);

Loaded<Diskette> load_fdi(std::span<const uint8_t> bytes, const std::string& name);

// Why the diskette is no plain dump of one layout from cylinder 0 on, both
// heads; empty when FDI holds it.
std::string fdi_incompatibility(const Diskette& diskette);
Loaded<std::vector<uint8_t>> save_fdi(const Diskette& diskette);

}  // namespace platform::floppy
