/*
 * Serves DOS file, directory, search and raw sector requests on a FAT12 diskette. Path-based calls
 * and open files go through with_volume, which mounts the diskette anew and hands a lambda a
 * Fat12Volume, so an open file or running search holds only small facts (first cluster, size,
 * entry place, next slot) between calls. A path is resolved by fat_directory, then fat_locate, and
 * entry changes are collected as slots for write_slots. FAT changes need load_fat first and
 * flush_fat after, and their order against the data and entry writes decides what an interrupted
 * call leaves behind. Absolute reads and writes skip FAT12 and talk to the Diskette directly.
 */
#include "platform/dos/diskette_drive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/byte_order.h"
#include "platform/disk_bios.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/fat12.h"

namespace platform::dos {

namespace {

using OpenedFile = std::unique_ptr<DosFile>;

// Runs f on the FAT12 volume of the diskette, read afresh.
template <class F>
auto with_volume(DiskBios& bios, InterruptVectors& vectors, uint8_t drive, F f)
    -> decltype(f(std::declval<Fat12Volume&>())) {
    // The device must be declared before the volume, which works on it, so that it outlives it.
    // Its destructor puts the diskette parameter vector back on a normal return and also when an
    // abort in the critical-error handler unwinds through f.
    Diskette device(bios, vectors, drive);
    std::optional<Bpb> bpb = device.mount();
    if (!bpb) {
        // The result type is taken from f itself, so f must return something with an error field,
        // such as a DosResult. A failed mount becomes a general failure and f is not run.
        decltype(f(std::declval<Fat12Volume&>())) r{};
        r.error = DOS_GENERAL_FAILURE;
        return r;
    }
    Fat12Volume volume(device, *bpb);
    return f(volume);
}

// First cluster of a directory (0 for the root).
DosResult<uint16_t> fat_directory(Fat12Volume& volume, const Components& components, Components* canonical) {
    // Walks one directory level per name, starting at the root, and gives back the cluster where
    // the last one begins. With no names the loop is skipped and the answer is 0 without a
    // directory read. For the names A and B, the root is listed to find A, then the cluster of A
    // is listed to find B.
    uint16_t cluster = 0;
    if (canonical) canonical->clear();
    std::vector<FatEntry> entries;
    for (const std::string& part : components) {
        std::optional<DirectoryName> form = truncate_to_directory_name(part);
        if (!form) return failure<uint16_t>(DOS_PATH_NOT_FOUND);
        if (!volume.list(cluster, entries)) return failure<uint16_t>(DOS_GENERAL_FAILURE);
        // The attribute test keeps a plain file or a volume label with the same 11 bytes from
        // being entered as a directory.
        auto it = std::find_if(entries.begin(), entries.end(), [&](const FatEntry& e) {
            return e.name == *form && (e.attributes & ATTR_DIRECTORY) && !(e.attributes & ATTR_VOLUME);
        });
        if (it == entries.end()) return failure<uint16_t>(DOS_PATH_NOT_FOUND);
        cluster = it->first_cluster;
        // The name is taken from the disk entry and not from the caller's text, so canonical holds
        // what the path resolved to after truncation. On failure it may hold only the leading
        // part.
        if (canonical) canonical->push_back(from_directory_name(it->name));
    }
    return success(cluster);
}

// A file's entry and the directory it is in; found is false when the
// directory holds no such file.
struct Located {
    // Cluster of the containing directory, 0 for the root. It and the name are filled in even when
    // nothing was found, since creating a file needs both.
    uint16_t directory = 0;
    DirectoryName name{};
    bool found = false;
    FatEntry entry;
};

// A missing last name is a success with found false, because callers that create something need
// the directory and the converted name. DOS_FILE_NOT_FOUND comes back only when the last name
// cannot be put into 8.3 form; a bad parent gives DOS_PATH_NOT_FOUND. Creating callers turn the
// first into the second, as for them an unusable name is a path error.
DosResult<Located> fat_locate(Fat12Volume& volume, const Components& components) {
    if (components.empty()) return failure<Located>(DOS_PATH_NOT_FOUND);
    Components parent(components.begin(), components.end() - 1);
    DosResult<uint16_t> dir = fat_directory(volume, parent, nullptr);
    if (!dir.ok()) return failure<Located>(dir.error);
    std::optional<DirectoryName> form = truncate_to_directory_name(components.back());
    if (!form) return failure<Located>(DOS_FILE_NOT_FOUND);
    Located located;
    located.directory = dir.value;
    located.name = *form;
    std::vector<FatEntry> entries;
    // The parent is listed once more here, as fat_directory stops at its cluster and does not look
    // inside the last directory.
    if (!volume.list(dir.value, entries)) return failure<Located>(DOS_GENERAL_FAILURE);
    for (const FatEntry& e : entries) {
        if (e.name == *form && !(e.attributes & ATTR_VOLUME)) {
            located.found = true;
            located.entry = e;
            break;
        }
    }
    return success(located);
}

// The file entry of a path.
DosResult<FatEntry> fat_lookup(Fat12Volume& volume, const Components& components) {
    DosResult<Located> at = fat_locate(volume, components);
    if (!at.ok()) return failure<FatEntry>(at.error);
    if (!at.value.found) return failure<FatEntry>(DOS_FILE_NOT_FOUND);
    return success(at.value.entry);
}

void put_name(uint8_t* raw, const DirectoryName& name) {
    std::memcpy(raw, name.data(), 11);
    // A first byte of E5h marks an erased entry in FAT, yet it is also a valid lead byte in CP932.
    // Such a name is stored with 05h in its place, or the new file would look deleted.
    if (raw[0] == 0xE5) raw[0] = 0x05;
}

// Builds a 32-byte entry with the attributes at 11, time at 22 and date at 24. Start cluster (26)
// and size (28) stay zero, which describes an empty file; make_directory fills in the cluster
// afterwards.
std::array<uint8_t, 32> file_entry(const DirectoryName& name, uint8_t attributes, PackedTime when) {
    std::array<uint8_t, 32> raw{};
    put_name(raw.data(), name);
    raw[11] = attributes;
    put_le16(raw.data() + 22, when.time);
    put_le16(raw.data() + 24, when.date);
    return raw;
}

// Writes the slots, those of one sector in one write, the sectors in the
// order they first come in the list.
bool write_slots(Fat12Volume& volume, const std::vector<DirectorySlot>& changed) {
    // The sectors are listed without repeats in order of first use. Slots in sectors 20, 20 and 19
    // give one write of 20 and then one of 19, so a caller decides what reaches the disk first by
    // the order of its list.
    std::vector<uint32_t> order;
    for (const DirectorySlot& s : changed) {
        if (std::find(order.begin(), order.end(), s.sector) == order.end()) order.push_back(s.sector);
    }
    std::vector<uint8_t> buffer(volume.bpb().bytes_per_sector);
    for (uint32_t sector : order) {
        // The read must be DONE, while the write is refused only when FAILED. The sector also
        // holds entries that are not being changed, and going on after an incomplete read would
        // write unknown bytes over them.
        if (volume.device().read_sector(sector, buffer.data()) != SectorStatus::DONE) return false;
        for (const DirectorySlot& s : changed) {
            if (s.sector == sector) std::memcpy(buffer.data() + s.offset, s.raw.data(), s.raw.size());
        }
        if (volume.device().write_sector(sector, buffer.data()) == SectorStatus::FAILED) return false;
    }
    return true;
}

// The long-name slots in front of a directory entry, nearest last.
std::vector<DirectorySlot> long_name_slots(const std::vector<DirectorySlot>& slots, uint32_t index) {
    std::vector<DirectorySlot> out;
    // Long-name pieces stand directly before the short entry they belong to, so the walk goes
    // backwards from index and ends at the first slot that is not a live piece. With index 5 and
    // pieces in slots 3 and 4, it takes 4, then 3, stops at 2, and returns them in disk order. The
    // min keeps the start within the list.
    for (uint32_t i = std::min<size_t>(index, slots.size()); i > 0; --i) {
        const auto& raw = slots[i - 1].raw;
        if (raw[11] != ATTR_LONG_NAME_ENTRY || raw[0] == 0xE5 || raw[0] == 0x00) break;
        out.insert(out.begin(), slots[i - 1]);
    }
    return out;
}

// Works on a copy and changes only the first byte, so the cluster number and size stay in the
// erased entry. The caller still has to write the slot and free the chain.
DirectorySlot erased(DirectorySlot slot) {
    slot.raw[0] = 0xE5;
    return slot;
}

// A free slot of the directory; a subdirectory without one grows by a
// zeroed cluster (data, then the FAT). The root has no room to grow.
DosResult<DirectorySlot> free_slot(Fat12Volume& volume, uint16_t directory) {
    // Returns a place and not a reserved slot: nothing marks it as used until the caller writes an
    // entry there. It loads the FAT itself when the directory has to grow, so callers must not
    // hold unflushed FAT changes at this point.
    std::vector<DirectorySlot> slots;
    if (!volume.slots(directory, slots)) return failure<DirectorySlot>(DOS_GENERAL_FAILURE);
    for (const DirectorySlot& s : slots) {
        // Both a slot that was never used (00h) and an erased one (E5h) can take a new entry.
        if (s.raw[0] == 0x00 || s.raw[0] == 0xE5) return success(s);
    }
    if (directory == 0) return failure<DirectorySlot>(DOS_ACCESS_DENIED);
    if (!volume.load_fat()) return failure<DirectorySlot>(DOS_GENERAL_FAILURE);
    std::vector<uint16_t> chain = volume.clusters_of(directory);
    if (chain.empty()) return failure<DirectorySlot>(DOS_GENERAL_FAILURE);
    uint16_t added = volume.allocate();
    if (added == 0) return failure<DirectorySlot>(DOS_ACCESS_DENIED);
    // A first byte of 00h means an unused slot, so the cluster must be cleared in full before it
    // is linked; old file data in it would otherwise be read as directory entries.
    std::vector<uint8_t> zeros(volume.bpb().bytes_per_sector, 0);
    for (uint32_t i = 0; i < volume.bpb().sectors_per_cluster; ++i) {
        if (volume.device().write_sector(volume.cluster_sector(added) + i, zeros.data()) == SectorStatus::FAILED) {
            return failure<DirectorySlot>(DOS_ACCESS_DENIED);
        }
    }
    // Only the link from the old last cluster is set here. The code counts on allocate to have
    // marked the new cluster as taken and as the end of its chain.
    volume.set_fat(chain.back(), added);
    if (volume.flush_fat() == SectorStatus::FAILED) return failure<DirectorySlot>(DOS_ACCESS_DENIED);
    DirectorySlot slot;
    slot.sector = volume.cluster_sector(added);
    return success(slot);
}

// Position and size are kept here; the data is read and written through
// the FAT at every call. A file that grows is written data first, then
// its FAT chain, then its entry; one that shrinks, entry first.
class DisketteFile : public DosFile {
public:
    // The handle remembers the entry by sector and offset, so later updates need no path lookup.
    // The BIOS, vectors and clock are held by reference and must outlive the file.
    DisketteFile(DiskBios& bios, InterruptVectors& vectors, Clock& clock, uint8_t drive, const FatEntry& entry)
        : bios_(bios),
          vectors_(vectors),
          clock_(clock),
          drive_(drive),
          first_cluster_(entry.first_cluster),
          size_(entry.size),
          entry_sector_(entry.sector),
          entry_offset_(entry.offset) {}

