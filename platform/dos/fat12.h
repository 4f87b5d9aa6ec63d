#pragma once
// FAT12 file systems on diskettes, read and written in logical sectors.
// Nothing is kept between DOS calls: each call builds a volume, which reads
// the FAT only when it needs it. Damage (cluster loops, clusters out of range,
// entries past the end of the medium) ends a listing or a read where it
// starts; nothing here loops without bound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/dos/dos_names.h"

namespace platform::dos {

enum class SectorStatus : uint8_t { DONE, IGNORED, FAILED };

class SectorDevice {
public:
    virtual ~SectorDevice() = default;
    // One logical sector of bytes_per_sector bytes. IGNORED: the fault was
    // ignored and the buffer holds what the transfer left there.
    [[nodiscard]] virtual SectorStatus read_sector(uint32_t sector, uint8_t* buffer) = 0;
    [[nodiscard]] virtual SectorStatus write_sector(uint32_t sector, const uint8_t* buffer) = 0;
};

struct Bpb {
    uint16_t bytes_per_sector = 0;
    uint8_t sectors_per_cluster = 0;
    uint16_t reserved_sectors = 0;
    uint8_t fat_count = 0;
    uint16_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint16_t sectors_per_fat = 0;
    uint16_t sectors_per_track = 0;
    uint16_t heads = 0;
    // Derived.
    uint32_t first_root = 0;
    uint32_t root_sectors = 0;
    uint32_t first_data = 0;
    uint32_t cluster_count = 0;  // clusters 2 .. cluster_count + 1
};

// The parameter block of a FAT12 boot sector; nothing when it is not one.
std::optional<Bpb> parse_bpb(const uint8_t* sector, size_t size);

struct FatEntry {
    DirectoryName name{};
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint16_t first_cluster = 0;
    uint32_t size = 0;
    uint32_t slot = 0;    // index in its directory
    uint32_t sector = 0;  // where the 32 bytes lie
    uint16_t offset = 0;
};

// How a cluster chain ends: at an end mark, or where it is damaged.
enum class ChainEnd : uint8_t {
    END_MARK,  // FF8h-FFFh
    LOOP,      // back to a cluster of the chain
    OUTSIDE,   // a cluster number the disk does not have (1, or past its last cluster)
    FREE,      // a free entry inside the chain
    BAD,       // a cluster marked bad (FF7h)
};

// One 32-byte slot of a directory, used or not, where it lies.
struct DirectorySlot {
    std::array<uint8_t, 32> raw{};
    uint32_t sector = 0;
    uint16_t offset = 0;
};

inline constexpr uint8_t ATTR_LONG_NAME_ENTRY = 0x0F;

struct ChainCheck {
    uint32_t clusters = 0;  // clusters before the end
    ChainEnd end = ChainEnd::END_MARK;
};

class Fat12Volume {
public:
    Fat12Volume(SectorDevice& device, const Bpb& bpb);

    const Bpb& bpb() const { return bpb_; }
    // Entries of the root (cluster 0) or of a subdirectory. false: a read
    // failed and the call must fail.
    [[nodiscard]] bool list(uint16_t first_cluster, std::vector<FatEntry>& entries);
    // Up to count bytes of a file from offset; done tells how many.
    [[nodiscard]] bool read(uint16_t first_cluster, uint32_t size, uint32_t offset,
                            uint8_t* buffer, size_t count, size_t& done);
    // The root slot for a volume label: the present label, else the first
    // free entry. found is false when the root is full.
    [[nodiscard]] bool label_slot(FatEntry& slot, bool& found);
    [[nodiscard]] SectorStatus write_entry(const FatEntry& where, const uint8_t* raw32);
    // Follows the chain from first_cluster (which itself may be outside the
    // disk); false when the FAT cannot be read.
    [[nodiscard]] bool check_chain(uint16_t first_cluster, ChainCheck& check);

    // Writing. The FAT is changed in memory and reaches the disk, both
    // copies, only with flush_fat; callers order data, FAT and directory
    // writes so that a stop between them leaves at most lost clusters.
    [[nodiscard]] bool load_fat();
    // Every slot of a directory, the free ones too, in order.
    [[nodiscard]] bool slots(uint16_t first_cluster, std::vector<DirectorySlot>& out);
    // The clusters of a chain as reads follow it.
    [[nodiscard]] std::vector<uint16_t> clusters_of(uint16_t first_cluster) const;
    // The first free cluster, marked as the end of a chain; 0 when full.
    [[nodiscard]] uint16_t allocate();
    void set_fat(uint16_t cluster, uint16_t value);
    // Frees every cluster of the chain (in memory).
    void free_chain(uint16_t first_cluster);
    [[nodiscard]] SectorStatus flush_fat();
    uint32_t cluster_sector(uint16_t cluster) const {
        return bpb_.first_data + (cluster - 2u) * bpb_.sectors_per_cluster;
    }
    uint32_t cluster_bytes() const { return static_cast<uint32_t>(bpb_.bytes_per_sector) * bpb_.sectors_per_cluster; }
    SectorDevice& device() { return device_; }

private:
    bool valid_cluster(uint32_t cluster) const;
    uint16_t fat_value(uint16_t cluster) const;
    // Next cluster of a chain; 0 at its end or where it is damaged.
    uint16_t next_cluster(uint16_t cluster) const;
    // Logical sectors of a directory, in order (bounded by the medium).
    [[nodiscard]] bool directory_sectors(uint16_t first_cluster, std::vector<uint32_t>& sectors);
    void chain(uint16_t first_cluster, std::vector<uint16_t>& clusters) const;

    SectorDevice& device_;
    Bpb bpb_;
    std::vector<uint8_t> fat_;
    bool fat_loaded_ = false;
    std::set<uint32_t> dirty_fat_sectors_;  // indexes into one FAT copy
};

}  // namespace platform::dos
