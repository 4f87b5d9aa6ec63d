/*
 * Checks how the used tracks of a diskette are spread over XMS, far memory and a temporary file,
 * and that they come back unchanged. A test builds a StoreRig for a format, sets how much of each
 * memory is free and then calls plan_store, which fills the slots kept in the shared DiskState.
 * The slot letters X, C, F and N stand for XMS, far memory, file and unused. round_trip then
 * writes and reads all slots through that plan, so the memory sizes must be set before planning.
 * The last test covers the choice of the temporary file's path.
 */
#include <gtest/gtest.h>

#include <string>

#include "disk/formats.h"
#include "disk/temp_file.h"
#include "disk/track_store.h"
#include "tests/disk/rig.h"

namespace {

struct StoreRig {
    platform::testing::TestMachine tm;
    disk::DiskState state;
    StoreRig(int kind) {
        // prepare takes the track buffer from far memory, so tests call set_far_free only after
        // the rig is built. apply_format then gives the track size that round_trip relies on.
        rig::prepare(tm.machine, state);
        disk::apply_format(state, kind);
    }
    std::string kinds() const {
        std::string s;
        for (const auto& slot : state.store.slots) s += slot.kind;
        return s;
    }
    bool temp_file_exists() const { return std::filesystem::exists(tm.drive_c() / "TEMP.ZEB"); }

    // Stores a pattern per used track, as the read loop does, then fetches
    // every slot back and compares.
    void round_trip(int n) {
        // n must not exceed the number of slots planned, as k below is a slot number and not a
        // track number.
        const size_t bytes = static_cast<size_t>(state.current_format.bytes_per_track);
        {
            // The braces end the life of the writing TempFile before the same file is opened again
            // for reading.
            disk::TempFile file(tm.dos);
            // Called even when no slot lies in the file; it must then succeed without creating
            // one, as AllInXms checks afterwards.
            ASSERT_EQ(disk::open_store_file(state, file, true), disk::StoreError::NONE);
            for (int k = 0; k < n; ++k) {
                // store_track takes its data from state.track_buffer, so the buffer is filled anew
                // for each slot.
                for (size_t i = 0; i < bytes; ++i) state.track_buffer[i] = rig::pattern_byte(k, i);
                ASSERT_EQ(disk::store_track(tm.machine, state, k, file), disk::StoreError::NONE) << k;
            }
        }
        disk::TempFile file(tm.dos);
        ASSERT_EQ(disk::open_store_file(state, file, false), disk::StoreError::NONE);
        std::vector<uint8_t> back(bytes);
        // Reading starts only when all slots are written, so a slot that overlaps another shows up
        // as a wrong pattern.
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(disk::fetch_track(tm.machine, state, k, back.data(), back.size(), file), disk::StoreError::NONE);
            for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(back[i], rig::pattern_byte(k, i)) << "slot " << k;
        }
    }
};

disk::TrackMap all_used() {
    disk::TrackMap map;
    map.fill(1);
    return map;
}

TEST(TrackStore, AllInXms) {
    StoreRig r(disk::FORMAT_1440K);
    r.tm.set_xms(true, 2000);
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    EXPECT_EQ(r.kinds(), std::string(160, 'X'));
    for (int k = 0; k < 160; ++k) EXPECT_EQ(r.state.store.slots[static_cast<size_t>(k)].offset, k * 9216u);
    // 160 * 9216 bytes are 1440 KB, and the plan asks for one KB more, so 2000 - 1441 = 559 KB
    // stay free.
    EXPECT_EQ(r.tm.xms.total_free_kb(), 2000u - (160 * 9216 / 1024 + 1));
    EXPECT_FALSE(r.state.store.temp_file_used);
    r.round_trip(160);
    EXPECT_FALSE(r.temp_file_exists());
}

TEST(TrackStore, FarMemoryThenFile) {
    StoreRig r(disk::FORMAT_1440K);
    r.tm.set_xms(false, 0);
    r.tm.set_far_free(300000);
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    // 25 tracks take 230400 of the 300000 bytes; the rest stays free and the other 135 tracks go
    // to the file.
    EXPECT_EQ(r.kinds(), std::string(25, 'C') + std::string(135, 'F'));
    // File offsets count file slots only: slot 25 is the first of them and starts at 0.
    EXPECT_EQ(r.state.store.slots[25].offset, 0u);
    EXPECT_EQ(r.state.store.slots[26].offset, 9216u);
    EXPECT_TRUE(r.state.store.temp_file_used);
    r.round_trip(160);
    EXPECT_TRUE(r.temp_file_exists());
    disk::discard_store(r.tm.machine, r.state);
    EXPECT_FALSE(r.temp_file_exists());
    EXPECT_EQ(r.tm.memory.far_heap.free_bytes(), 300000u);
}

