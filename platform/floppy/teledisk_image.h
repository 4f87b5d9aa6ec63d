#pragma once
// TeleDisk containers ("TD" plain, "td" with everything after the header
// compressed): a 12-byte header, an optional comment, then per track a
// header and its sectors, each with its flags and a data block in one of
// three methods. Read only.
#include <cstdint>
#include <span>
#include <string>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// CRC-16 with polynomial A097h, preset `crc`, most significant bit first:
// the check of the header, the comment, the track headers and the data.
uint16_t teledisk_crc(std::span<const uint8_t> bytes, uint16_t crc = 0);

// "TD" or "td" and a header CRC that matches.
bool has_teledisk_header(std::span<const uint8_t> bytes);

Loaded<Diskette> load_teledisk(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace platform::floppy
