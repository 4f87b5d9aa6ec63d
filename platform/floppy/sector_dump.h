#pragma once
// Tracks stored as plain sector dumps, as the containers without
// per-sector records (FDI, DCP/DCU, DIM) hold them: sectors 1..n of one
// size in order, the address fields the track's own C and H, no marks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/floppy/diskette.h"

namespace platform::floppy {

struct DumpLayout {
    int sectors = 0;
    uint8_t size_code = 2;

    size_t sector_bytes() const { return size_t{128} << size_code; }
    size_t track_bytes() const { return sector_bytes() * static_cast<size_t>(sectors); }
};

// A media type byte of the containers that name their layout by one
// (DCP/DCU, DIM).
struct DumpMedia {
    uint8_t code;
    const char* name;
    DumpLayout layout;
    int cylinders;
};

// The entry of `types` with that code; nullptr when none has it.
const DumpMedia* media_coded(std::span<const DumpMedia> types, uint8_t code);

// The track from exactly layout.track_bytes() bytes.
Track dump_track(std::span<const uint8_t> bytes, int cylinder, int head, DumpLayout layout, DataRate rate);

// Appends the track's sectors 1..n; the track must hold the layout
// (plain_layout_problem of raw_image.h says so).
void append_dump(std::vector<uint8_t>& out, const Track& track, DumpLayout layout);

// The rate a medium of this layout is recorded at: 500 kbps for the
// high-density layouts, the double-density rate otherwise.
DataRate dump_rate(DumpLayout layout);

}  // namespace platform::floppy