TEST(TrackStore, SmallXmsThenMemoryThenFile) {
    StoreRig r(disk::FORMAT_720K);
    r.tm.set_xms(true, 100);
    r.tm.set_far_free(disk::MEMORY_RESERVE + 3 * 4608 + 100);
    disk::TrackMap map{};
    // Tracks 0, 5, 10 up to 145. Slots are filled without gaps, so slot 1 holds track 5 and slot
    // 30 is the first unused one.
    for (int t = 0; t < 30; ++t) map[static_cast<size_t>(t * 5)] = 1;
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, map), 30);
    // A track is 4.5 KB: 22 of them fill 99 KB, and a 23rd would need 103.5 of the 100. Far memory
    // has room for three beyond its reserve, and the file takes the last five.
    EXPECT_EQ(r.kinds().substr(0, 31), std::string(22, 'X') + "CCC" + std::string(5, 'F') + "N");
    EXPECT_EQ(r.tm.xms.total_free_kb(), 1u);  // a block of 99 KB
    EXPECT_EQ(r.state.store.slots[1].track, 5);
    r.round_trip(30);
}

// The XMS block must hold every X slot whole: 4.5 KB and 7.5 KB tracks in
// odd numbers end half way into a KB, which the block size rounds up.
TEST(TrackStore, XmsBlockHoldsItsTracksForEveryFormat) {
    struct Case {
        int kind;
        unsigned xms_kb;
        int in_xms;         // X slots; the file takes the rest
        unsigned block_kb;  // the XMS block asked for
    };
    // Worked for 1.2MB with 100 KB: tracks of 7.5 KB, 13 of them make 97.5, rounded up to a block
    // of 98. The extra KB is asked for only when it is there: 720KB takes 721 of 2000, but 720 of
    // 720.
    const Case cases[] = {
        {disk::FORMAT_720K, 4, 0, 0},  // not one track fits
        {disk::FORMAT_720K, 5, 1, 5},
        {disk::FORMAT_720K, 100, 22, 99},
        {disk::FORMAT_720K, 104, 23, 104},
        {disk::FORMAT_720K, 720, 160, 720},   // all, without the extra KB
        {disk::FORMAT_720K, 2000, 160, 721},  // all, as planned
        {disk::FORMAT_1200K, 8, 1, 8},
        {disk::FORMAT_1200K, 15, 2, 15},
        {disk::FORMAT_1200K, 100, 13, 98},
        {disk::FORMAT_1200K, 1199, 159, 1193},
        {disk::FORMAT_1200K, 2000, 160, 1201},
        {disk::FORMAT_1440K, 100, 11, 99},
        {disk::FORMAT_1440K, 1440, 160, 1440},
        {disk::FORMAT_JPN2HD, 100, 12, 96},
        {disk::FORMAT_JPN2HD, 1233, 154, 1233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.kind << ", " << c.xms_kb << " KB of XMS");
        StoreRig r(c.kind);
        r.tm.set_xms(true, c.xms_kb);
        // Without far memory, the tracks that XMS cannot hold go straight to the file.
        r.tm.set_far_free(0);
        // 154 for JPN2HD and 160 for the others; slots past n are not compared.
        const int n = r.state.current_format.last_track + 1;
        ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), n);
        EXPECT_EQ(r.kinds().substr(0, static_cast<size_t>(n)),
                  std::string(static_cast<size_t>(c.in_xms), 'X') + std::string(static_cast<size_t>(n - c.in_xms), 'F'));
        EXPECT_EQ(r.tm.xms.total_free_kb(), c.xms_kb - c.block_kb);
        r.round_trip(n);
    }
}

TEST(TrackStore, PlansWithTheLargestXmsBlock) {
    StoreRig r(disk::FORMAT_1440K);
    r.tm.xms.configure(true, 2000, 500);  // 2000 KB free in pieces of at most 500
    r.tm.set_far_free(0);
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    // The largest piece counts, not the total: 500 / 9 gives 55 tracks, although 2000 KB would
    // hold all 160.
    EXPECT_EQ(r.kinds(), std::string(55, 'X') + std::string(105, 'F'));
    r.round_trip(160);
}

