#pragma once
// The map of tracks in use, from the FAT of a DOS diskette, and the test that
// keeps transfer buffers clear of 64 KiB DMA boundaries.
#include <array>
#include <cstddef>
#include <cstdint>

#include "disk/disk_state.h"
#include "platform/machine.h"
#include "types/track_map.h"

namespace disk {

inline constexpr size_t FAT_COPY_SIZE = 4700;  // the largest FAT, 9 x 512, fits
inline constexpr size_t BPB_FIRST = 0x0B;      // bytes 0Bh-17h of the boot sector
inline constexpr size_t BPB_SIZE = 13;

// The file system the format operation lays out for a DOS format, as its
// boot sector's bytes 0Bh-17h give it; the rest follows from those bytes.
struct FatLayout {
    int16_t kind;
    std::array<uint8_t, BPB_SIZE> bpb;

    [[nodiscard]] constexpr int word(size_t at) const { return bpb[at] | bpb[at + 1] << 8; }
    [[nodiscard]] constexpr int bytes_per_sector() const { return word(0); }
    [[nodiscard]] constexpr int sectors_per_cluster() const { return bpb[2]; }
    [[nodiscard]] constexpr int reserved_sectors() const { return word(3); }
    [[nodiscard]] constexpr int fat_count() const { return bpb[5]; }
    [[nodiscard]] constexpr int root_entries() const { return word(6); }
    [[nodiscard]] constexpr int total_sectors() const { return word(8); }
    [[nodiscard]] constexpr int fat_sectors() const { return word(11); }
    [[nodiscard]] constexpr int first_data_sector() const {
        return reserved_sectors() + fat_count() * fat_sectors() + root_entries() * 32 / bytes_per_sector();
    }
    [[nodiscard]] constexpr int clusters() const {
        return (total_sectors() - first_data_sector()) / sectors_per_cluster();
    }
};

// nullptr for the formats without a file system.
[[nodiscard]] const FatLayout* fat_layout(int kind);

// Sets map entries to 1 (never to 0; the caller clears the map). The current
// format must be kind's. Every track is marked when kind has no file system,
// when the boot sector and FAT cannot be read, or when the boot sector's
// layout is not the one kind stands for.
void build_track_map(platform::Machine& machine, DiskState& disk, int drive, int kind, TrackMap& map);

// The 12-bit FAT entry of cluster; bytes past fat_size read as 0.
[[nodiscard]] uint16_t fat12_entry(int cluster, const uint8_t* fat, size_t fat_size);

// True when length bytes from the physical address reach or pass a 64 KiB
// boundary (a buffer ending exactly on one counts as crossing).
[[nodiscard]] bool crosses_dma_boundary(uint32_t physical_address, size_t length);

// Start-up: a far block of TRACK_BUFFER_SIZE that does not cross; when the
// first one does, it is kept and a second one, placed after it, is used.
[[nodiscard]] bool allocate_track_buffer(platform::Heap& far_heap, DiskState& disk);

}  // namespace disk
