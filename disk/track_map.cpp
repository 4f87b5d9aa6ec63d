/*
 * Marks the tracks of a diskette that hold data, so that free ones need not be transferred, and
 * obtains a track buffer fit for DMA. build_track_map reads the boot sector and first FAT, checks
 * the layout against a built-in one, then turns each used cluster into track numbers. It
 * overwrites the shared track buffer and takes the sector size from the current format, so the
 * buffer must be allocated and the format applied beforehand.
 */
#include "disk/track_map.h"

#include <algorithm>
#include <cstring>

#include "disk/disk_services.h"
#include "disk/formats.h"

namespace disk {

namespace {

// Bytes per sector, sectors per cluster, reserved sectors, FAT count, root
// entries, total sectors, media descriptor, sectors per FAT: as the format
// operation lays them out.
constexpr std::array<FatLayout, 4> FAT_LAYOUTS = {{
    {FORMAT_720K, {0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00, 0xA0, 0x05, 0xF9, 0x03, 0x00}},
    {FORMAT_1200K, {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x60, 0x09, 0xF9, 0x07, 0x00}},
    {FORMAT_1440K, {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00}},
    {FORMAT_JPN2HD, {0x00, 0x04, 0x01, 0x01, 0x00, 0x02, 0xC0, 0x00, 0xD0, 0x04, 0xFE, 0x02, 0x00}},
}};

// Every DOS format has a layout that fills its diskette with its sectors.
constexpr bool fat_layouts_match_formats() {
    size_t with_file_system = 0;
    for (const FormatInfo& f : FORMAT_TABLE) {
        if (!f.dos_file_system) continue;
        const FatLayout* layout = nullptr;
        for (const FatLayout& l : FAT_LAYOUTS)
            if (l.kind == f.kind) layout = &l;
        if (!layout || layout->bytes_per_sector() != f.sector_size ||
            layout->total_sectors() != f.cylinders * 2 * f.sectors_per_track)
            return false;
        ++with_file_system;
    }
    // Equal counts rule out a spare layout, so each kind in FAT_LAYOUTS is also in FORMAT_TABLE;
    // build_track_map relies on this when it dereferences format_info(kind).
    return with_file_system == FAT_LAYOUTS.size();
}
static_assert(fat_layouts_match_formats());

}  // namespace

const FatLayout* fat_layout(int kind) {
    for (const FatLayout& layout : FAT_LAYOUTS)
        if (layout.kind == kind) return &layout;
    return nullptr;
}

void build_track_map(platform::Machine& machine, DiskState& disk, int drive, int kind, TrackMap& map) {
    const FatLayout* layout = fat_layout(kind);
    if (!layout) {
        map.fill(1);
        return;
    }
    std::array<uint8_t, FAT_COPY_SIZE> fat{};
    const size_t sector_size = static_cast<size_t>(disk.current_format.sector_size);
    const size_t fat_bytes = std::min(static_cast<size_t>(layout->fat_sectors()) * sector_size, fat.size());
    uint8_t* track = disk.track_buffer.data();
    const size_t track_size = disk.track_buffer.size();
    const int status = read_track(machine, drive, 0, 0, layout->fat_sectors() + 1, track, track_size);
    // Without a readable boot sector and FAT, or with a layout of another
    // tool, the FAT cannot say which tracks are free: take them all.
    if (status != platform::DISK_OK || track_size < sector_size + fat_bytes ||
        std::memcmp(track + BPB_FIRST, layout->bpb.data(), BPB_SIZE) != 0) {
        map.fill(1);
        return;
    }
    std::memcpy(fat.data(), track + sector_size, fat_bytes);
    // In the built-in layouts the boot sector, FATs and root directory end within track 1. No
    // cluster number covers them, so both tracks are marked here.
    map[0] = 1;
    map[1] = 1;
    const int spc = layout->sectors_per_cluster();
    const int spt = format_info(kind)->sectors_per_track;
    for (int c = 2; c <= layout->clusters() + 1; ++c) {
        // Only 0 means free; the mark of a bad cluster, FF7h, also counts as used.
        if (fat12_entry(c, fat.data(), fat.size()) == 0) continue;
        for (int j = 0; j < spc; ++j) {
            // For 720KB, data starts at sector 1 + 2 * 3 + 112 * 32 / 512 = 14. Cluster 8 covers
            // sectors 26 and 27, which lie on tracks 2 and 3, so each sector is mapped by itself.
            const int s = layout->first_data_sector() + (c - 2) * spc + j;
            const int t = s / spt;
            if (t < MAX_TRACKS) map[static_cast<size_t>(t)] = 1;
        }
    }
}

uint16_t fat12_entry(int cluster, const uint8_t* fat, size_t fat_size) {
    // Two entries share three bytes: 03h 40h 00h at offset 3 give 003h for cluster 2 and 004h for
    // cluster 3.
    const size_t o = static_cast<size_t>(cluster / 2) * 3;
    auto at = [&](size_t i) -> unsigned { return i < fat_size ? fat[i] : 0; };
    const unsigned value = (cluster % 2 == 0) ? at(o) + (at(o + 1) & 0x0F) * 256 : (at(o + 1) >> 4) + at(o + 2) * 16;
    return static_cast<uint16_t>(value & 0x0FFF);
}

bool crosses_dma_boundary(uint32_t physical_address, size_t length) {
    // For 9500 bytes, a start at DAE4h ends at 10000h and counts as crossing; DAE3h does not. The
    // sum is 64 bits wide, so it cannot wrap.
    return (physical_address >> 16) != ((uint64_t{physical_address} + length) >> 16);
}

bool allocate_track_buffer(platform::Heap& far_heap, DiskState& disk) {
    auto first = far_heap.allocate(TRACK_BUFFER_SIZE);
    if (!first) return false;
    if (!crosses_dma_boundary(first->physical_address(), TRACK_BUFFER_SIZE)) {
        disk.track_buffer = std::move(*first);
        return true;
    }
    // The first block is still held here, so the heap cannot hand out the same area again.
    auto second = far_heap.allocate(TRACK_BUFFER_SIZE);
    if (!second) return false;
    disk.skipped_track_buffer = std::move(*first);
    disk.track_buffer = std::move(*second);
    return true;
}

}  // namespace disk