TEST(TrackStore, FailedTransferIsReported) {
    StoreRig r(disk::FORMAT_1440K);
    r.tm.set_xms(true, 2000);
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    disk::TempFile file(r.tm.dos);
    r.tm.xms.set_move_fault(true);
    // The failed move must leave the slot marked as not stored; the fetch below fails for that
    // reason even though moves work again by then.
    EXPECT_EQ(disk::store_track(r.tm.machine, r.state, 0, file), disk::StoreError::XMS_MOVE);
    r.tm.xms.set_move_fault(false);
    std::vector<uint8_t> back(9216);
    // Never stored: the slot must not pass for the track.
    EXPECT_EQ(disk::fetch_track(r.tm.machine, r.state, 0, back.data(), back.size(), file),
              disk::StoreError::NOT_STORED);

    r.tm.set_xms(false, 0);
    r.tm.set_far_free(0);
    // Planning does not touch the file, so it still succeeds with a directory that does not exist.
    // The error comes first from opening, then from storing through the file that was not opened.
    r.state.temp_path = "C:\\NO\\SUCH\\DIR\\TEMP.ZEB";
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    EXPECT_EQ(disk::open_store_file(r.state, file, true), disk::StoreError::FILE_CREATE);
    EXPECT_EQ(disk::store_track(r.tm.machine, r.state, 0, file), disk::StoreError::FILE_WRITE);
}

TEST(TrackStore, ReleaseTwiceAndDiscardTheFileOfAnEarlierPlan) {
    StoreRig r(disk::FORMAT_1440K);
    r.tm.set_xms(false, 0);
    r.tm.set_far_free(300000);
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    r.round_trip(160);
    ASSERT_TRUE(r.temp_file_exists());

    // The next plan fits in XMS; the file made before must still go at the end.
    r.tm.set_xms(true, 2000);
    ASSERT_EQ(disk::plan_store(r.tm.machine, r.state, all_used()), 160);
    // Planning again has given back the far memory of the first plan.
    EXPECT_EQ(r.tm.memory.far_heap.free_bytes(), 300000u);
    disk::release_store(r.tm.machine, r.state);
    // The second release finds nothing left to free and must not change the totals.
    disk::release_store(r.tm.machine, r.state);
    EXPECT_EQ(r.tm.xms.block_count(), 0u);
    EXPECT_EQ(r.tm.xms.total_free_kb(), 2000u);
    // The current plan has no file slot, so the file can go only if the state still remembers the
    // earlier one.
    disk::discard_store(r.tm.machine, r.state);
    EXPECT_FALSE(r.temp_file_exists());
}

TEST(TempPath, EnvironmentRules) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* path;
    };
    // TMP is tried before TEMP, and a value on A: or B:, in either case of letter, is passed over.
    // The name is appended as it is, with no backslash added. A directory may have 23 characters,
    // which makes 31 with TEMP.ZEB.
    const Case cases[] = {
        {{{"TMP", "D:\\WORK\\"}}, "D:\\WORK\\TEMP.ZEB"},
        {{{"TMP", "D:\\WORK"}}, "D:\\WORKTEMP.ZEB"},
        {{}, "C:\\TEMP.ZEB"},
        {{{"TEMP", "D:\\T\\"}}, "D:\\T\\TEMP.ZEB"},
        {{{"TMP", "A:\\"}, {"TEMP", "D:\\T\\"}}, "D:\\T\\TEMP.ZEB"},  // not on the diskette
        {{{"TMP", "b:\\x\\"}}, "C:\\TEMP.ZEB"},
        {{{"TMP", "D:\\ABCDEFGH\\IJKLMNOPQRS"}}, "D:\\ABCDEFGH\\IJKLMNOPQRSTEMP.ZEB"},  // 23: fits
        {{{"TMP", "D:\\ABCDEFGH\\IJKLMNOPQRST"}}, "C:\\TEMP.ZEB"},                     // 24: too long
    };
    for (const Case& c : cases) {
        platform::testing::TestMachine tm;
        tm.dos.set_environment(c.environment);
        EXPECT_EQ(disk::make_temp_path(tm.dos), c.path);
    }
}

}  // namespace
