#pragma once
// D88 containers: a 688-byte disk header (672 bytes with 160 table entries
// in files of older writers) with the track offset table, then per sector a
// 16-byte header and its data. A file may hold several disks back to back:
// the first is loaded, the others are kept as they are.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

inline constexpr size_t D88_HEADER_SIZE = 0x2B0;
inline constexpr size_t D88_OLD_HEADER_SIZE = 0x2A0;

struct D88Header {
    size_t table_entries;  // 164, or 160 in the older form
    size_t disk_size;      // of the first disk, header included
};

// The first disk's header, checked against the whole file: the file holds
// a header, the disk size fits the file and the sizes of the disks behind
// it (each at least a header long) end exactly at the end of the file, and
// every track offset is 0 or lies past the header and inside its disk.
// This is what tells a D88 file from other bytes.
Loaded<D88Header> read_d88_header(std::span<const uint8_t> bytes);

// The first bytes look like a D88 disk header whatever its sizes say: a
// name of text ended by a NUL within its 17 bytes, a write-protect byte 00h
// or 10h, a known media byte and a disk size at least an older header long.
// Such a file that read_d88_header refuses is a D88 with a bad field.
bool has_d88_signature(std::span<const uint8_t> bytes);

Loaded<Diskette> load_d88(std::span<const uint8_t> bytes, const std::string& name);

// Why the diskette cannot be stored as D88 so that it loads back the same
// (cylinders past the track table, more sectors or bigger ones than a D88
// track is read with, a track recorded at the other density); empty when
// it can.
std::string d88_incompatibility(const Diskette& diskette);
// The file's bytes; refused with the reason of d88_incompatibility.
Loaded<std::vector<uint8_t>> save_d88(const Diskette& diskette);

}  // namespace platform::floppy