    DosResult<size_t> read(uint8_t* buffer, size_t count) override {
        // The known size is passed along so that the read can end at the end of the file and not
        // at the end of its last cluster. The position moves only on success, by the bytes
        // actually read.
        auto read_from = [&](Fat12Volume& volume) -> DosResult<size_t> {
            size_t done = 0;
            if (!volume.read(first_cluster_, size_, position_, buffer, count, done)) {
                return failure<size_t>(DOS_GENERAL_FAILURE);
            }
            return success(done);
        };
        DosResult<size_t> r = with_volume(bios_, vectors_, drive_, read_from);
        if (r.ok()) position_ += static_cast<uint32_t>(r.value);
        return r;
    }

    DosResult<size_t> write(const uint8_t* buffer, size_t count) override {
        DosResult<size_t> r = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<size_t> {
            if (!volume.load_fat()) return failure<size_t>(DOS_GENERAL_FAILURE);
            // Set before any data is written, so close stamps the entry even when the write then
            // stores nothing or fails.
            modified_ = true;
            // A position past the end: the gap reads as zeros.
            if (position_ > size_) {
                // With size 100 and position 600, 500 zero bytes are put at 100 first, which
                // raises the size to 600, and the real data follows. If the disk fills up within
                // the gap, the call succeeds with 0 bytes written and the position stays where it
                // was.
                const uint32_t gap = position_ - size_;
                DosResult<size_t> filled = put(volume, size_, nullptr, gap);
                if (!filled.ok() || filled.value < gap) return filled.ok() ? success<size_t>(0) : filled;
            }
            if (count == 0) {
                // A write of zero bytes sets the file's length to the position, as in DOS. Below
                // the end the file is cut; past the end the gap fill above has already extended
                // it.
                if (position_ < size_) {
                    DosResult<bool> cut = truncate(volume);
                    if (!cut.ok()) return failure<size_t>(cut.error);
                }
                return success<size_t>(0);
            }
            return put(volume, position_, buffer, count);
        });
        if (r.ok()) position_ += static_cast<uint32_t>(r.value);
        return r;
    }

