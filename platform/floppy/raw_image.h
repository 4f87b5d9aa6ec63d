#pragma once
// Raw sector images: no header, tracks in order (cylinder 0 head 0,
// cylinder 0 head 1, ...), sectors of a track in ascending R from 1. The
// geometry follows from the file size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

struct RawGeometry {
    size_t file_size;
    int cylinders;
    int sectors;
    uint8_t size_code;
    Density density;
};

inline constexpr std::array<RawGeometry, 4> RAW_GEOMETRIES{{
    {737280, 80, 9, 2, Density::DD},
    {1228800, 80, 15, 2, Density::HD},
    {1474560, 80, 18, 2, Density::HD},
    {1261568, 77, 8, 3, Density::HD},
}};

const RawGeometry* raw_geometry_for_size(size_t file_size);

// Why the track is not `sectors` sectors numbered 1 up, each once, of 128 <<
// size_code bytes, with the track's own C and H and no marks, recorded at
// the medium's density; empty when it is. The layout every container
// without per-sector records holds.
std::string plain_layout_problem(const Track& track, int sectors, uint8_t size_code, int cylinder, int head,
                                 Density density);

// `name` only appears in messages.
Loaded<Diskette> load_raw(std::span<const uint8_t> bytes, const std::string& name);

// Why the diskette cannot be stored as a raw image without losing something
// (unformatted or odd tracks, error marks...); empty when it can. The one
// loss taken: when every track of a 77-cylinder layout's cylinders holds
// it, what cylinders 77-79 keep of an 80-cylinder raw layout is the old
// layout the diskette was formatted over, and is left out.
std::string raw_incompatibility(const Diskette& diskette);
inline bool raw_compatible(const Diskette& diskette) { return raw_incompatibility(diskette).empty(); }

struct CylinderRange {
    int first;
    int last;
    bool operator==(const CylinderRange&) const = default;
};
// The cylinders of that old layout a raw image of the diskette leaves out;
// nothing when it leaves out none (or cannot be stored as raw).
std::optional<CylinderRange> raw_dropped_cylinders(const Diskette& diskette);

// The file's bytes; refused with the reason of raw_incompatibility.
Loaded<std::vector<uint8_t>> save_raw(const Diskette& diskette);

}  // namespace platform::floppy
