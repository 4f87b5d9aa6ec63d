#include <gtest/gtest.h>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_store.h"
#include "ops/context.h"
#include "ops/track_loops.h"
#include "tests/disk/rig.h"

namespace {

using platform::floppy::Density;
using platform::floppy::Diskette;

// A 1.44 MB source read into the store, ready for the write loop.
struct WriteRig : rig::Rig {
    ops::Context ctx{machine};
    disk::TrackMap map{};
    Diskette source = rig::plain_diskette(80, 18, 2, 18);
    WriteRig() {
        ctx.ui.screen.screen_init();
        rig::prepare(machine, ctx.disk);
        tm.set_xms(false, 0);
        tm.set_far_free(disk::MEMORY_RESERVE + 20 * 9216);  // most tracks in the file
        insert(0, source);
        EXPECT_EQ(disk::detect_and_apply_format(ctx.ui, ctx.disk, 0), disk::FORMAT_1440K);
        map.fill(1);
        EXPECT_EQ(disk::plan_store(machine, ctx.disk, map), 160);
        EXPECT_EQ(ops::read_tracks_into_store(ctx, 10, 6, 0, map), 160);
    }
    ~WriteRig() { disk::discard_store(machine, ctx.disk); }
};

// Ignore at a read error keeps what can be read of that track: the read
// stops at the bad sector, the sectors after it are read one by one.
TEST(ReadLoop, AnIgnoredReadErrorStoresTheRestOfThatTrack) {
    rig::Rig r;
    ops::Context ctx{r.machine};
    ctx.ui.screen.screen_init();
    rig::prepare(r.machine, ctx.disk);
    const Diskette source = rig::plain_diskette(80, 18, 2, 18);
    r.insert(0, source);
    ASSERT_EQ(disk::detect_and_apply_format(ctx.ui, ctx.disk, 0), disk::FORMAT_1440K);
    disk::TrackMap map{};
    map.fill(1);
    ASSERT_EQ(disk::plan_store(r.machine, ctx.disk, map), 160);
    r.a.faults().bad_sectors.push_back({3, 1, 5});  // track 7, sector 5
    r.keys.key_when("I/O ERROR [10h]", 'I');
    EXPECT_EQ(ops::read_tracks_into_store(ctx, 10, 6, 0, map), 160);
    r.a.faults().bad_sectors.clear();
    r.insert(0, Diskette(Density::HD));
    EXPECT_EQ(disk::disk_changed(r.machine, 0), platform::DISK_CHANGED);
    EXPECT_EQ(ops::write_tracks_from_store(ctx, 10, 8, 0, 0, 0, map), 0);
    EXPECT_TRUE(r.keys.empty());
    for (int t = 6; t <= 8; ++t) {
        const auto& want = source.track(t).sectors;
        const auto& got = r.a.diskette()->track(t).sectors;
        ASSERT_EQ(got.size(), want.size()) << t;
        for (size_t s = 0; s < want.size(); ++s) EXPECT_EQ(got[s].data, want[s].data) << t << "/" << s;
    }
    disk::discard_store(r.machine, ctx.disk);
}

TEST(WriteLoop, BlankTargetIsFormattedAsTheWritesFail) {
    WriteRig r;
    r.insert(0, Diskette(Density::HD));
    EXPECT_EQ(ops::write_tracks_from_store(r.ctx, 10, 8, 0, 0, 0, r.map), 0);
    EXPECT_TRUE(r.keys.empty());
    const Diskette& target = *r.a.diskette();
    for (int t = 0; t < 160; ++t) {
        const auto& want = r.source.track(t).sectors;
        const auto& got = target.track(t).sectors;
        ASSERT_EQ(got.size(), want.size()) << t;
        for (size_t s = 0; s < want.size(); ++s) ASSERT_EQ(got[s].data, want[s].data) << t << "/" << s;
    }
}

TEST(WriteLoop, TrackZeroUnreadableAfterFormatAsksForAnotherDiskette) {
    WriteRig r;
    r.insert(0, Diskette(Density::DD));  // an HD layout does not read back from DD media
    EXPECT_EQ(disk::disk_changed(r.machine, 0), platform::DISK_CHANGED);  // as copy waits for it
    r.keys.key_when("Different!", 'A');
    EXPECT_EQ(ops::write_tracks_from_store(r.ctx, 10, 8, 0, 1, 0, r.map), -1);
    EXPECT_TRUE(r.keys.empty());
}

TEST(WriteLoop, EscThenAbortStopsTheLoop) {
    WriteRig r;
    r.insert(0, Diskette(Density::HD));
    EXPECT_EQ(disk::disk_changed(r.machine, 0), platform::DISK_CHANGED);
    r.keys.key_when("", platform::testing::keys::ESC);
    r.keys.key_when("ESCAPE", 'A');
    EXPECT_EQ(ops::write_tracks_from_store(r.ctx, 10, 8, 0, 1, 1, r.map), -1);
    EXPECT_TRUE(r.keys.empty());
    EXPECT_EQ(r.watch.track_reads(0, 18), 1);  // only the source read: nothing written
}

}  // namespace