    DosResult<uint32_t> seek(int32_t offset, SeekOrigin origin) override {
        // The sum is done in 64 bits so that a negative or too large target can be seen before it
        // is narrowed. With size 1000, END and -100 give 900, while START and -1 fail and leave
        // the position alone. A place past the end is allowed; the next write fills the gap.
        int64_t base = 0;
        if (origin == SeekOrigin::CURRENT) base = position_;
        else if (origin == SeekOrigin::END) base = size_;
        int64_t target = base + offset;
        if (target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        position_ = static_cast<uint32_t>(target);
        return success(position_);
    }

    // The time of the last write goes into the entry.
    DosResult<bool> close() override {
        // A handle that was only read leaves the entry and its time untouched, and closing it does
        // not need the diskette.
        if (!modified_) return success(true);
        return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<bool> {
            if (!update_entry(volume)) return failure<bool>(DOS_ACCESS_DENIED);
            return success(true);
        });
    }

private:
    // count bytes at `at` (zeros when data is null), the chain grown as
    // far as the disk allows: fewer bytes on a full disk.
    DosResult<size_t> put(Fat12Volume& volume, uint32_t at, const uint8_t* data, size_t count) {
        // Both callers pass a start no greater than the size, so the data joins the existing
        // contents without a hole. The FAT must be loaded already, which write does before it
        // comes here.
        std::vector<uint16_t> clusters = volume.clusters_of(first_cluster_);
        const uint64_t cluster_bytes = volume.cluster_bytes();
        const uint64_t end = std::max<uint64_t>(static_cast<uint64_t>(at) + count, size_);
        // Rounds up to whole clusters. With 512-byte clusters, size 1000 and 100 bytes at 1000,
        // the end is 1100 and three clusters are needed where two were in use. Taking the larger
        // of the new end and the old size keeps an overwrite in the middle from counting too few.
        const size_t needed = static_cast<size_t>((end + cluster_bytes - 1) / cluster_bytes);
        bool chain_grew = false;
        while (clusters.size() < needed) {
            uint16_t c = volume.allocate();
            // A full disk is no error here: the loop stops and the count is cut to what fits.
            if (c == 0) break;
            // The first cluster of an empty file has no predecessor to link from; it is recorded
            // in the directory entry further down.
            if (!clusters.empty()) volume.set_fat(clusters.back(), c);
            clusters.push_back(c);
            chain_grew = true;
        }
        const uint64_t room = clusters.size() * cluster_bytes;
        // The first test avoids an underflow in room - at when the start lies at or beyond the
        // last byte the chain can hold.
        const size_t done = at >= room ? 0 : static_cast<size_t>(std::min<uint64_t>(count, room - at));
        const uint32_t bps = volume.bpb().bytes_per_sector;
        std::vector<uint8_t> sector_data(bps);
        size_t written = 0;
        while (written < done) {
            const uint64_t pos = static_cast<uint64_t>(at) + written;
            const uint32_t in_cluster = static_cast<uint32_t>(pos % cluster_bytes);
            // Splits the file position into a cluster, a sector in it and a byte in that. For
            // position 1000 with 512-byte clusters and sectors this is cluster index 1, byte 488,
            // so 24 bytes go there and the remaining 76 of a 100-byte write start the next
            // cluster.
            const uint32_t sector = volume.cluster_sector(clusters[pos / cluster_bytes]) + in_cluster / bps;
            const uint32_t in_sector = in_cluster % bps;
            const size_t n = std::min<size_t>(bps - in_sector, done - written);
            if (n < bps) {
                // A partly written sector is read first to keep its other bytes. The buffer is
                // cleared before that so a read that is neither DONE nor FAILED does not carry
                // over bytes from the previous sector of the loop.
                std::fill(sector_data.begin(), sector_data.end(), 0);
                if (volume.device().read_sector(sector, sector_data.data()) == SectorStatus::FAILED) {
                    return failure<size_t>(DOS_ACCESS_DENIED);
                }
            }
            if (data) std::memcpy(sector_data.data() + in_sector, data + written, n);
            else std::fill_n(sector_data.begin() + in_sector, n, 0);
            if (volume.device().write_sector(sector, sector_data.data()) == SectorStatus::FAILED) {
                return failure<size_t>(DOS_ACCESS_DENIED);
            }
            written += n;
        }
        // The data is on the disk by now, so the chain on the disk does not lead to clusters still
        // waiting for their contents. An overwrite within the existing chain needs no FAT write.
        if (chain_grew && volume.flush_fat() == SectorStatus::FAILED) return failure<size_t>(DOS_ACCESS_DENIED);
        const uint32_t new_size = std::max<uint32_t>(size_, static_cast<uint32_t>(at + done));
        const uint16_t new_first = clusters.empty() ? 0 : clusters.front();
        // The entry is rewritten only when its size or start changed. A plain overwrite leaves it,
        // and its time, to close.
        if (new_size != size_ || new_first != first_cluster_) {
            size_ = new_size;
            first_cluster_ = new_first;
            if (!update_entry(volume)) return failure<size_t>(DOS_ACCESS_DENIED);
        }
        return success(done);
    }

