/*
 * Copies whole tracks between plain byte runs and Sector objects, and looks up media codes.
 * Neither copy checks its input: dump_track needs layout.track_bytes() bytes, and append_dump a
 * track that holds each R from 1 to layout.sectors.
 */
#include "platform/floppy/sector_dump.h"

#include <algorithm>

#include "platform/floppy/diskette_format.h"

namespace platform::floppy {

const DumpMedia* media_coded(std::span<const DumpMedia> types, uint8_t code) {
    for (const DumpMedia& media : types) {
        if (media.code == code) return &media;
    }
    return nullptr;
}

Track dump_track(std::span<const uint8_t> bytes, int cylinder, int head, DumpLayout layout, DataRate rate) {
    Track track = make_track(cylinder, head, layout.sectors, layout.size_code, 0, rate);
    size_t at = 0;
    for (Sector& sector : track.sectors) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), layout.sector_bytes(), sector.data.begin());
        at += layout.sector_bytes();
    }
    return track;
}

void append_dump(std::vector<uint8_t>& out, const Track& track, DumpLayout layout) {
    for (int r = 1; r <= layout.sectors; ++r) {
        const Sector* sector = only_sector_numbered(track, r);
        out.insert(out.end(), sector->data.begin(), sector->data.end());
    }
}

// The limit is 6144 bytes a track: 9 x 512 = 4608 gives 250 kbps, 8 x 1024 = 8192 gives 500.
DataRate dump_rate(DumpLayout layout) {
    return layout.track_bytes() > 12 * 512 ? DataRate::KBPS_500 : DataRate::KBPS_250;
}

}  // namespace platform::floppy
