#pragma once
// Files of the read-mostly archive containers built byte by byte from
// their published layouts, and the diskettes they stand for.
#include <cstdint>
#include <string>
#include <vector>

#include "floppy_test_support.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/raw_image.h"

namespace archive_fixtures {

using Bytes = std::vector<uint8_t>;
using platform::floppy::DataRate;
using platform::floppy::Diskette;

inline void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A layout of the system: cylinders x 2 heads x sectors of 128 << code.
struct Layout {
    const char* name;
    int cylinders;
    int sectors;
    uint8_t size_code;
    DataRate rate;
    size_t sector_bytes() const { return size_t{128} << size_code; }
    size_t track_bytes() const { return sector_bytes() * static_cast<size_t>(sectors); }
};

inline const Layout LAYOUTS[] = {
    {"720KB", 80, 9, 2, DataRate::KBPS_250},
    {"1.2MB", 80, 15, 2, DataRate::KBPS_500},
    {"1.44MB", 80, 18, 2, DataRate::KBPS_500},
    {"JPN2HD", 77, 8, 3, DataRate::KBPS_500},
};

// Every sector's bytes differ from every other's.
inline Bytes sector_data(const Layout& layout, int cylinder, int head, int r) {
    return floppy_test::pattern_bytes(layout.sector_bytes(),
                                      static_cast<uint8_t>(cylinder * 5 + head * 3 + r * 11));
}

inline Diskette layout_diskette(const Layout& layout) {
    Diskette diskette(platform::floppy::density_of(layout.rate));
    for (int c = 0; c < layout.cylinders; ++c) {
        for (int h = 0; h < 2; ++h) {
            platform::floppy::Track track = platform::floppy::make_track(c, h, layout.sectors, layout.size_code, 0, layout.rate);
            for (auto& sector : track.sectors) sector.data = sector_data(layout, c, h, sector.r);
            diskette.set_track(c, h, std::move(track));
        }
    }
    diskette.mark_saved();
    return diskette;
}

// The raw image of that diskette.
inline Bytes raw_of(const Layout& layout) {
    Bytes out;
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h)
            for (int r = 1; r <= layout.sectors; ++r) {
                Bytes data = sector_data(layout, c, h, r);
                out.insert(out.end(), data.begin(), data.end());
            }
    return out;
}

// An FDI file of the layout with a header of `header_size` bytes.
inline Bytes fdi_file(const Layout& layout, unsigned type, size_t header_size = 4096) {
    Bytes out(header_size, 0);
    Bytes raw = raw_of(layout);
    put32(out, 0x04, type);
    put32(out, 0x08, static_cast<unsigned>(header_size));
    put32(out, 0x0C, static_cast<unsigned>(raw.size()));
    put32(out, 0x10, static_cast<unsigned>(layout.sector_bytes()));
    put32(out, 0x14, static_cast<unsigned>(layout.sectors));
    put32(out, 0x18, 2);
    put32(out, 0x1C, static_cast<unsigned>(layout.cylinders));
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

// A DIM file of the layout; tracks not `present` keep their place, filled
// with 77h, and are left out of the map.
inline Bytes dim_file(const Layout& layout, uint8_t media, const std::vector<bool>& present = {}) {
    Bytes out(256, 0);
    out[0] = media;
    const std::string signature = "DIFC HEADER  ";
    std::copy(signature.begin(), signature.end(), out.begin() + 0xAB);
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            size_t index = static_cast<size_t>(c * 2 + h);
            bool listed = present.empty() || present[index];
            out[1 + index] = listed ? 1 : 0;
            for (int r = 1; r <= layout.sectors; ++r) {
                Bytes data = listed ? sector_data(layout, c, h, r) : Bytes(layout.sector_bytes(), 0x77);
                out.insert(out.end(), data.begin(), data.end());
            }
        }
    return out;
}

// floptool's raw image of the file in `format` ("pc" or "pc98" out), or
// nothing when it fails or gives the wrong size.
inline Bytes floptool_raw(const floppy_test::ScratchDir& dir, const Bytes& file, const std::string& input_format,
                          const std::string& output_format, const std::string& extension) {
    const std::string in = dir.file("oracle-in." + extension);
    const std::string out = dir.file("oracle-out.img");
    floppy_test::write_bytes(in, file);
    std::remove(out.c_str());
    if (floppy_test::run("floptool flopconvert " + input_format + " " + output_format + " " + in + " " + out) != 0) {
        return {};
    }
    return floppy_test::read_bytes(out);
}

}  // namespace archive_fixtures