    // The end at the position: the entry first, then the freed clusters.
    DosResult<bool> truncate(Fat12Volume& volume) {
        std::vector<uint16_t> clusters = volume.clusters_of(first_cluster_);
        const uint64_t cluster_bytes = volume.cluster_bytes();
        // Clusters to keep, rounded up: position 600 with 512-byte clusters keeps 2. Position 0
        // keeps none, and the entry must then name cluster 0, or an empty file would point at
        // freed space.
        const size_t keep = static_cast<size_t>((position_ + cluster_bytes - 1) / cluster_bytes);
        size_ = position_;
        if (keep == 0) first_cluster_ = 0;
        if (!update_entry(volume)) return failure<bool>(DOS_ACCESS_DENIED);
        if (keep >= clusters.size()) return success(true);
        // The last kept cluster gets the end-of-chain mark FFFh, and those after it become free
        // (0). Both changes go out in one flush, after the entry already shows the shorter size.
        if (keep > 0) volume.set_fat(clusters[keep - 1], 0xFFF);
        for (size_t i = keep; i < clusters.size(); ++i) volume.set_fat(clusters[i], 0);
        if (volume.flush_fat() == SectorStatus::FAILED) return failure<bool>(DOS_ACCESS_DENIED);
        return success(true);
    }

    bool update_entry(Fat12Volume& volume) {
        std::vector<uint8_t> buffer(volume.bpb().bytes_per_sector);
        // Other files' entries share this sector and are written back with it, so nothing less
        // than a complete read will do.
        if (volume.device().read_sector(entry_sector_, buffer.data()) != SectorStatus::DONE) return false;
        uint8_t* raw = buffer.data() + entry_offset_;
        PackedTime now = pack_time(clock_.local_time());
        // The archive bit is added to whatever attributes the disk entry has now, and the name is
        // left as it stands. Time, date, start cluster and size are replaced from the handle and
        // the clock.
        raw[11] |= ATTR_ARCHIVE;
        put_le16(raw + 22, now.time);
        put_le16(raw + 24, now.date);
        put_le16(raw + 26, first_cluster_);
        put_le32(raw + 28, size_);
        return volume.device().write_sector(entry_sector_, buffer.data()) != SectorStatus::FAILED;
    }

