/*
 * Reads a FAT12 parameter block and, with the geometry derived from it, lists directories, reads
 * file data and changes directory entries and the FAT. Directory and file access turns a first
 * cluster into a cluster chain and then into logical sectors for the device. The FAT is held in
 * memory once load_fat has read it; set_fat changes that copy and notes the touched sectors, and
 * flush_fat writes them to every FAT copy. Methods that do not load the FAT themselves, such as
 * allocate, clusters_of and free_chain, need load_fat to have succeeded first. Chains are followed
 * with a list of visited clusters, so a loop on the disk cannot hang a call.
 */
#include "platform/dos/fat12.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/dos.h"

namespace platform::dos {

namespace {

// The highest cluster number is then 4085 (FF5h), which stays below the bad mark FF7h and the end
// marks from FF8h.
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr size_t ENTRY_SIZE = 32;
constexpr uint8_t ATTR_LONG_NAME = ATTR_LONG_NAME_ENTRY;

// A name byte below 20h (other than the 05h that stands for E5h) is no
// DOS name: the directory is damaged from there on.
bool damaged_name(const uint8_t* raw) {
    for (int i = 0; i < 11; ++i) {
        if (raw[i] < 0x20 && !(i == 0 && raw[i] == 0x05)) return true;
    }
    return false;
}

}  // namespace

// Checks every field that is later used as a divisor or a size, so the rest of the class can
// calculate without testing again.
std::optional<Bpb> parse_bpb(const uint8_t* s, size_t size) {
    // The last field read is the 32-bit sector count at 20h, which ends just before 24h.
    if (size < 0x24) return std::nullopt;
    Bpb b;
    b.bytes_per_sector = get_le16(s + 0x0B);
    b.sectors_per_cluster = s[0x0D];
    b.reserved_sectors = get_le16(s + 0x0E);
    b.fat_count = s[0x10];
    b.root_entries = get_le16(s + 0x11);
    b.total_sectors = get_le16(s + 0x13);
    // A 16-bit count of zero means that the count is in the 32-bit field.
    if (b.total_sectors == 0) b.total_sectors = get_le32(s + 0x20);
    b.sectors_per_fat = get_le16(s + 0x16);
    b.sectors_per_track = get_le16(s + 0x18);
    b.heads = get_le16(s + 0x1A);

    uint16_t bps = b.bytes_per_sector;
    if (bps != 128 && bps != 256 && bps != 512 && bps != 1024) return std::nullopt;
    uint8_t spc = b.sectors_per_cluster;
    // Only powers of two pass: 4 & 3 is 0, but 6 & 5 is 4.
    if (spc == 0 || (spc & (spc - 1)) != 0) return std::nullopt;
    if (b.reserved_sectors == 0 || b.fat_count == 0 || b.fat_count > 4) return std::nullopt;
    if (b.root_entries == 0 || b.sectors_per_fat == 0) return std::nullopt;
    if (b.sectors_per_track == 0 || b.sectors_per_track > 255) return std::nullopt;
    if (b.heads == 0 || b.heads > 255) return std::nullopt;
    if (b.total_sectors > 0xFFFFFF) return std::nullopt;
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, or 14 sectors of 512.
    b.root_sectors = (b.root_entries * ENTRY_SIZE + bps - 1) / bps;
    b.first_root = b.reserved_sectors + static_cast<uint32_t>(b.fat_count) * b.sectors_per_fat;
    b.first_data = b.first_root + b.root_sectors;
    // Also keeps the unsigned subtraction below from wrapping around.
    if (b.first_data >= b.total_sectors) return std::nullopt;
    b.cluster_count = (b.total_sectors - b.first_data) / spc;
    if (b.cluster_count == 0 || b.cluster_count > FAT12_MAX_CLUSTERS) return std::nullopt;
    // A FAT too small for the clusters only reaches the clusters it covers.
    uint32_t covered = static_cast<uint32_t>(b.sectors_per_fat) * bps * 2 / 3;
    if (covered < 2) return std::nullopt;
    // Two entries fit in three bytes, and entries 0 and 1 belong to no cluster. Nine FAT sectors
    // of 512 bytes hold 3072 entries and so reach at most 3070 clusters.
    b.cluster_count = std::min(b.cluster_count, covered - 2);
    if (b.cluster_count == 0) return std::nullopt;
    return b;
}

// Reads nothing yet. The device is held by reference and must outlive the volume.
Fat12Volume::Fat12Volume(SectorDevice& device, const Bpb& bpb) : device_(device), bpb_(bpb) {}

bool Fat12Volume::load_fat() {
    // Reading again would throw away changes made by set_fat that are not flushed yet.
    if (fat_loaded_) return true;
    const uint32_t bps = bpb_.bytes_per_sector;
    // Only the part of the FAT that covers the clusters is read.
    uint32_t needed = ((bpb_.cluster_count + 2) * 3 + 1) / 2;
    // For 2847 clusters, 2849 entries need 4274 bytes, which is 9 sectors of 512.
    uint32_t count = std::min<uint32_t>(bpb_.sectors_per_fat, (needed + bps - 1) / bps);
    fat_.assign(static_cast<size_t>(count) * bps, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t sector = bpb_.reserved_sectors + i;
        if (sector >= bpb_.total_sectors) break;
        // Only the first FAT copy is read. An ignored fault counts as read; a failed one leaves
        // fat_loaded_ false, so the next call starts over.
        if (device_.read_sector(sector, fat_.data() + i * bps) == SectorStatus::FAILED) return false;
    }
    fat_loaded_ = true;
    return true;
}

// Numbers start at 2, so the last cluster is cluster_count + 1.
bool Fat12Volume::valid_cluster(uint32_t cluster) const {
    return cluster >= 2 && cluster <= bpb_.cluster_count + 1;
}

uint16_t Fat12Volume::next_cluster(uint16_t cluster) const {
    // Entries are 12 bits wide, one and a half bytes each. Clusters 4 and 5 share bytes 6 to 8: 4
    // takes the low 12 bits of the pair at 6, and 5 the high 12 bits of the pair at 7.
    size_t at = cluster + cluster / 2;
    if (at + 1 >= fat_.size()) return 0;
    uint16_t pair = get_le16(fat_.data() + at);
    uint16_t value = (cluster & 1) ? static_cast<uint16_t>(pair >> 4) : static_cast<uint16_t>(pair & 0x0FFF);
    return valid_cluster(value) ? value : 0;  // end marks, bad and free clusters end the chain
}

// Needs the FAT in memory: with an empty fat_, next_cluster gives 0 and the chain would seem to
// end after its first cluster.
void Fat12Volume::chain(uint16_t first_cluster, std::vector<uint16_t>& clusters) const {
    clusters.clear();
    // A chain visits each cluster once; a cluster seen before is a loop.
    std::vector<bool> seen(bpb_.cluster_count + 2, false);
    uint16_t c = first_cluster;
    while (valid_cluster(c) && !seen[c]) {
        seen[c] = true;
        clusters.push_back(c);
        c = next_cluster(c);
    }
}

// Walks like chain() but on the raw FAT values, since next_cluster folds end marks and damage into
// 0 and the reason would be lost. A first cluster of 0 is reported as FREE with no clusters.
bool Fat12Volume::check_chain(uint16_t first_cluster, ChainCheck& check) {
    check = {};
    if (!load_fat()) return false;
    std::vector<bool> seen(bpb_.cluster_count + 2, false);
    uint32_t c = first_cluster;
    for (;;) {
        if (c >= 0xFF8) return true;
        if (c == 0) {
            check.end = ChainEnd::FREE;
            return true;
        }
        // This test and the one for 0 come before valid_cluster, which refuses both values and
        // would have them reported as OUTSIDE.
        if (c == 0xFF7) {
            check.end = ChainEnd::BAD;
            return true;
        }
        if (!valid_cluster(c)) {
            check.end = ChainEnd::OUTSIDE;
            return true;
        }
        if (seen[c]) {
            check.end = ChainEnd::LOOP;
            return true;
        }
        seen[c] = true;
        ++check.clusters;
        size_t at = c + c / 2;
        // A FAT shorter than its clusters reads as free past its end.
        uint16_t pair = at + 1 < fat_.size() ? get_le16(fat_.data() + at) : 0;
        c = (c & 1) ? static_cast<uint16_t>(pair >> 4) : static_cast<uint16_t>(pair & 0x0FFF);
    }
}

// The root has a fixed place before the data area and needs no FAT; a subdirectory is a cluster
// chain like a file.
bool Fat12Volume::directory_sectors(uint16_t first_cluster, std::vector<uint32_t>& sectors) {
    sectors.clear();
    if (first_cluster == 0) {
        for (uint32_t i = 0; i < bpb_.root_sectors; ++i) sectors.push_back(bpb_.first_root + i);
        return true;
    }
    if (!load_fat()) return false;
    std::vector<uint16_t> clusters;
    chain(first_cluster, clusters);
    for (uint16_t c : clusters) {
        for (uint32_t j = 0; j < bpb_.sectors_per_cluster; ++j) {
            // The data area begins with cluster 2. With first_data 14 and 2 sectors per cluster,
            // cluster 5 lies in sectors 20 and 21.
            sectors.push_back(bpb_.first_data + (c - 2u) * bpb_.sectors_per_cluster + j);
        }
    }
    return true;
}

// Damage is no failure: the entries found up to there are kept and the result is true. After
// false, entries may hold part of the directory.
bool Fat12Volume::list(uint16_t first_cluster, std::vector<FatEntry>& entries) {
    entries.clear();
    std::vector<uint32_t> sectors;
    if (!directory_sectors(first_cluster, sectors)) return false;
    const uint32_t bps = bpb_.bytes_per_sector;
    std::vector<uint8_t> buffer(bps);
    uint32_t slot = 0;
    for (uint32_t sector : sectors) {
        if (sector >= bpb_.total_sectors) return true;
        // An ignored fault may leave the buffer untouched. Cleared, it reads as the end of the
        // directory instead of repeating the entries of the sector before.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (device_.read_sector(sector, buffer.data()) == SectorStatus::FAILED) return false;
        for (uint32_t off = 0; off + ENTRY_SIZE <= bps; off += ENTRY_SIZE, ++slot) {
            // root_sectors is rounded up, so the last root sector may have room beyond the last
            // entry.
            if (first_cluster == 0 && slot >= bpb_.root_entries) return true;
            const uint8_t* raw = buffer.data() + off;
            // 00h marks a slot never used, with nothing after it. E5h marks a deleted one, which
            // is skipped but still counted in slot.
            if (raw[0] == 0x00) return true;
            if (raw[0] == 0xE5 || raw[11] == ATTR_LONG_NAME) continue;
            if (damaged_name(raw)) return true;
            FatEntry e;
            std::memcpy(e.name.data(), raw, 11);
            // E5h is also a CP932 lead byte; a name that begins with it is stored with 05h so that
            // it does not look deleted.
            if (raw[0] == 0x05) e.name[0] = static_cast<char>(0xE5);
            e.attributes = raw[11];
            e.time = get_le16(raw + 22);
            e.date = get_le16(raw + 24);
            e.first_cluster = get_le16(raw + 26);
            e.size = get_le32(raw + 28);
            e.slot = slot;
            e.sector = sector;
            e.offset = static_cast<uint16_t>(off);
            entries.push_back(e);
        }
    }
    return true;
}

// size is the length from the directory entry. A chain shorter than that gives true with a smaller
// done; after false, done still counts the bytes copied before the failure.
bool Fat12Volume::read(uint16_t first_cluster, uint32_t size, uint32_t offset,
                       uint8_t* buffer, size_t count, size_t& done) {
    done = 0;
    if (offset >= size || count == 0) return true;
    // offset is below size here, so the subtraction cannot wrap.
    count = std::min<size_t>(count, size - offset);
    if (!load_fat()) return false;
    std::vector<uint16_t> clusters;
    chain(first_cluster, clusters);
    const uint32_t bps = bpb_.bytes_per_sector;
    const uint32_t cluster_bytes = bps * bpb_.sectors_per_cluster;
    std::vector<uint8_t> sector_data(bps);
    uint32_t pos = offset;
    while (done < count) {
        size_t index = pos / cluster_bytes;
        if (index >= clusters.size()) break;  // the chain ends before the size says
        uint32_t in_cluster = pos % cluster_bytes;
        // With 512-byte sectors and 2 per cluster, offset 1300 is in the second cluster of the
        // chain at byte 276. That falls in the cluster's first sector, and the first copy takes
        // 236 bytes up to the sector's end.
        uint32_t sector = bpb_.first_data + (clusters[index] - 2u) * bpb_.sectors_per_cluster + in_cluster / bps;
        if (sector >= bpb_.total_sectors) break;
        std::fill(sector_data.begin(), sector_data.end(), 0);
        if (device_.read_sector(sector, sector_data.data()) == SectorStatus::FAILED) return false;
        uint32_t in_sector = in_cluster % bps;
        size_t n = std::min<size_t>(bps - in_sector, count - done);
        std::memcpy(buffer + done, sector_data.data() + in_sector, n);
        done += n;
        pos += static_cast<uint32_t>(n);
    }
    return true;
}

// Sets only the position fields of slot: index, sector and offset. The result false means a read
// failed, not that there is no room.
bool Fat12Volume::label_slot(FatEntry& slot, bool& found) {
    found = false;
    const uint32_t bps = bpb_.bytes_per_sector;
    std::vector<uint8_t> buffer(bps);
    std::optional<FatEntry> free_slot;
    uint32_t index = 0;
    bool ended = false;  // nothing follows the end mark
    for (uint32_t i = 0; i < bpb_.root_sectors && !ended; ++i) {
        uint32_t sector = bpb_.first_root + i;
        if (sector >= bpb_.total_sectors) break;
        std::fill(buffer.begin(), buffer.end(), 0);
        if (device_.read_sector(sector, buffer.data()) == SectorStatus::FAILED) return false;
        for (uint32_t off = 0; off + ENTRY_SIZE <= bps && index < bpb_.root_entries; off += ENTRY_SIZE, ++index) {
            const uint8_t* raw = buffer.data() + off;
            FatEntry here;
            here.slot = index;
            here.sector = sector;
            here.offset = static_cast<uint16_t>(off);
            if (raw[0] == 0x00 || raw[0] == 0xE5) {
                // The search goes on after a free slot, because the present label may follow a
                // deleted entry and a second label must not be made.
                if (!free_slot) free_slot = here;
                if (raw[0] == 0x00) {
                    ended = true;
                    break;
                }
                continue;
            }
            // The attribute 0Fh of long-name entries includes the volume bit, so they have to be
            // excluded by name.
            if ((raw[11] & ATTR_VOLUME) && raw[11] != ATTR_LONG_NAME) {
                slot = here;
                found = true;
                return true;
            }
        }
    }
    if (free_slot) {
        slot = *free_slot;
        found = true;
    }
    return true;
}

// Uses only sector and offset of where; raw32 must point to 32 bytes. The device writes whole
// sectors, so the entry is patched into a fresh copy of its sector.
SectorStatus Fat12Volume::write_entry(const FatEntry& where, const uint8_t* raw32) {
    std::vector<uint8_t> buffer(bpb_.bytes_per_sector, 0);
    // The other entries of the sector go back as read: after an ignored
    // fault the buffer may hold anything, and writing it would wipe them.
    if (device_.read_sector(where.sector, buffer.data()) != SectorStatus::DONE) return SectorStatus::FAILED;
    std::memcpy(buffer.data() + where.offset, raw32, ENTRY_SIZE);
    return device_.write_sector(where.sector, buffer.data());
}

// Unlike list(), this keeps deleted and long-name slots and goes on past the 00h mark, so that a
// caller can find room for a new entry. An ignored read fault counts as a failure here.
bool Fat12Volume::slots(uint16_t first_cluster, std::vector<DirectorySlot>& out) {
    out.clear();
    std::vector<uint32_t> sectors;
    if (!directory_sectors(first_cluster, sectors)) return false;
    const uint32_t bps = bpb_.bytes_per_sector;
    std::vector<uint8_t> buffer(bps);
    for (uint32_t sector : sectors) {
        if (sector >= bpb_.total_sectors) return true;
        // Only what was read is ever written back.
        if (device_.read_sector(sector, buffer.data()) != SectorStatus::DONE) return false;
        for (uint32_t off = 0; off + ENTRY_SIZE <= bps; off += ENTRY_SIZE) {
            // Every slot is stored, so out.size() is the index of the next one and limits the root
            // to its entries.
            if (first_cluster == 0 && out.size() >= bpb_.root_entries) return true;
            DirectorySlot slot;
            std::memcpy(slot.raw.data(), buffer.data() + off, ENTRY_SIZE);
            slot.sector = sector;
            slot.offset = static_cast<uint16_t>(off);
            out.push_back(slot);
        }
    }
    return true;
}

std::vector<uint16_t> Fat12Volume::clusters_of(uint16_t first_cluster) const {
    std::vector<uint16_t> clusters;
    chain(first_cluster, clusters);
    return clusters;
}

// Gives the raw value, where next_cluster would turn both a free entry and an end mark into 0.
// Allocation has to tell them apart.
uint16_t Fat12Volume::fat_value(uint16_t cluster) const {
    size_t at = cluster + cluster / 2;
    if (at + 1 >= fat_.size()) return 0xFF7;  // past the FAT read: never handed out
    uint16_t pair = get_le16(fat_.data() + at);
    return (cluster & 1) ? static_cast<uint16_t>(pair >> 4) : static_cast<uint16_t>(pair & 0x0FFF);
}

// Changes memory only. Neighbouring entries share a byte, so half of it must be kept: writing ABCh
// for cluster 3 puts Ch in the high half of byte 4 and ABh in byte 5, and the low half of byte 4
// still belongs to cluster 2.
void Fat12Volume::set_fat(uint16_t cluster, uint16_t value) {
    size_t at = cluster + cluster / 2;
    if (at + 1 >= fat_.size()) return;
    uint8_t* p = fat_.data() + at;
    if (cluster & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | ((value & 0x0F) << 4));
        p[1] = static_cast<uint8_t>(value >> 4);
    } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
    // An entry can straddle two sectors: with 512-byte sectors, cluster 341 occupies bytes 511 and
    // 512. When both bytes are in one sector, the set keeps the index once.
    dirty_fat_sectors_.insert(static_cast<uint32_t>(at / bpb_.bytes_per_sector));
    dirty_fat_sectors_.insert(static_cast<uint32_t>((at + 1) / bpb_.bytes_per_sector));
}

