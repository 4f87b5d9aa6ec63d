// One-drive copy on the test machine: a source read once, written to as
// many targets as the user feeds, whatever they held before.
#include <gtest/gtest.h>

#include <string>

#include "disk/formats.h"
#include "ops/context.h"
#include "ops/copy.h"
#include "tests/disk/rig.h"
#include "tests/fixtures/fat_image.h"

namespace {

namespace keys = platform::testing::keys;
using platform::floppy::Density;
using platform::floppy::Diskette;

constexpr const char* TITLE = "FLOPPY DISK ONE DRIVE COPY";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* DISK_CHANGE = "ディスク交換";
constexpr const char* ANOTHER = "他のディスクに書込？";
constexpr const char* CONTINUE = "続けますか？";
constexpr int X = 8;
constexpr int Y = 1;

struct CopyRig : rig::Rig {
    ops::Context ctx{machine};
    // The drive types are read before the row is built from them. With the defaults, all three
    // copy settings are 0; the first argument 1 copies the used tracks only.
    explicit CopyRig(int mode = 0, int format = 0, int verify = 0) {
        ctx.ui.screen.screen_init();
        rig::prepare(machine, ctx.disk);
        ui::read_drive_types(machine, ctx.drives);
        ui::setup_drive_row(ctx.drive_row, ctx.drives);
        ctx.settings.copy_mode = static_cast<int16_t>(mode);
        ctx.settings.copy_format = static_cast<int16_t>(format);
        ctx.settings.copy_verify = static_cast<int16_t>(verify);
    }
    void start() {
        keys.key_when(TITLE, keys::ENTER);
        keys.key_when(READY, keys::ENTER);
    }
    // "Disk Change" answered after the target is put in.
    void swap_to(int drive, Diskette target) {
        // The target is captured by value because the callback runs later, inside the copy. It is
        // mutable so that the diskette can be moved into the drive, which is fine for a key that
        // is used once.
        keys.key_when(DISK_CHANGE, 'Y', [this, drive, target]() mutable { insert(drive, std::move(target)); });
    }
    // Adds the last two answers and then runs the copy, so a test has to queue all its diskette
    // changes before calling this.
    int finish(int drive) {
        keys.key_when(ANOTHER, 'N');
        keys.key_when(CONTINUE, 'N');
        const int result = ops::one_drive_copy(ctx, drive);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
    // The data of the first `cylinders` cylinders, sectors in track order.
    std::vector<uint8_t> data(int drive, int cylinders) {
        std::vector<uint8_t> out;
        // Reads the diskette now in the drive, which must not be empty. After a copy that is the
        // target put in last.
        const Diskette& d = *this->drive(drive).diskette();
        // Two heads to a cylinder: 77 cylinders give 154 tracks.
        for (int t = 0; t < cylinders * 2; ++t)
            for (const auto& sector : d.track(t).sectors) out.insert(out.end(), sector.data.begin(), sector.data.end());
        return out;
    }
    int format_calls() const {
        int n = 0;
        // Counts requests to format, one for each track in these cases: 160 for 80 cylinders, 154
        // for 77.
        for (const auto& c : watch.calls) n += c.function == platform::DISK_FORMAT;
        return n;
    }
};

TEST(Copy, EveryTargetGetsTheSourceWhateverItHeld) {
    struct Case {
        const char* name;
        int drive;
        std::function<Diskette()> source;
        std::function<Diskette()> target;
        int format_calls;  // on the first target
    };
    // The targets cover the two outcomes: a layout that already fits is overwritten as it is, with
    // no format call, while a blank diskette or one with other sectors is formatted track by
    // track.
    const Case cases[] = {
        {"1.44MB onto a blank diskette", 0, [] { return rig::from_raw(rig::fat_image_with_files(1440, {}, {40000})); },
         [] { return Diskette(); }, 160},
        {"1.44MB onto a 1.44MB diskette: nothing formatted", 0,
         [] { return rig::from_raw(rig::fat_image_with_files(1440, {}, {40000})); },
         [] { return rig::from_raw(rig::fat_image_with_files(1440, {}, {3})); }, 0},
        {"JPN2HD onto a 1.2MB diskette: formatted with 8 x 1024", 1, [] { return rig::plain_diskette(77, 8, 3, 8); },
         [] { return rig::from_raw(rig::fat_image_with_files(1200)); }, 154},
        {"720KB onto a blank double-density diskette", 0,
         [] { return rig::from_raw(rig::fat_image_with_files(720, {}, {5000})); },
         [] { return Diskette(Density::DD); }, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyRig r;
        const Diskette source = c.source();
        r.insert(c.drive, source);
        // The source's own size limits the comparison. A 1.2MB target has 80 cylinders, but a
        // JPN2HD source has 77, and what lies beyond them is not part of the copy.
        const int cylinders = source.formatted_cylinders();
        // Taken before the copy runs, because the source leaves the drive when the first target
        // goes in.
        const std::vector<uint8_t> expected = r.data(c.drive, cylinders);
        r.start();
        r.swap_to(c.drive, c.target());
        // The count is checked between the two targets; at the end it would include the formatting
        // of the second one.
        r.keys.key_when(ANOTHER, 'Y', [&] { EXPECT_EQ(r.format_calls(), c.format_calls); });
        // A second target from the same store, without reading the source again.
        r.swap_to(c.drive, c.target());
        EXPECT_EQ(r.finish(c.drive), 0);
        // The drive holds the second target now, so equality shows that the store was still
        // complete after it had been written out once.
        EXPECT_EQ(r.data(c.drive, cylinders), expected);
    }
}

TEST(Copy, UsedTracksOnlyAndTheOtherDensityIsRefused) {
    CopyRig r(1);
    const auto source_bytes = rig::fat_image_with_files(1440, {}, {30000});
    r.insert(0, rig::from_raw(source_bytes));
    r.start();
    // By the time the change is asked for, the whole source has been read: six tracks, once each.
    // The counts have to be checked here, before work on a target adds to them.
    r.keys.key_when(DISK_CHANGE, 'Y', [&] {
        EXPECT_EQ(r.tm.text_at(X + 24, Y + 3, 12), "6Tracks used") << r.tm.dump();
        for (int t = 0; t < 160; ++t) EXPECT_EQ(r.watch.track_reads(t, 18), t <= 5 ? 1 : 0) << t;
        r.insert(0, rig::from_raw(rig::fat_image_with_files(720)));
    });
    // A 720KB target for a 1.44MB source; "C FD交換" detects the next at once.
    r.keys.key_when("Different!", 'C', [&] {
        // The check for the other density comes before formatting and writing, so the refused
        // 720KB diskette keeps its contents.
        EXPECT_EQ(r.format_calls(), 0) << "refused before anything was written";
        r.insert(0, Diskette());
    });
    EXPECT_EQ(r.finish(0), 0);
    // Only the used tracks carry the source; the rest is freshly formatted,
    // and the copy's files read as other tools read them.
    const std::vector<uint8_t> copy = r.data(0, 80);
    ASSERT_EQ(copy.size(), source_bytes.size());
    // The six used tracks of 9216 bytes each, 55296 in all, are equal byte for byte.
    EXPECT_TRUE(std::equal(source_bytes.begin(), source_bytes.begin() + 6 * 9216, copy.begin()));
    std::string content(30000, '\0');
    // Rebuilds the bytes the fixture is expected to have put into the file: the low byte of i *
    // 13, so byte 20 is 260 - 256 = 4.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
    EXPECT_EQ(fat_image::mtools_output(copy, "mtype", "::FILE0.DAT"), content);
}

// A 9-sector layout and an 18-sector one are the two densities of a 3.5-inch
// diskette: the copy asks before it writes one over the other.
TEST(Copy, TheOtherDensityIsRefusedForEveryLayoutOfIt) {
    struct Case {
        const char* name;
        std::function<Diskette()> source;
        std::function<Diskette()> target;
    };
    // The layouts with 9 or 18 sectors of 512 bytes have no file system, so the density has to be
    // told from the sectors. Both directions are tried.
    const Case cases[] = {
        {"512/9 onto 1.44MB", [] { return rig::plain_diskette(80, 9, 2, 0, Density::DD); },
         [] { return rig::from_raw(rig::fat_image_with_files(1440)); }},
        {"1.44MB onto 512/9", [] { return rig::from_raw(rig::fat_image_with_files(1440)); },
         [] { return rig::plain_diskette(80, 9, 2, 0, Density::DD); }},
        {"512/18 onto 720KB", [] { return rig::plain_diskette(80, 18, 2, 0); },
         [] { return rig::from_raw(rig::fat_image_with_files(720)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyRig r;
        r.insert(0, c.source());
        r.start();
        r.swap_to(0, c.target());
        // A gives the copy up with no track formatted. The next key waits until the box is gone,
        // then Esc leaves the dialog that has come back, and the result is -1.
        r.keys.key_when("Different!", 'A', [&] { EXPECT_EQ(r.format_calls(), 0); });
        r.keys.key_if([&] { return r.tm.dump().find("Different!") == std::string::npos; }, "the dialog again",
                      keys::ESC);
        EXPECT_EQ(ops::one_drive_copy(r.ctx, 0), -1);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
}

TEST(Copy, EscInTheRowsLeavesAndGivesTheScreenBack) {
    CopyRig r;
    // Placed where the dialog will draw, to see whether leaving with Esc restores the screen as it
    // was.
    r.ctx.ui.screen.put_text(X + 3, Y + 4, 0x07, "UNDER THE BOX");
    r.keys.key_when(TITLE, keys::ESC);
    EXPECT_EQ(ops::one_drive_copy(r.ctx, 0), -1);
    EXPECT_NE(r.tm.row_text(Y + 4).find("UNDER THE BOX"), std::string::npos) << r.tm.dump();
    EXPECT_EQ(r.tm.dump().find(TITLE), std::string::npos);
}

}  // namespace
