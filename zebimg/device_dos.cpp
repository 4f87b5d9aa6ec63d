/*
 * Reads the tracks that hold a diskette's DOS structures, without its file contents as such.
 * TrackCache poses as the sector device of the FAT12 reader, so listing directories fills the
 * output diskette as a side effect. A stop code ends further reading, and the caller gets what was
 * read until then.
 */
#include "zebimg/device_dos.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/fat12.h"

namespace zebimg {

namespace {

using platform::dos::SectorStatus;

// Logical sectors from whole tracks, each track read once, when first needed.
class TrackCache final : public platform::dos::SectorDevice {
public:
    TrackCache(HeadlessMachine& machine, int tries, DosTracks& out) : machine_(machine), tries_(tries), out_(out) {
        loaded_.assign(static_cast<size_t>(machine.format().last_track + 1), false);
    }

    SectorStatus read_sector(uint32_t sector, uint8_t* buffer) override {
        const disk::CurrentFormat& f = machine_.format();
        // With 18 sectors per track, sector 40 is on track 2 at index 4.
        const uint32_t track = sector / static_cast<uint32_t>(f.sectors_per_track);
        if (out_.stop != 0 || track >= loaded_.size()) return SectorStatus::FAILED;
        if (!loaded_[track]) {
            TrackRead read = read_device_track(machine_, static_cast<int>(track), tries_);
            if (read.stop != 0) {
                // Stays set, so later calls fail at the test above without touching the drive.
                out_.stop = read.stop;
                return SectorStatus::FAILED;
            }
            out_.faults.insert(out_.faults.end(), read.faults.begin(), read.faults.end());
            out_.diskette.set_track(static_cast<int>(track / 2), static_cast<int>(track % 2), std::move(read.track));
            loaded_[track] = true;
        }
        const auto& s = out_.diskette.track(static_cast<int>(track)).sectors[sector % f.sectors_per_track];
        // The bytes are copied even if the sector is marked bad, and the status then says FAILED.
        // The buffer must have room for a whole sector.
        std::memcpy(buffer, s.data.data(), s.data.size());
        return s.error == platform::floppy::SectorError::NONE ? SectorStatus::DONE : SectorStatus::FAILED;
    }

    SectorStatus write_sector(uint32_t, const uint8_t*) override { return SectorStatus::FAILED; }

private:
    HeadlessMachine& machine_;
    int tries_;
    DosTracks& out_;
    std::vector<bool> loaded_;
};

bool dot_entry(const platform::dos::FatEntry& e) {
    return e.name == platform::dos::dot_name(false) || e.name == platform::dos::dot_name(true);
}

// Every subdirectory below `cluster`, each once.
void walk(platform::dos::Fat12Volume& volume, uint16_t cluster, std::vector<bool>& seen) {
    std::vector<platform::dos::FatEntry> entries;
    if (!volume.list(cluster, entries)) return;
    for (const auto& e : entries) {
        const bool directory = (e.attributes & platform::ATTR_DIRECTORY) && !(e.attributes & platform::ATTR_VOLUME);
        // Data clusters start at 2, and a number past the end would index outside `seen`. The
        // `seen` test also ends loops in a damaged directory tree, which would otherwise recurse
        // forever.
        if (!directory || dot_entry(e) || e.first_cluster < 2 || e.first_cluster >= seen.size() ||
            seen[e.first_cluster])
            continue;
        seen[e.first_cluster] = true;
        walk(volume, e.first_cluster, seen);
    }
}

}  // namespace

DosTracks read_dos_tracks(HeadlessMachine& machine, int tries) {
    const disk::CurrentFormat& f = machine.format();
    DosTracks out;
    out.diskette = platform::floppy::Diskette(f.sectors_per_track == 9 ? platform::floppy::Density::DD
                                                                       : platform::floppy::Density::HD);
    TrackCache cache(machine, tries, out);
    std::vector<uint8_t> boot(static_cast<size_t>(f.sector_size));
    // Track 0 is in the result even when this or the next test returns early.
    if (cache.read_sector(0, boot.data()) != SectorStatus::DONE) return out;
    const std::optional<platform::dos::Bpb> bpb = platform::dos::parse_bpb(boot.data(), boot.size());
    if (!bpb || bpb->bytes_per_sector != f.sector_size) return out;
    // Boot sector, FATs and root directory lie before the first cluster.
    const uint32_t spt = static_cast<uint32_t>(f.sectors_per_track);
    const uint32_t end = std::min<uint32_t>(bpb->first_data, static_cast<uint32_t>(f.last_track + 1) * spt);
    std::vector<uint8_t> sector(boot.size());
    // Track 0 is already loaded, and one sector per track is enough to fetch it whole. With 18
    // sectors per track and first_data 33, only sector 18 is asked for. Bad sectors are recorded
    // in out.faults, so the status can be ignored.
    for (uint32_t first = spt; first < end && out.stop == 0; first += spt) (void)cache.read_sector(first, sector.data());
    platform::dos::Fat12Volume volume(cache, *bpb);
    // Two extra places because cluster numbers start at 2: 2847 clusters need indexes up to 2848.
    std::vector<bool> seen(bpb->cluster_count + 2, false);
    walk(volume, 0, seen);
    return out;
}

}  // namespace zebimg