    DiskBios& bios_;
    InterruptVectors& vectors_;
    Clock& clock_;
    uint8_t drive_;
    // Start and size as last set through this handle; 0 as the start means that no cluster is
    // allocated. They are ahead of the disk entry until update_entry has succeeded.
    uint16_t first_cluster_;
    uint32_t size_;
    // Where the 32-byte entry lies on the disk: logical sector, then byte offset in it.
    uint32_t entry_sector_;
    uint16_t entry_offset_;
    uint32_t position_ = 0;
    bool modified_ = false;
};

// The handle of a created volume label: an empty file that reads
// without going to the diskette.
class LabelFile : public DosFile {
public:
    DosResult<size_t> read(uint8_t*, size_t) override { return success<size_t>(0); }
    DosResult<size_t> write(const uint8_t*, size_t) override { return failure<size_t>(DOS_ACCESS_DENIED); }
    // Moves within nothing: any place from the start is kept as asked.
    DosResult<uint32_t> seek(int32_t offset, SeekOrigin origin) override {
        // An empty file ends at 0, so START and END share the same base.
        int64_t target = (origin == SeekOrigin::CURRENT ? position_ : 0) + int64_t{offset};
        if (target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        position_ = static_cast<uint32_t>(target);
        return success(position_);
    }

private:
    uint32_t position_ = 0;
};

// The directory and the slot to go on from; the entries are read afresh
// at every step.
class DisketteSearch : public DosSearch {
public:
    DisketteSearch(DiskBios& bios, InterruptVectors& vectors, uint8_t drive, Components directory,
                   const DirectoryName& pattern, uint8_t attributes)
        : bios_(bios),
          vectors_(vectors),
          drive_(drive),
          directory_(std::move(directory)),
          pattern_(pattern),
          attributes_(attributes) {}

    DosResult<FoundEntry> next() override {
        return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<FoundEntry> {
            // The directory is looked up by name at every step because its cluster is not kept. If
            // it can no longer be found, the search simply ends.
            DosResult<uint16_t> dir = fat_directory(volume, directory_, nullptr);
            if (!dir.ok()) return failure<FoundEntry>(DOS_NO_MORE_FILES);
            std::vector<FatEntry> entries;
            if (!volume.list(dir.value, entries)) return failure<FoundEntry>(DOS_GENERAL_FAILURE);
            for (const FatEntry& e : entries) {
                // Progress is kept as a slot number and not as a count of matches. After a hit in
                // slot 4 the search goes on from 5, so deleting the file just found does not make
                // the next one be skipped.
                if (e.slot < next_slot_) continue;
                if (matches(pattern_, e.name) && attributes_match(e.attributes, attributes_)) {
                    next_slot_ = e.slot + 1;
                    FoundEntry found{from_directory_name(e.name), e.attributes, e.time, e.date, e.size};
                    return success(std::move(found));
                }
            }
            // No slot passes the test above any more, so a finished search stays finished even if
            // matching files are added later. A read failure returns before this and leaves the
            // search where it was.
            next_slot_ = UINT32_MAX;
            return failure<FoundEntry>(DOS_NO_MORE_FILES);
        });
    }

private:
    DiskBios& bios_;
    InterruptVectors& vectors_;
    uint8_t drive_;
    Components directory_;
    DirectoryName pattern_;
    uint8_t attributes_;
    uint32_t next_slot_ = 0;
};

}  // namespace

DisketteDrive::DisketteDrive(DiskBios& bios, InterruptVectors& vectors, Clock& clock, uint8_t drive)
    : bios_(bios), vectors_(vectors), clock_(clock), drive_(drive) {}

// Of the requested attributes only read-only, hidden and system are kept, and the archive bit is
// added. With no free handle the path is still resolved first, so a path error takes precedence
// over DOS_TOO_MANY_FILES, and in both cases nothing has been written.
DosResult<std::unique_ptr<DosFile>> DisketteDrive::create(const Components& path, uint8_t attributes,
                                                          bool handle_free, FileLife) {
    if (attributes & ATTR_VOLUME) return create_label(path, handle_free);
    // A diskette has no unnamed files: a temporary one is an ordinary
    // file until replace_file moves it over its target.
    const uint8_t kept = (attributes & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM)) | ATTR_ARCHIVE;
    PackedTime now = pack_time(clock_.local_time());
    DosResult<FatEntry> made = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<FatEntry> {
        if (path.empty()) return failure<FatEntry>(DOS_PATH_NOT_FOUND);
        DosResult<Located> at = fat_locate(volume, path);
        if (!at.ok()) return failure<FatEntry>(at.error == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : at.error);
        if (!handle_free) return failure<FatEntry>(DOS_TOO_MANY_FILES);
        if (at.value.found) {
            // An existing file is emptied: its entry first, then its chain.
            FatEntry old = at.value.entry;
            if (old.attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<FatEntry>(DOS_ACCESS_DENIED);
            // Loaded before the entry is touched, so a FAT that cannot be read leaves the existing
            // file whole.
            if (!volume.load_fat()) return failure<FatEntry>(DOS_GENERAL_FAILURE);
            DirectorySlot slot;
            slot.raw = file_entry(old.name, kept, now);
            slot.sector = old.sector;
            slot.offset = old.offset;
            if (!write_slots(volume, {slot})) return failure<FatEntry>(DOS_ACCESS_DENIED);
            volume.free_chain(old.first_cluster);
            if (volume.flush_fat() == SectorStatus::FAILED) return failure<FatEntry>(DOS_ACCESS_DENIED);
            // The old entry is reused for the handle because its sector and offset still hold;
            // only start and size must match the emptied entry on the disk.
            old.first_cluster = 0;
            old.size = 0;
            return success(old);
        }
        DosResult<DirectorySlot> slot = free_slot(volume, at.value.directory);
        if (!slot.ok()) return failure<FatEntry>(slot.error);
        slot.value.raw = file_entry(at.value.name, kept, now);
        if (!write_slots(volume, {slot.value})) return failure<FatEntry>(DOS_ACCESS_DENIED);
        FatEntry entry;
        entry.name = at.value.name;
        entry.sector = slot.value.sector;
        entry.offset = slot.value.offset;
        return success(entry);
    });
    if (!made.ok()) return failure<OpenedFile>(made.error);
    return success<OpenedFile>(std::make_unique<DisketteFile>(bios_, vectors_, clock_, drive_, made.value));
}

