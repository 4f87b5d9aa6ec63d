// DCP/DCU layout:
//
//   00h   1    media: 01h 2HD 8 x 1024 x 77, 02h 2DD 8 x 512 x 80, 03h 2DD
//              9 x 512 x 80, 04h 2HQ 18 x 512 x 80, 05h 2HC 15 x 512 x 80
//   01h   160  track map, index cylinder x 2 + head: 01h stored, 00h not
//   A1h   1    01h: every track of the media is stored, whatever the map
//   A2h        the tracks stored, in order, sectors 1..n of each
//
// Traps: with A1h clear a track the map leaves out takes no room in the
// file; with it set every track takes its place. Tracks the map leaves
// out are unformatted either way. The size is told by the header: there
// is no signature.
#include "platform/floppy/dcp_image.h"

#include <array>
#include <optional>

#include "platform/floppy/sector_dump.h"

namespace platform::floppy {

namespace {

constexpr size_t MEDIA = 0x00;
constexpr size_t TRACK_MAP = 0x01;
constexpr size_t MAP_ENTRIES = 160;
constexpr size_t ALL_STORED = 0xA1;
constexpr size_t DATA = 0xA2;

constexpr std::array<DumpMedia, 5> MEDIA_TYPES{{
    {0x01, "2HD", {8, 3}, 77},
    {0x02, "2DD 8 sectors", {8, 2}, 80},
    {0x03, "2DD 9 sectors", {9, 2}, 80},
    {0x04, "2HQ", {18, 2}, 80},
    {0x05, "2HC", {15, 2}, 80},
}};

const DumpMedia* media_of(std::span<const uint8_t> bytes) {
    if (bytes.size() < DATA) return nullptr;
    return media_coded(MEDIA_TYPES, bytes[MEDIA]);
}

// The offset of each track's data (nothing for a track not stored), when
// the header fits the file.
std::optional<std::array<std::optional<size_t>, MAP_ENTRIES>> track_offsets(std::span<const uint8_t> bytes,
                                                                             const DumpMedia& media) {
    if (bytes[ALL_STORED] > 1) return std::nullopt;
    const bool all = bytes[ALL_STORED] == 1;
    const size_t tracks = static_cast<size_t>(media.cylinders) * HEADS;
    std::array<std::optional<size_t>, MAP_ENTRIES> offsets{};
    size_t at = DATA;
    for (size_t i = 0; i < MAP_ENTRIES; ++i) {
        uint8_t flag = bytes[TRACK_MAP + i];
        if (flag > 1 || (flag == 1 && i >= tracks)) return std::nullopt;
        if (flag == 1) offsets[i] = at;
        if (flag == 1 || (all && i < tracks)) at += media.layout.track_bytes();
    }
    if (at != bytes.size()) return std::nullopt;
    return offsets;
}

}  // namespace

bool has_dcp_header(std::span<const uint8_t> bytes) {
    const DumpMedia* media = media_of(bytes);
    return media != nullptr && track_offsets(bytes, *media).has_value();
}

Loaded<Diskette> load_dcp(std::span<const uint8_t> bytes, const std::string& name) {
    const DumpMedia* media = media_of(bytes);
    auto offsets = media ? track_offsets(bytes, *media) : std::nullopt;
    if (!offsets) {
        return Loaded<Diskette>::failure(name + ": not a DCP/DCU file (its media type or track map misfits the file size)");
    }
    const DumpLayout layout = media->layout;
    const DataRate rate = dump_rate(layout);
    Diskette diskette(density_of(rate));
    for (size_t i = 0; i < MAP_ENTRIES; ++i) {
        if (!(*offsets)[i]) continue;
        int cylinder = static_cast<int>(i) / HEADS;
        int head = static_cast<int>(i) % HEADS;
        diskette.set_track(cylinder, head,
                           dump_track(bytes.subspan(*(*offsets)[i], layout.track_bytes()), cylinder, head, layout, rate));
    }
    diskette.extras.file_facts.emplace_back("dcp_media", media->name);
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

}  // namespace platform::floppy
