#pragma once
// IMD containers: an ASCII header line and comment ending in 1Ah, then per
// track its mode, cylinder, head, sector count, size code, sector numbering
// map, optional cylinder and head maps, and one data record per sector.
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// The file starts with the "IMD " of its header line.
bool has_imd_signature(std::span<const uint8_t> bytes);

Loaded<Diskette> load_imd(std::span<const uint8_t> bytes, const std::string& name);

// Why the diskette cannot be stored as IMD (sectors past 8192 bytes, more
// than 255 sectors in a track); empty when it can.
std::string imd_incompatibility(const Diskette& diskette);
// A diskette without an IMD header of its own gets `new_header` (the
// "IMD v.vv: date time" line and comment, without the 1Ah). Refused with
// the reason of imd_incompatibility.
Loaded<std::vector<uint8_t>> save_imd(const Diskette& diskette, const std::string& new_header);

// "IMD 1.18: dd/mm/yyyy hh:mm:ss\r\n" for a time, as local time.
std::string imd_header_at(std::time_t when);
// The same for the host's current time.
std::string imd_header_now();

}  // namespace platform::floppy