DosResult<std::unique_ptr<DosFile>> DisketteDrive::create_label(const Components& path, bool handle_free) {
    // A volume label belongs to the root directory, so a path with more than one name is refused.
    if (path.size() != 1) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    const std::string& text = path[0];
    // With a dot the label is a name and extension; without one it
    // takes up to 11 bytes as they stand.
    DirectoryName label;
    label.fill(' ');
    bool has_dot = text.find('.') != std::string::npos;
    if (has_dot) {
        std::optional<DirectoryName> form = truncate_to_directory_name(text);
        if (!form) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
        label = *form;
    } else {
        size_t n = 0;
        for (size_t i = 0; i < text.size();) {
            uint8_t b = static_cast<uint8_t>(text[i]);
            // A two-byte CP932 character is taken as a unit. If 10 bytes are used and such a
            // character follows, copying stops and the eleventh byte stays a space, so no half
            // character ends the label. A lead byte at the very end of the text counts as a single
            // byte and has to pass the name check.
            size_t len = is_cp932_lead(b) && i + 1 < text.size() ? 2 : 1;
            if (len == 1 && b != ' ' && !is_name_byte(b)) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
            if (n + len > label.size()) break;
            for (size_t k = 0; k < len; ++k) label[n++] = text[i + k];
            i += len;
        }
        if (n == 0) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    }
    // The same substitution as in put_name, needed because the label is copied into the entry
    // directly.
    if (static_cast<uint8_t>(label[0]) == 0xE5) label[0] = 0x05;
    if (!handle_free) return failure<OpenedFile>(DOS_TOO_MANY_FILES);
    PackedTime now = pack_time(clock_.local_time());
    DosResult<int> written = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<int> {
        FatEntry slot;
        bool found = false;
        if (!volume.label_slot(slot, found)) return failure<int>(DOS_GENERAL_FAILURE);
        // Without a slot for the label in the root the call is denied, as the root cannot grow.
        if (!found) return failure<int>(DOS_ACCESS_DENIED);
        uint8_t raw[32] = {};
        std::memcpy(raw, label.data(), 11);
        raw[11] = ATTR_VOLUME;
        raw[22] = static_cast<uint8_t>(now.time);
        raw[23] = static_cast<uint8_t>(now.time >> 8);
        raw[24] = static_cast<uint8_t>(now.date);
        raw[25] = static_cast<uint8_t>(now.date >> 8);
        if (volume.write_entry(slot, raw) == SectorStatus::FAILED) return failure<int>(DOS_ACCESS_DENIED);
        return success(0);
    });
    if (!written.ok()) return failure<OpenedFile>(written.error);
    return success<OpenedFile>(std::make_unique<LabelFile>());
}

