#include "platform/floppy/diskette_format.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "types/format_table.h"

namespace platform::floppy {

namespace {

constexpr size_t BOOT_SECTORS_PER_TRACK = 24;

uint8_t size_code_of(int sector_size) {
    uint8_t code = 0;
    while ((128 << code) < sector_size) ++code;
    return code;
}

}  // namespace

const Sector* only_sector_numbered(const Track& track, int r) {
    const Sector* found = nullptr;
    for (const Sector& s : track.sectors) {
        if (s.r != r) continue;
        if (found) return nullptr;
        found = &s;
    }
    return found;
}

namespace {

// Sectors per track and sector size of track 0 when it is numbered 1..n
// with one size: what detection reads the first sectors with.
std::optional<std::pair<int, int>> first_track_layout(const Diskette& diskette) {
    const Track& track = diskette.track(0, 0);
    if (!track.formatted || track.sectors.empty()) return std::nullopt;
    const uint8_t code = track.sectors.front().n;
    if (code > 7) return std::nullopt;
    const int n = static_cast<int>(track.sectors.size());
    for (int r = 1; r <= n; ++r) {
        const Sector* s = only_sector_numbered(track, r);
        if (!s || s->n != code) return std::nullopt;
    }
    return std::pair{n, 128 << code};
}

}  // namespace

bool holds_layout(const Track& track, int sectors, int sector_size) {
    if (!track.formatted || track.sectors.size() != static_cast<size_t>(sectors)) return false;
    const uint8_t code = size_code_of(sector_size);
    for (int r = 1; r <= sectors; ++r) {
        const Sector* s = only_sector_numbered(track, r);
        if (!s || s->fm || s->n != code || s->data.size() != static_cast<size_t>(sector_size)) return false;
        if (s->error != SectorError::NONE && s->error != SectorError::DATA_CRC) return false;
    }
    return true;
}

std::optional<int> format_kind_of(const Diskette& diskette) {
    const auto layout = first_track_layout(diskette);
    if (!layout) return std::nullopt;
    const auto [sectors, size] = *layout;
    const std::vector<uint8_t>& boot = only_sector_numbered(diskette.track(0, 0), 1)->data;
    const int boot_spt = boot.size() > BOOT_SECTORS_PER_TRACK ? boot[BOOT_SECTORS_PER_TRACK] : -1;
    const disk::FormatInfo* dos = nullptr;
    const disk::FormatInfo* plain = nullptr;
    for (const disk::FormatInfo& f : disk::FORMAT_TABLE) {
        if (f.sectors_per_track != sectors || f.sector_size != size) continue;
        (f.dos_file_system ? dos : plain) = &f;
    }
    // A geometry with a plain format of its own (512/18, 512/9, 1024/8)
    // is that one unless its boot sector says the DOS format; 15 x 512 has
    // only the DOS one.
    if (dos && (boot_spt == sectors || !plain)) return dos->kind;
    if (plain) return plain->kind;
    return std::nullopt;
}

}  // namespace platform::floppy
