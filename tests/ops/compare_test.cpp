/*
 * Drives ops::one_drive_compare on the test machine with scripted keys and checks the screen, the
 * result, how often tracks are read and what is left of memory and the temporary file. A test sets
 * up its CompareRig and diskette, queues keys against the texts they wait for, and calls run last,
 * since the dialog takes those keys while it runs. Callbacks on a key look at the screen or swap
 * the diskette before the key takes effect. Compare mode 0 reads one diskette through; mode 1
 * reads the first into a store and compares the diskette put in at the swap prompt against it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "disk/formats.h"
#include "disk/track_store.h"
#include "ops/compare.h"
#include "ops/context.h"
#include "tests/ops/box_checks.h"
#include "tests/ops/ops_rig.h"
#include "ui/restart_point.h"

namespace {

namespace keys = platform::testing::keys;
using platform::floppy::Diskette;

constexpr const char* TITLE = "FLOPPY DISK ONE DRIVE COMPARE";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* CONTINUE = "続けますか？";
constexpr const char* DISK_CHANGE = "ディスク交換";
constexpr const char* ANOTHER = "他と比較？";
constexpr const char* WRONG_DISK = "FDの種類を確認";
constexpr const char* NO_DIFFERENCE = "No difference";
constexpr int X = 8;  // ui_left on 80 columns
constexpr int Y = 1;

// 80 cylinders of 2 heads make the 160 tracks the tests count, numbered cylinder * 2 + head; a
// track of 18 sectors of 512 bytes is 9216 bytes.
Diskette sound_144() { return rig::plain_diskette(80, 18, 2, 18); }

struct CompareRig : rig::OpsRig {
    CompareRig(int mode, int tracks) {
        ctx.settings.compare_mode = static_cast<int16_t>(mode);
        ctx.settings.compare_tracks = static_cast<int16_t>(tracks);
        watch_wait_box();
    }
    // The dialog as it comes up, confirmed, and "OK?" answered yes.
    void start() {
        keys.key_when(TITLE, keys::ENTER);
        keys.key_when(READY, keys::ENTER);
    }
    // Keys must be queued before this call. A key left over means its prompt never came up, so
    // that fails here with a dump. The result is 0 when the user declines to continue and -1 when
    // Esc leaves the opening dialog.
    int run() {
        const int result = ops::one_drive_compare(ctx, 0);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
    bool temp_file_exists() const { return std::filesystem::exists(tm.drive_c() / "TEMP.ZEB"); }
};

// The text put on the screen first lies under the dialog, so finding it again after the run shows
// that the screen was given back.
TEST(Compare, VerifyReadsEveryTrackThenAsksToContinue) {
    CompareRig r(0, 0);
    r.ctx.ui.screen.put_text(X + 3, Y + 4, 0x07, "UNDER THE BOX");
    r.insert(0, sound_144());
    r.start();
    r.keys.key_when(CONTINUE, 'N', [&] {
        EXPECT_EQ(r.tm.text_at(X + 2, Y + 5, 17), "Read    Track 160");
        EXPECT_EQ(r.tm.text_at(X + 19, Y + 5, 6), "(100%)");
        // At 100% the bar fills all 40 cells, checked by attribute because its colour is what
        // marks progress.
        for (int cell = 0; cell < 40; ++cell) EXPECT_EQ(r.tm.attr_at(X + 2 + cell, Y + 6), 0x90) << cell;
    });
    EXPECT_EQ(r.run(), 0);
    for (int t = 0; t < 160; ++t) EXPECT_EQ(r.watch.track_reads(t, 18), 1) << t;
    EXPECT_NE(r.tm.row_text(Y + 4).find("UNDER THE BOX"), std::string::npos) << r.tm.dump();
}

// The file system takes 33 sectors before the data (1 boot, 18 FAT, 14 root directory), and 30000
// bytes need 59 more. That makes 92 sectors, which at 18 a track reach into the sixth track:
// tracks 0 to 5 are read and the rest are not.
TEST(Compare, UsedTracksOnly) {
    CompareRig r(0, 1);
    const auto bytes = rig::fat_image_with_files(1440, {}, {30000});
    ASSERT_FALSE(bytes.empty());
    r.insert(0, rig::from_raw(bytes));
    r.start();
    r.keys.key_when(CONTINUE, 'N', [&] { EXPECT_EQ(r.tm.text_at(X + 26, Y + 3, 12), "6Tracks used"); });
    EXPECT_EQ(r.run(), 0);
    for (int t = 0; t < 160; ++t) EXPECT_EQ(r.watch.track_reads(t, 18), t <= 5 ? 1 : 0) << t;
}

// Without a DOS file system there is no telling which tracks are used, so after the notice the
// choice moves to all tracks and the whole diskette is read.
TEST(Compare, UsedTracksOnAPlainTrackImageTurnToAllAfterTheNotice) {
    CompareRig r(0, 1);
    r.insert(0, rig::plain_diskette(80, 18, 2, 0));  // 512/18, no file system
    r.start();
    r.keys.key_when("DOSﾌｫｰﾏｯﾄ以外です", ' ');
    r.keys.key_when(CONTINUE, 'N', [&] {
        EXPECT_EQ(r.tm.attr_at(X + 10, Y + 3), 0xC0) << r.tm.dump();  // "A ALL  " chosen
        EXPECT_EQ(r.tm.row_text(Y + 3).find("Tracks used"), std::string::npos) << r.tm.dump();
    });
    EXPECT_EQ(r.run(), 0);
    for (int t = 0; t < 160; ++t) EXPECT_EQ(r.watch.track_reads(t, 18), 1) << t;
}

TEST(Compare, SwappedEqualDiskettesThroughTheTemporaryFile) {
    CompareRig r(1, 0);
    r.tm.set_xms(false, 0);
    // With no XMS and room for just ten tracks of 9216 bytes above the reserve, 160 tracks cannot
    // stay in memory, which forces the store into TEMP.ZEB.
    r.tm.set_far_free(disk::MEMORY_RESERVE + 10 * 9216);
    r.insert(0, sound_144());
    r.start();
    r.keys.key_when(DISK_CHANGE, 'Y', [&] { r.insert(0, sound_144()); });
    // The file is still there at this prompt because a further diskette could be compared with the
    // same store; it must be gone once the dialog ends.
    r.keys.key_when(ANOTHER, 'N', [&] { EXPECT_TRUE(r.temp_file_exists()); });
    r.keys.key_when(CONTINUE, 'N');
    // A difference box would wait for a key the script does not hold.
    EXPECT_EQ(r.run(), 0);
    // One read for the first diskette and one for the second.
    for (int t = 0; t < 160; ++t) EXPECT_EQ(r.watch.track_reads(t, 18), 2) << t;
    EXPECT_FALSE(r.temp_file_exists());
    EXPECT_EQ(r.tm.memory.far_heap.free_bytes(), disk::MEMORY_RESERVE + 10 * 9216);
}

TEST(Compare, DifferenceOnTrackFiveThenGoOn) {
    CompareRig r(1, 0);
    r.insert(0, sound_144());
    Diskette other = sound_144();
    // Cylinder 2, head 1 is track 2 * 2 + 1 = 5. Flipping every bit makes the byte differ whatever
    // it held.
    other.track_for_change(2, 1).sectors[2].data[10] ^= 0xFF;  // track 5
    r.start();
    r.keys.key_when(DISK_CHANGE, 'Y', [&] { r.insert(0, std::move(other)); });
    r.keys.key_when("違い有り", 'C', [&] {
        EXPECT_NE(r.tm.dump().find("Track [  5]"), std::string::npos) << r.tm.dump();
        // Track 6 has been read from the first diskette alone: the compare stops at the difference
        // until the box is answered. After 'C' the count goes to 2.
        EXPECT_EQ(r.watch.track_reads(6, 18), 1);
    });
    r.keys.key_when(ANOTHER, 'N');
    r.keys.key_when(CONTINUE, 'N');
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.watch.track_reads(6, 18), 2);
    EXPECT_EQ(r.watch.track_reads(159, 18), 2);
}

// A compare that ran to its end says whether every track was the same: a
// pass is told from a compare that never ran.
TEST(Compare, SaysSoWhenNoTrackDiffered) {
    struct Case {
        const char* what;
        // Applied at the swap, when the first diskette is already in the store, so a changed byte
        // or a read fault touches the second diskette alone.
        std::function<void(Diskette&, rig::OpsRig&)> spoil;
        std::vector<std::pair<const char*, uint16_t>> answers;
        bool same;
    };
    const Case cases[] = {
        {"the same diskette", [](Diskette&, rig::OpsRig&) {}, {}, true},
        {"a changed byte, gone on past", [](Diskette& d, rig::OpsRig&) { d.track_for_change(2, 1).sectors[2].data[10] ^= 0xFF; },
         {{"違い有り", 'C'}}, false},
        {"a track that did not read, passed over",
         [](Diskette&, rig::OpsRig& r) { r.a.faults().bad_sectors.push_back({3, 1, 5}); }, {{"I/O ERROR [10h]", 'I'}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompareRig r(1, 0);
        r.insert(0, sound_144());
        Diskette other = sound_144();
        r.start();
        r.keys.key_when(DISK_CHANGE, 'Y', [&] {
            c.spoil(other, r);
            r.insert(0, std::move(other));
        });
        for (const auto& [text, key] : c.answers) r.keys.key_when(text, key);
        r.keys.key_when(ANOTHER, 'N', [&] {
            if (c.same) {
                EXPECT_EQ(r.tm.text_at(X + 32, Y + 9, 13), NO_DIFFERENCE) << r.tm.dump();
                EXPECT_EQ(r.tm.attr_at(X + 32, Y + 9), 0x0C);
                // The text is 13 cells wide, so X + 44 is its last cell; both ends are checked for
                // the colour.
                EXPECT_EQ(r.tm.attr_at(X + 44, Y + 9), 0x0C);
            } else {
                EXPECT_EQ(r.tm.dump().find(NO_DIFFERENCE), std::string::npos) << r.tm.dump();
            }
        });
        r.keys.key_when(CONTINUE, 'N');
        EXPECT_EQ(r.run(), 0);
    }
}

// "Different!" after a compare: the lines of that compare, its "No
// difference" too, are gone from the rows the box takes; "C FD交換" then
// compares the diskette put in instead.
TEST(Compare, TheDifferentBoxShowsNothingOfTheCompareBefore) {
    CompareRig r(1, 0);
    r.insert(0, sound_144());
    r.start();
    r.keys.key_when(DISK_CHANGE, 'Y', [&] { r.insert(0, sound_144()); });
    r.keys.key_when(ANOTHER, 'Y', [&] {
        EXPECT_NE(r.tm.row_text(Y + 7).find("Compare Track 160(100%)"), std::string::npos) << r.tm.dump();
        EXPECT_EQ(r.tm.text_at(X + 32, Y + 9, 13), NO_DIFFERENCE) << r.tm.dump();
    });
    r.keys.key_when(DISK_CHANGE, 'Y', [&] { r.insert(0, rig::plain_diskette(80, 15, 2, 15)); });  // 1.2MB
    r.keys.key_when(WRONG_DISK, 'C', [&] {
        const boxes::Rect box{X + 2, Y + 7, X + 22, Y + 10};
        boxes::expect_frame(r.tm, box, 0x0A);
        boxes::expect_cleared(r.tm, {X + 1, Y + 7, X + 56, Y + 9}, {box});
        // The matching diskette goes in before 'C' is acted on, so the compare that follows finds
        // the right format.
        r.insert(0, sound_144());
    });
    r.keys.key_when(ANOTHER, 'N', [&] { EXPECT_EQ(r.tm.text_at(X + 32, Y + 9, 13), NO_DIFFERENCE) << r.tm.dump(); });
    r.keys.key_when(CONTINUE, 'N');
    EXPECT_EQ(r.run(), 0);
    // One read of the first diskette and one of each matching diskette after it: the second
    // compare uses the store again without reading the first diskette anew.
    EXPECT_EQ(r.watch.track_reads(159, 18), 3);
}

TEST(Compare, BadSectorAnswers) {
    struct Case {
        uint16_t answer;
        int result;
        // Track 7 holds the fault. Its count tells a retry from a single attempt, and the count of
        // track 8 tells whether the loop went on.
        int reads_of_7;
        int reads_of_8;
    };
    const Case cases[] = {
        {'R', 0, 2, 1},   // retried after the fault is gone
        {'A', -1, 1, 0},  // the dialog starts over; Esc leaves it
        {'I', 0, 1, 1},   // passed over, the next track follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.answer));
        CompareRig r(0, 0);
        r.insert(0, sound_144());
        r.a.faults().bad_sectors.push_back({3, 1, 5});  // track 7
        r.start();
        r.keys.key_when("I/O ERROR [10h]", c.answer, [&] {
            EXPECT_NE(r.tm.dump().find("CRC error"), std::string::npos) << r.tm.dump();
            // The count is still zero while the error box asks, and must have risen by the end of
            // the run whichever answer was given.
            EXPECT_EQ(r.wait_box_calls, 0);
            // Cleared before the answer is acted on, so the second read made for 'R' succeeds.
            r.a.faults().bad_sectors.clear();
        });
        if (c.answer == 'A') r.keys.key_when(TITLE, keys::ESC);
        else r.keys.key_when(CONTINUE, 'N');
        EXPECT_EQ(r.run(), c.result);
        EXPECT_GT(r.wait_box_calls, 0);
        EXPECT_EQ(r.watch.track_reads(7, 18), c.reads_of_7);
        EXPECT_EQ(r.watch.track_reads(8, 18), c.reads_of_8);
    }
}

// Each case leaves one kind of store and makes it fail: XMS whose moves fault, or a temporary file
// in a directory that does not exist, with neither XMS nor far memory to use instead.
TEST(Compare, FailedStoreStopsAndStartsOver) {
    struct Case {
        const char* message;
        bool xms;
        const char* temp_path;
    };
    const Case cases[] = {
        {"XMS転送エラー", true, "C:\\TEMP.ZEB"},
        {"TEMP.ZEB作成エラー", false, "C:\\NO\\SUCH\\TEMP.ZEB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CompareRig r(1, 0);
        r.tm.set_xms(c.xms, c.xms ? 2000 : 0);
        r.tm.xms.set_move_fault(c.xms);
        if (!c.xms) r.tm.set_far_free(0);
        r.ctx.disk.temp_path = c.temp_path;
        r.insert(0, sound_144());
        r.start();
        r.keys.key_when(c.message, keys::ENTER);
        // Nothing is compared from the store: the dialog comes back.
        r.keys.key_when(TITLE, keys::ESC);
        EXPECT_EQ(r.run(), -1);
        // The XMS block must be freed on the failure path too, or it would stay taken after the
        // dialog is left.
        EXPECT_EQ(r.tm.xms.block_count(), 0u);
    }
}

TEST(Compare, CriticalAbortStartsOverAndLeaksNothing) {
    CompareRig r(0, 0);
    r.tm.set_xms(false, 0);
    const size_t far_free = disk::MEMORY_RESERVE + 10 * 9216;
    r.tm.set_far_free(far_free);
    r.insert(0, sound_144());
    bool thrown = false;
    // Throws from inside a disk read, in the middle of the loop at cylinder 25. The flag limits it
    // to one throw and lets the Esc below wait until the abort has happened.
    r.watch.before = [&](const platform::DiskRequest& request) {
        if (!thrown && request.function == platform::DISK_READ && request.cylinder == 25) {
            thrown = true;
            throw ui::CriticalAbort{};
        }
    };
    r.start();
    // The dialog drawn afresh, without the read loop's lines.
    r.keys.key_if([&] { return thrown && r.tm.dump().find("Read    Track") == std::string::npos; },
                  "the dialog again", keys::ESC);
    EXPECT_EQ(r.run(), -1);
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(r.temp_file_exists());
    // The exception skips the rest of the read loop, so whatever far memory was taken has to be
    // released during unwinding or by the code that catches it.
    EXPECT_EQ(r.tm.memory.far_heap.free_bytes(), far_free);
}

}  // namespace
