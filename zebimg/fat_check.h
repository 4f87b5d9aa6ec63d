#pragma once
// The checks a FAT file system checker makes, on the bytes of a FAT12
// volume (sector 0 first): cluster chains that loop, cross another's, run
// into a free or bad cluster or past the last one, or do not fit the
// entry's size; clusters in use that no entry reaches; FAT copies that
// differ; directory entries with bad names or start clusters. Nothing is
// repaired. The chain walk takes only the FAT and a start cluster, so other
// readers of the volume can share it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/outcome.h"

namespace zebimg {

// The FAT of a volume as the walk sees it.
class Fat12 {
public:
    // The first FAT copy of `volume`, read by its boot sector; an error
    // when the boot sector describes no FAT12 file system that fits.
    [[nodiscard]] static platform::floppy::Loaded<Fat12> of_volume(std::span<const uint8_t> volume);

    [[nodiscard]] uint16_t next(uint16_t cluster) const;
    [[nodiscard]] uint16_t last_cluster() const { return static_cast<uint16_t>(clusters_ + 1); }
    [[nodiscard]] bool valid(uint16_t cluster) const { return cluster >= 2 && cluster <= last_cluster(); }
    [[nodiscard]] static bool end_of_chain(uint16_t value) { return value >= 0xFF8; }
    [[nodiscard]] static bool bad(uint16_t value) { return value == 0xFF7; }

    int bytes_per_sector = 0;
    int sectors_per_cluster = 0;
    int reserved = 0;
    int fat_count = 0;
    int fat_sectors = 0;
    int root_entries = 0;
    uint32_t first_data_sector = 0;

private:
    std::vector<uint8_t> fat_;
    uint32_t clusters_ = 0;
};

// How a chain from `start` ends: its clusters in order, and why it stopped
// if not at an end-of-chain mark (empty when it did).
struct Chain {
    std::vector<uint16_t> clusters;
    std::string fault;
};
[[nodiscard]] Chain walk_chain(const Fat12& fat, uint16_t start);

struct FatFault {
    std::string path;   // "/" for the volume, else "/DIR/NAME.EXT"
    std::string fault;
};

// Every fault found, in the order of the walk; an error when the volume
// holds no FAT12 file system.
[[nodiscard]] platform::floppy::Loaded<std::vector<FatFault>> check_fat(std::span<const uint8_t> volume);

}  // namespace zebimg
