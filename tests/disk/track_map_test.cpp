/*
 * Builds raw diskette images, has disk::detect_and_apply_format and disk::build_track_map work on
 * them, and compares the marked tracks with lists worked out by hand. dos_image plants entries in
 * the FAT, MapRig::map_of runs detection before mapping because the map takes the detected kind,
 * and marked turns the result into an ascending list. The last test holds the cases where the
 * whole map gets marked.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "disk/formats.h"
#include "disk/track_map.h"
#include "tests/disk/rig.h"

namespace {

using platform::floppy::Density;

// A raw image of kind's geometry whose boot sector carries kind's layout,
// with the given clusters marked in use in the first FAT.
std::vector<uint8_t> dos_image(int kind, std::initializer_list<int> clusters) {
    const disk::FormatInfo* info = disk::format_info(kind);
    const disk::FatLayout* layout = disk::fat_layout(kind);
    std::vector<uint8_t> bytes(static_cast<size_t>(info->bytes_per_track()) * (info->last_track() + 1), 0);
    std::memcpy(bytes.data() + disk::BPB_FIRST, layout->bpb.data(), disk::BPB_SIZE);
    bytes[24] = static_cast<uint8_t>(info->sectors_per_track);
    uint8_t* fat = bytes.data() + info->sector_size;
    for (int c : clusters) {
        // FAT12 packs two 12-bit entries into three bytes, so a pair starts at c / 2 * 3. The |=
        // keeps the neighbour's half of the shared middle byte. Cluster 7 gives o = 9: the high
        // half of byte 10 and all of byte 11 are set, which reads as FFFh, end of chain.
        const size_t o = static_cast<size_t>(c / 2) * 3;
        if (c % 2 == 0) {
            fat[o] = 0xFF;
            fat[o + 1] |= 0x0F;
        } else {
            fat[o + 1] |= 0xF0;
            fat[o + 2] = 0xFF;
        }
    }
    return bytes;
}

std::vector<int> marked(const disk::TrackMap& map) {
    std::vector<int> tracks;
    for (int t = 0; t < disk::MAX_TRACKS; ++t)
        if (map[static_cast<size_t>(t)]) tracks.push_back(t);
    return tracks;
}

std::vector<int> all_tracks() {
    std::vector<int> tracks(disk::MAX_TRACKS);
    for (int t = 0; t < disk::MAX_TRACKS; ++t) tracks[static_cast<size_t>(t)] = t;
    return tracks;
}

struct MapRig : rig::Rig {
    ui::Ui ui{machine};
    disk::DiskState state;
    MapRig() {
        ui.screen.screen_init();
        rig::prepare(machine, state);
    }
    // Detects the diskette in drive d and builds its map.
    std::vector<int> map_of(int d) {
        const int kind = disk::detect_and_apply_format(ui, state, d);
        EXPECT_GE(kind, disk::FORMAT_720K);
        disk::TrackMap map{};
        disk::build_track_map(machine, state, d, kind, map);
        return marked(map);
    }
};

TEST(BuildTrackMap, ClustersInUseMarkTheirTracks) {
    struct Case {
        int kind;
        int drive;
        std::initializer_list<int> clusters;
        std::vector<int> tracks;
    };
    // Boot sector, FATs and root directory reach into track 1, so 0 and 1 are marked even with no
    // cluster in use. On 1.44MB, data starts at sector 33 with 18 sectors a track: cluster 2848 is
    // sector 33 + 2846 = 2879, on track 159.
    const Case cases[] = {
        {disk::FORMAT_1440K, 0, {}, {0, 1}},
        {disk::FORMAT_1440K, 0, {2}, {0, 1}},
        {disk::FORMAT_1440K, 0, {2848}, {0, 1, 159}},
        {disk::FORMAT_720K, 0, {8}, {0, 1, 2, 3}},  // a cluster across two tracks
        {disk::FORMAT_JPN2HD, 1, {7}, {0, 1, 2}},
        {disk::FORMAT_JPN2HD, 1, {1222}, {0, 1, 153}},
        {disk::FORMAT_1200K, 1, {2372}, {0, 1, 159}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        MapRig r;
        r.insert(c.drive, rig::from_raw(dos_image(c.kind, c.clusters)));
        EXPECT_EQ(r.map_of(c.drive), c.tracks);
    }
}

TEST(BuildTrackMap, FilesWrittenByMtools) {
    MapRig r;
    const auto bytes = rig::fat_image_with_files(1440, {}, {30000});
    ASSERT_FALSE(bytes.empty());
    r.insert(0, rig::from_raw(bytes));
    // 59 clusters from logical sector 33 on: sectors 33..91.
    EXPECT_EQ(r.map_of(0), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(BuildTrackMap, EveryTrackWhenTheFatCannotBeTrusted) {
    {
        SCOPED_TRACE("boot sector laid out by another tool");
        MapRig r;
        // 512 root entries instead of the usual 224 move the start of the data area, so clusters
        // no longer fall where the standard layout puts them.
        const auto bytes = rig::fat_image_with_files(1440, "-r 512");
        ASSERT_FALSE(bytes.empty());
        r.insert(0, rig::from_raw(bytes));
        EXPECT_EQ(r.map_of(0), all_tracks());
    }
    {
        SCOPED_TRACE("FAT unreadable");
        MapRig r;
        r.insert(0, rig::from_raw(dos_image(disk::FORMAT_1440K, {})));
        r.a.faults().bad_sectors.push_back({0, 0, 3});
        EXPECT_EQ(r.map_of(0), all_tracks());
    }
    {
        SCOPED_TRACE("no file system");
        MapRig r;
        // No diskette is inserted here; the empty call list below shows that the answer needs no
        // disk access.
        disk::TrackMap map{};
        disk::build_track_map(r.machine, r.state, 0, disk::FORMAT_512_9, map);
        EXPECT_EQ(marked(map), all_tracks());
        EXPECT_TRUE(r.watch.calls.empty());
    }
}

}  // namespace