// Takes the lowest free number. If the FAT is not loaded, every entry reads as FF7h and the disk
// looks full.
uint16_t Fat12Volume::allocate() {
    for (uint32_t c = 2; c <= bpb_.cluster_count + 1; ++c) {
        if (fat_value(static_cast<uint16_t>(c)) == 0) {
            // Marked at once, so the next call cannot hand out the same cluster and the new chain
            // already has an end. Linking it to the cluster before is left to the caller.
            set_fat(static_cast<uint16_t>(c), 0xFFF);
            return static_cast<uint16_t>(c);
        }
    }
    return 0;
}

void Fat12Volume::free_chain(uint16_t first_cluster) {
    // The whole chain is collected before the first entry is cleared, since clearing an entry
    // destroys the link to the next. In a damaged chain, clusters behind the damage stay
    // allocated.
    for (uint16_t c : clusters_of(first_cluster)) set_fat(c, 0);
}

SectorStatus Fat12Volume::flush_fat() {
    const uint32_t bps = bpb_.bytes_per_sector;
    // Copy by copy, so that at any moment one of them is whole.
    for (uint32_t copy = 0; copy < bpb_.fat_count; ++copy) {
        for (uint32_t index : dirty_fat_sectors_) {
            if (static_cast<size_t>(index + 1) * bps > fat_.size()) continue;
            // With 1 reserved sector and 9 sectors per FAT, index 1 of the second copy is sector
            // 11.
            uint32_t sector = bpb_.reserved_sectors + copy * bpb_.sectors_per_fat + index;
            if (device_.write_sector(sector, fat_.data() + index * bps) == SectorStatus::FAILED) {
                // The set of changed sectors is left as it is, so a later flush writes all of them
                // again to every copy.
                return SectorStatus::FAILED;
            }
        }
    }
    // Reached only when no write has failed; a write with an ignored fault counts as done.
    dirty_fat_sectors_.clear();
    return SectorStatus::DONE;
}

}  // namespace platform::dos
