#pragma once
// The system's format a diskette is in, told by the diskette itself (no
// drive in between): what a file of a drive's container stands for, and
// what a new image file of the system takes as its format.
#include <optional>

#include "platform/floppy/diskette.h"

namespace platform::floppy {

// The layout of cylinder 0 head 0 picks the geometry, and byte 24 of its
// first sector (the boot sector's sectors per track) tells a DOS format
// from the plain one of that geometry. A FormatKind code of
// types/format_table.h; nothing for a layout of no format.
[[nodiscard]] std::optional<int> format_kind_of(const Diskette& diskette);

// Sector r of the track when it is the only one of that number.
[[nodiscard]] const Sector* only_sector_numbered(const Track& track, int r);

// The track in that layout: exactly sectors 1..n, each of sector_size
// bytes and with its data (a data CRC error keeps the data read).
[[nodiscard]] bool holds_layout(const Track& track, int sectors, int sector_size);

}  // namespace platform::floppy