DosResult<std::unique_ptr<DosFile>> DisketteDrive::open(const Components& path, OpenMode mode) {
    DosResult<FatEntry> entry = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) {
        return fat_lookup(volume, path);
    });
    if (!entry.ok()) return failure<OpenedFile>(entry.error);
    // These checks use the entry as read just now. A read-only file can still be opened for
    // reading.
    if (entry.value.attributes & ATTR_DIRECTORY) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    if (mode != OpenMode::READ && (entry.value.attributes & ATTR_READ_ONLY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    return success<OpenedFile>(std::make_unique<DisketteFile>(bios_, vectors_, clock_, drive_, entry.value));
}

// The entry goes first (its long name before it), then its chain: a stop
// in between leaves lost clusters.
DosResult<bool> DisketteDrive::remove(const Components& path) {
    return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<bool> {
        DosResult<Located> at = fat_locate(volume, path);
        if (!at.ok()) return failure<bool>(at.error);
        if (!at.value.found) return failure<bool>(DOS_FILE_NOT_FOUND);
        const FatEntry& e = at.value.entry;
        if (e.attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
        std::vector<DirectorySlot> slots;
        // The slot number from the earlier listing is used as an index into the raw slots, so it
        // is checked against this second read of the directory.
        if (!volume.slots(at.value.directory, slots) || e.slot >= slots.size()) {
            return failure<bool>(DOS_GENERAL_FAILURE);
        }
        // Must come before the entry is erased: if the FAT cannot be read, the file is still there
        // and the call has changed nothing.
        if (!volume.load_fat()) return failure<bool>(DOS_GENERAL_FAILURE);
        std::vector<DirectorySlot> changed;
        for (const DirectorySlot& s : long_name_slots(slots, e.slot)) changed.push_back(erased(s));
        changed.push_back(erased(slots[e.slot]));
        if (!write_slots(volume, changed)) return failure<bool>(DOS_ACCESS_DENIED);
        volume.free_chain(e.first_cluster);
        if (volume.flush_fat() == SectorStatus::FAILED) return failure<bool>(DOS_ACCESS_DENIED);
        return success(true);
    });
}

// The source's long name is dropped. Over an existing target: the source's
// entry is erased, then the target's slot takes it (one sector write when
// both lie in one sector), then the target's old chain is freed; a stop at
// any point leaves the old file or the new one, at worst with lost clusters.
DosResult<bool> DisketteDrive::replace_file(const Components& from, const Components& to) {
    return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<bool> {
        DosResult<Located> source = fat_locate(volume, from);
        if (!source.ok()) return failure<bool>(source.error);
        if (!source.value.found) return failure<bool>(DOS_FILE_NOT_FOUND);
        const FatEntry& s = source.value.entry;
        if (s.attributes & ATTR_DIRECTORY) return failure<bool>(DOS_ACCESS_DENIED);
        DosResult<Located> target = fat_locate(volume, to);
        if (!target.ok()) return failure<bool>(target.error == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : target.error);
        const Located& t = target.value;
        // Both paths name the same entry, perhaps spelled differently. Going on would put the
        // entry back into its own slot and then free the chain it still uses, so the file would
        // lose its data.
        if (t.found && t.entry.sector == s.sector && t.entry.offset == s.offset) return success(true);
        if (t.found && (t.entry.attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY))) return failure<bool>(DOS_ACCESS_DENIED);
        std::vector<DirectorySlot> slots;
        if (!volume.slots(source.value.directory, slots) || s.slot >= slots.size()) {
            return failure<bool>(DOS_GENERAL_FAILURE);
        }
        if (!volume.load_fat()) return failure<bool>(DOS_GENERAL_FAILURE);
        // A copy of the source's raw entry, so start cluster, size, time and attributes travel
        // with it and only the name is replaced. No file data is copied.
        DirectorySlot moved = slots[s.slot];
        put_name(moved.raw.data(), t.name);
        std::vector<DirectorySlot> changed;
        for (const DirectorySlot& l : long_name_slots(slots, s.slot)) changed.push_back(erased(l));
        if (!t.found && t.directory == source.value.directory) {
            changed.push_back(moved);  // renamed where it stands
            if (!write_slots(volume, changed)) return failure<bool>(DOS_ACCESS_DENIED);
            return success(true);
        }
        DirectorySlot place;
        if (t.found) {
            place.sector = t.entry.sector;
            place.offset = t.entry.offset;
        } else {
            // The slot is found, and the directory grown if need be, before any entry is changed,
            // so a full directory or disk leaves the source in place.
            DosResult<DirectorySlot> free = free_slot(volume, t.directory);
            if (!free.ok()) return failure<bool>(free.error);
            place = free.value;
        }
        moved.sector = place.sector;
        moved.offset = place.offset;
        // The erased source is listed before the moved entry, and write_slots keeps that order
        // when they lie in different sectors. When they share one, both changes go out together.
        changed.push_back(erased(slots[s.slot]));
        changed.push_back(moved);
        if (!write_slots(volume, changed)) return failure<bool>(DOS_ACCESS_DENIED);
        if (t.found) {
            // The target entry was copied before its slot was overwritten, so it still gives the
            // start of the old chain; the slot on the disk now names the source's clusters.
            volume.free_chain(t.entry.first_cluster);
            if (volume.flush_fat() == SectorStatus::FAILED) return failure<bool>(DOS_ACCESS_DENIED);
        }
        return success(true);
    });
}

// The new directory's cluster is written and taken in the FAT before the
// entry that names it: a stop in between leaves a lost cluster.
DosResult<bool> DisketteDrive::make_directory(const Components& path) {
    PackedTime now = pack_time(clock_.local_time());
    return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<bool> {
        DosResult<Located> at = fat_locate(volume, path);
        if (!at.ok()) return failure<bool>(at.error == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : at.error);
        if (at.value.found) return failure<bool>(DOS_ACCESS_DENIED);
        DosResult<DirectorySlot> slot = free_slot(volume, at.value.directory);
        if (!slot.ok()) return failure<bool>(slot.error);
        // Loaded after free_slot, which may have changed and flushed the FAT to extend the parent,
        // so the allocation below starts from the table as it is now on the disk.
        if (!volume.load_fat()) return failure<bool>(DOS_GENERAL_FAILURE);
        const uint16_t cluster = volume.allocate();
        if (cluster == 0) return failure<bool>(DOS_ACCESS_DENIED);
        const uint32_t bps = volume.bpb().bytes_per_sector;
        std::vector<uint8_t> data(bps, 0);
        for (uint32_t i = 0; i < volume.bpb().sectors_per_cluster; ++i) {
            std::fill(data.begin(), data.end(), 0);
            if (i == 0) {
                std::array<uint8_t, 32> dot = file_entry(dot_name(false), ATTR_DIRECTORY, now);
                put_le16(dot.data() + 26, cluster);
                std::array<uint8_t, 32> dot_dot = file_entry(dot_name(true), ATTR_DIRECTORY, now);
                // The parent's cluster, with 0 standing for the root. In the root this stores 0;
                // in a directory that starts at cluster 5 it stores 5. fat_directory can follow it
                // because it uses 0 for the root as well.
                put_le16(dot_dot.data() + 26, at.value.directory);
                std::memcpy(data.data(), dot.data(), 32);
                std::memcpy(data.data() + 32, dot_dot.data(), 32);
            }
            // The remaining sectors of the cluster are written as zeros, so that every slot after
            // the two dot entries reads as unused.
            if (volume.device().write_sector(volume.cluster_sector(cluster) + i, data.data()) == SectorStatus::FAILED) {
                return failure<bool>(DOS_ACCESS_DENIED);
            }
        }
        if (volume.flush_fat() == SectorStatus::FAILED) return failure<bool>(DOS_ACCESS_DENIED);
        slot.value.raw = file_entry(at.value.name, ATTR_DIRECTORY, now);
        put_le16(slot.value.raw.data() + 26, cluster);
        if (!write_slots(volume, {slot.value})) return failure<bool>(DOS_ACCESS_DENIED);
        return success(true);
    });
}

