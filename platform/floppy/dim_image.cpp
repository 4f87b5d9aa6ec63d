// DIM layout:
//
//   00h      1    media type: 00h 2HD (8 x 1024, 77 cylinders), 01h 2HS
//                 (9 x 1024, 80), 02h 2HC (15 x 512, 80), 09h 2HQ
//                 (18 x 512, 80)
//   01h    170    track map, index cylinder x 2 + head: 01h present, 00h not
//   ABh     15    "DIFC HEADER" padded with spaces / zeros
//   BAh     70    date, time and comment of the writer (not read)
//   FFh      1    over-track flag (not read)
//   100h          track data, sectors 1..n of each track
//
// Trap: the data is positional: track i lies at 100h + i x track bytes
// whether the map lists it or not; a file may end after its last track.
// Tracks the map leaves out are unformatted.
#include "platform/floppy/dim_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/floppy/sector_dump.h"

namespace platform::floppy {

namespace {

constexpr size_t MEDIA = 0x00;
constexpr size_t TRACK_MAP = 0x01;
constexpr size_t MAP_ENTRIES = 170;
constexpr size_t SIGNATURE = 0xAB;
constexpr char SIGNATURE_TEXT[] = "DIFC HEADER";
constexpr size_t DATA = 0x100;

constexpr std::array<DumpMedia, 4> MEDIA_TYPES{{
    {0x00, "2HD", {8, 3}, 77},
    {0x01, "2HS", {9, 3}, 80},
    {0x02, "2HC", {15, 2}, 80},
    {0x09, "2HQ", {18, 2}, 80},
}};

const DumpMedia* media_of(std::span<const uint8_t> bytes) {
    if (bytes.size() < DATA) return nullptr;
    if (std::memcmp(bytes.data() + SIGNATURE, SIGNATURE_TEXT, std::strlen(SIGNATURE_TEXT)) != 0) return nullptr;
    return media_coded(MEDIA_TYPES, bytes[MEDIA]);
}

// Tracks the map lists within the media's cylinders; nothing when the
// file is too short for one of them or the map holds other values.
std::optional<int> listed_end(std::span<const uint8_t> bytes, const DumpMedia& media) {
    int end = 0;
    for (size_t i = 0; i < MAP_ENTRIES; ++i) {
        uint8_t flag = bytes[TRACK_MAP + i];
        if (flag > 1) return std::nullopt;
        if (flag == 1) end = static_cast<int>(i) + 1;
    }
    if (end > media.cylinders * HEADS) return std::nullopt;
    if (DATA + static_cast<size_t>(end) * media.layout.track_bytes() > bytes.size()) return std::nullopt;
    return end;
}

}  // namespace

bool has_dim_header(std::span<const uint8_t> bytes) {
    const DumpMedia* media = media_of(bytes);
    return media != nullptr && listed_end(bytes, *media).has_value();
}

Loaded<Diskette> load_dim(std::span<const uint8_t> bytes, const std::string& name) {
    const DumpMedia* media = media_of(bytes);
    std::optional<int> end = media ? listed_end(bytes, *media) : std::nullopt;
    if (!end) return Loaded<Diskette>::failure(name + ": not a DIM file (no DIFC HEADER, or its map does not fit the file)");
    const DumpLayout layout = media->layout;
    Diskette diskette(Density::HD);
    for (int index = 0; index < *end; ++index) {
        if (bytes[TRACK_MAP + static_cast<size_t>(index)] != 1) continue;
        size_t at = DATA + static_cast<size_t>(index) * layout.track_bytes();
        diskette.set_track(index / HEADS, index % HEADS,
                           dump_track(bytes.subspan(at, layout.track_bytes()), index / HEADS, index % HEADS, layout,
                                      DataRate::KBPS_500));
    }
    diskette.extras.file_facts.emplace_back("dim_media", media->name);
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

}  // namespace platform::floppy
