#pragma once
// Raw sector images: no header, tracks in order (cylinder 0 head 0,
// cylinder 0 head 1, ...), sectors of a track in ascending R from 1. The
// geometry follows from the file size.
#include <array>
#include <cstddef>
#include <cstdint>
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

// `name` only appears in messages.
Loaded<Diskette> load_raw(std::span<const uint8_t> bytes, const std::string& name);

// Why the diskette cannot be stored as a raw image without losing something
// (unformatted or odd tracks, error marks...); empty when it can.
std::string raw_incompatibility(const Diskette& diskette);
inline bool raw_compatible(const Diskette& diskette) { return raw_incompatibility(diskette).empty(); }

// The file's bytes; refused with the reason of raw_incompatibility.
Loaded<std::vector<uint8_t>> save_raw(const Diskette& diskette);

}  // namespace platform::floppy