DosResult<bool> DisketteDrive::remove_directory(const Components& path) {
    return with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) -> DosResult<bool> {
        DosResult<Located> at = fat_locate(volume, path);
        if (!at.ok()) return failure<bool>(at.error == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : at.error);
        const FatEntry& e = at.value.entry;
        if (!at.value.found || !(e.attributes & ATTR_DIRECTORY)) return failure<bool>(DOS_PATH_NOT_FOUND);
        // Cluster 0 stands for the root in this code, so going on would list the root's contents
        // in place of the directory's own.
        if (e.first_cluster == 0) return failure<bool>(DOS_ACCESS_DENIED);
        std::vector<FatEntry> inside;
        if (!volume.list(e.first_cluster, inside)) return failure<bool>(DOS_GENERAL_FAILURE);
        for (const FatEntry& f : inside) {
            // Any entry other than the two dot entries means that the directory is in use. This is
            // settled before anything is written.
            if (f.name != dot_name(false) && f.name != dot_name(true)) return failure<bool>(DOS_ACCESS_DENIED);
        }
        std::vector<DirectorySlot> slots;
        if (!volume.slots(at.value.directory, slots) || e.slot >= slots.size()) {
            return failure<bool>(DOS_GENERAL_FAILURE);
        }
        if (!volume.load_fat()) return failure<bool>(DOS_GENERAL_FAILURE);
        std::vector<DirectorySlot> changed;
        for (const DirectorySlot& l : long_name_slots(slots, e.slot)) changed.push_back(erased(l));
        changed.push_back(erased(slots[e.slot]));
        if (!write_slots(volume, changed)) return failure<bool>(DOS_ACCESS_DENIED);
        volume.free_chain(e.first_cluster);
        if (volume.flush_fat() == SectorStatus::FAILED) return failure<bool>(DOS_ACCESS_DENIED);
        return success(true);
    });
}

DosResult<std::unique_ptr<DosSearch>> DisketteDrive::find(const Components& directory,
                                                          const DirectoryName& pattern, uint8_t attributes) {
    // Resolving the directory now reports a bad path at the start of the search, since next would
    // only say that there are no more files. The search then keeps the names as found on the disk.
    DosResult<Components> found = this->directory(directory);
    if (!found.ok()) return failure<std::unique_ptr<DosSearch>>(found.error);
    auto search = std::make_unique<DisketteSearch>(bios_, vectors_, drive_, std::move(found.value), pattern,
                                                   attributes);
    return success<std::unique_ptr<DosSearch>>(std::move(search));
}

DosResult<Components> DisketteDrive::directory(const Components& path) {
    Components canonical;
    // The names are gathered in canonical through the reference while the volume is open. They are
    // returned only on success, so a partly filled list is not passed on.
    DosResult<uint16_t> dir = with_volume(bios_, vectors_, drive_, [&](Fat12Volume& volume) {
        return fat_directory(volume, path, &canonical);
    });
    if (!dir.ok()) return failure<Components>(dir.error);
    return success(std::move(canonical));
}

uint16_t DisketteDrive::absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) {
    // The BIOS status goes in the high byte and the critical-error code in the low one. Here 08h
    // and 0Ch (12) make 080Ch.
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    Diskette device(bios_, vectors_, drive_);
    uint8_t status = device.mount_for_absolute();
    if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    size_t bps = device.bytes_per_sector();
    // The sector size is known only after mounting, so the check comes here, before the first
    // transfer: 3 sectors of 512 bytes need 1536. A count of 0 still has to mount and then
    // succeeds.
    if (static_cast<size_t>(count) * bps > size) return TOO_SMALL;
    for (uint16_t i = 0; i < count; ++i) {
        status = device.transfer(false, first_sector + i, buffer + i * bps);
        // The first fault ends the call, with no retry and no critical-error handler. Sectors read
        // before it are already in the caller's buffer.
        if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    }
    return 0;
}

uint16_t DisketteDrive::absolute_write(uint32_t first_sector, uint16_t count, const uint8_t* buffer,
                                       size_t size) {
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    Diskette device(bios_, vectors_, drive_);
    uint8_t status = device.mount_for_absolute();
    if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    size_t bps = device.bytes_per_sector();
    if (static_cast<size_t>(count) * bps > size) return TOO_SMALL;
    // transfer takes a writable pointer for both directions, so each sector is copied here and the
    // caller's const buffer is not handed over.
    std::vector<uint8_t> sector(bps);
    for (uint16_t i = 0; i < count; ++i) {
        std::memcpy(sector.data(), buffer + i * bps, bps);
        status = device.transfer(true, first_sector + i, sector.data());
        // Sectors written before the fault stay on the disk, and the returned code does not tell
        // how many there were.
        if (status) return static_cast<uint16_t>((status << 8) | critical_code(status));
    }
    return 0;
}

}  // namespace platform::dos
