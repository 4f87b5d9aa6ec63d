// The format dialog on the test machine: what it writes is checked with the
// FAT tools, as any other system would read the diskette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "types/format_table.h"
#include "disk/formats.h"
#include "ops/context.h"
#include "ops/format.h"
#include "ops/logical_format.h"
#include "platform/floppy/raw_image.h"
#include "tests/ops/ops_rig.h"
#include "tests/fixtures/fat_image.h"
#include "ui/critical_error.h"

namespace {

namespace keys = platform::testing::keys;
using platform::floppy::Density;
using platform::floppy::Diskette;

constexpr const char* TITLE = "FLOPPY DISK FORMAT";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* CONTINUE = "続けますか？";
constexpr int X = 8;  // ui_left on 80 columns

constexpr int METHOD_LOGICAL = 0;
constexpr int METHOD_PHYSICAL = 1;
constexpr int TYPE_1440K = 0;
constexpr int TYPE_1200K = 1;
constexpr int TYPE_720K = 2;
constexpr int TYPE_JPN2HD = 3;
constexpr int VERIFY_ON = 0;
constexpr int VERIFY_OFF = 1;

// A rig whose dialog starts from the given method, type and verify settings. The tests first queue
// keys, each waiting for a text on the screen, and then call format_disk, which takes them in that
// order.
struct FormatRig : rig::OpsRig {
    FormatRig(int method, int type, int verify) {
        ctx.settings.format_method = static_cast<int16_t>(method);
        ctx.settings.format_type = static_cast<int16_t>(type);
        ctx.settings.format_verify = static_cast<int16_t>(verify);
        // With this setting at 0 the 1.44MB drive refuses 1.2MB, as
        // TheDriveAndTypeFieldsFollowTheDrives shows, so the other tests start with it on.
        ctx.settings.three_mode_drive = 1;
        // The volume serial is made from the clock, so a fixed time gives the boot sector bytes
        // that can be compared as constants.
        tm.clock.set_local_time({1999, 12, 31, 23, 59, 30});
    }
    // Down through the fields to the volume label, `right` steps on the
    // type field (leaving the drive field presets the drive's own type),
    // the label typed and Enter.
    void fill_in(const std::string& label, int right = 0) {
        // Two steps lead from the drive field past the method to the type, and the two after the
        // type lead past Verify to the label. The Enter that closes the dialog comes from
        // confirm().
        keys.key_when(TITLE, keys::DOWN);
        keys.key_when(TITLE, keys::DOWN);
        for (int i = 0; i < right; ++i) keys.key_when(TITLE, keys::RIGHT);
        keys.key_when(TITLE, keys::DOWN);
        keys.key_when(TITLE, keys::DOWN);
        // The cast keeps a label byte above 0x7F from being sign-extended into a different key
        // code where char is signed.
        for (char c : label) keys.key_when(TITLE, static_cast<uint8_t>(c));
    }
    // The dialog confirmed with Enter and "OK?" answered yes.
    void confirm() {
        // Works from whichever field has the keyboard, so a test that needs no label can call it
        // without fill_in.
        keys.key_when(TITLE, keys::ENTER);
        keys.key_when(READY, keys::ENTER);
    }
    // At the end "CONTINUE" answered no (after the look at the screen).
    int finish(int drive, std::function<void()> at_continue = {}) {
        keys.key_when(CONTINUE, 'N', std::move(at_continue));
        const int result = ops::format_disk(ctx, drive);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
    // The sectors of the diskette as one flat image. When saving fails the test is marked failed
    // and the result is empty, so callers that index into it check for that first.
    std::vector<uint8_t> raw(int drive) {
        // The parameter hides the rig's drive() function, so the call needs this->.
        auto bytes = platform::floppy::save_raw(*this->drive(drive).diskette());
        EXPECT_TRUE(bytes.ok()) << bytes.error;
        return bytes.ok() ? *bytes.value : std::vector<uint8_t>{};
    }
};

// True when fsck.fat finds nothing to repair. With -n it only reports and changes nothing, and its
// exit code is 0 only for a file system without errors.
bool fsck_clean(const std::vector<uint8_t>& image) {
    fat_image::ScratchDirectory dir;
    const auto file = dir.path() / "formatted.img";
    fat_image::write_file(file, std::string(image.begin(), image.end()));
    return fat_image::run("fsck.fat -n " + fat_image::quoted(file)) == 0;
}

TEST(Format, PhysicalFormatsABlankDisketteIntoADosDiskette) {
    struct Case {
        const char* name;
        int type;
        int drive;
        Density density;
        int tracks;
        int bar_cells;
    };
    for (const Case& c : {Case{"1.44MB", TYPE_1440K, 0, Density::HD, 160, 40},
                          Case{"1.2MB", TYPE_1200K, 1, Density::HD, 160, 40},
                          Case{"720KB", TYPE_720K, 0, Density::DD, 160, 40}}) {
        SCOPED_TRACE(c.name);
        FormatRig r(METHOD_PHYSICAL, c.type, VERIFY_ON);
        r.insert(c.drive, Diskette(c.density));
        // Leaving the drive field has already chosen 1.44MB on A: and 1.2MB on B:, so those cases
        // need no step. 720KB is type 2, two steps right of type 0.
        r.fill_in("my disk", c.type == TYPE_720K ? 2 : 0);
        r.confirm();
        // The look happens while CONTINUE is still on the screen. The status line then names the
        // logical pass, which shows that the physical method goes on to write the file system too.
        EXPECT_EQ(r.finish(c.drive, [&] {
            EXPECT_EQ(r.tm.text_at(X + 2, 8, 17), "Logical Formating") << r.tm.dump();
        }), 0);
        const std::vector<uint8_t> image = r.raw(c.drive);
        // Stops here on an empty image, because the serial checks below read it by index.
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(fsck_clean(image));
        // The label was typed in small letters and must arrive in capitals. mlabel and mdir both
        // have to report it.
        EXPECT_NE(fat_image::mtools_output(image, "mlabel -s").find("MY DISK"), std::string::npos)
            << fat_image::mtools_output(image, "mlabel -s");
        EXPECT_NE(fat_image::mtools_output(image, "mdir").find("MY DISK"), std::string::npos);
        // The serial of 31 December 1999, 23:59.
        EXPECT_EQ(image[0x27], 0x7D);
        // Offsets 0x27 to 0x2A are the four bytes of the volume serial in a FAT12 boot sector.
        EXPECT_EQ(image[0x28], 0x17);
        EXPECT_EQ(image[0x29], 0x9F);
        EXPECT_EQ(image[0x2A], 0x13);
    }
}

TEST(Format, Jpn2hdTakesNoLabelAndGetsItsOwnBootSector) {
    FormatRig r(METHOD_PHYSICAL, TYPE_JPN2HD, VERIFY_OFF);
    r.insert(1, Diskette());
    // B: is a 1.2MB drive: leaving the drive field presets 1.2MB; two steps
    // right is JPN2HD; the volume field beeps and gives Verify back.
    r.keys.key_when(TITLE, keys::DOWN);
    r.keys.key_when(TITLE, keys::DOWN);
    r.keys.key_when(TITLE, keys::RIGHT);
    r.keys.key_when(TITLE, keys::RIGHT);
    r.keys.key_when(TITLE, keys::DOWN);
    // The tones are dropped just before this key is given, so the two counted at the next key
    // belong to this step into the volume field alone.
    r.keys.key_when(TITLE, keys::DOWN, [&] { r.tm.speaker.tones.clear(); });
    r.keys.key_when(TITLE, keys::ENTER, [&] {
        EXPECT_EQ(r.tm.speaker.tones.size(), 2u);  // the refused volume field
        EXPECT_EQ(r.tm.attr_at(X + 2, 5), ui::ATTR_EDIT_LABEL) << "Verify has the keyboard again";
    });
    // The keys are queued by hand here instead of through confirm(), because the Enter before this
    // one carries the check of the refused field.
    r.keys.key_when(READY, keys::ENTER);
    r.keys.key_when(CONTINUE, 'N');
    EXPECT_EQ(ops::format_disk(r.ctx, 1), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();

    const Diskette& d = *r.b.diskette();
    // Checked before any sector is touched: 77 cylinders of 2 heads with 8 sectors of 1024 bytes
    // make the 1232KB of this format.
    ASSERT_EQ(d.formatted_cylinders(), 77);
    const auto& boot = d.track(0, 0).sectors.at(0).data;
    ASSERT_EQ(boot.size(), 1024u);
    const ops::Jpn2hdBootHead head = ops::jpn2hd_boot_head();
    EXPECT_TRUE(std::equal(head.begin(), head.end(), boot.begin()));
    // Only the first 32 bytes carry anything; the rest of the 1024-byte boot sector must be zero.
    EXPECT_TRUE(std::all_of(boot.begin() + 32, boot.end(), [](uint8_t b) { return b == 0; }));
    // Sector numbers count from 1. The boot sector is 1 and each FAT takes two sectors, so the
    // copies start at 2 and 4, which are indexes 1 and 3.
    for (int r_ : {2, 4}) {
        const auto& fat = d.track(0, 0).sectors.at(static_cast<size_t>(r_ - 1)).data;
        // A FAT opens with the media byte 0xFE, then 0xFF twice, which fills the two reserved
        // 12-bit entries. Both copies must have it.
        EXPECT_EQ(fat[0], 0xFE);
        EXPECT_EQ(fat[1], 0xFF);
        EXPECT_EQ(fat[2], 0xFF);
    }
    // Other tools read the new file system, and our detection knows it.
    const auto raw = platform::floppy::save_raw(d);
    ASSERT_TRUE(raw.ok()) << raw.error;
    EXPECT_NE(fat_image::mtools_output(*raw.value, "mdir").find("No files"), std::string::npos)
        << fat_image::mtools_output(*raw.value, "mdir");
    EXPECT_EQ(disk::detect_format(r.ctx.ui, r.ctx.disk, 1), disk::FORMAT_JPN2HD);
    // The DOS layer reads it too: an empty root.
    platform::FindData dta;
    // File not found is the wanted answer: the directory was read and held no entry. A diskette
    // DOS could not read would give a different error.
    EXPECT_EQ(r.tm.dos.find_first("B:\\*.*", 0, dta).error, platform::DOS_FILE_NOT_FOUND);
}

TEST(Format, LogicalMethodRewritesOnlyTheFileSystemOfAFormattedDiskette) {
    FormatRig r(METHOD_LOGICAL, TYPE_1440K, VERIFY_ON);
    // On 1.44MB the boot sector, two FATs of 9 sectors and 14 root sectors take 1 + 18 + 14 = 33
    // sectors. The 30000-byte file needs 59 more, so the sectors 33 to 39 compared at the end hold
    // file data.
    const auto with_files = rig::fat_image_with_files(1440, {}, {30000, 500});
    ASSERT_FALSE(with_files.empty());
    r.insert(0, rig::from_raw(with_files));
    r.fill_in("data");
    r.confirm();
    EXPECT_EQ(r.finish(0), 0);
    const std::vector<uint8_t> image = r.raw(0);
    EXPECT_TRUE(fsck_clean(image));
    const std::string listing = fat_image::mtools_output(image, "mdir");
    // The old name must be gone from the new root, while the bytes of the file stay behind in the
    // data area.
    EXPECT_EQ(listing.find("FILE0"), std::string::npos) << listing;
    EXPECT_NE(fat_image::mtools_output(image, "mlabel -s").find("DATA"), std::string::npos);
    // The data area was not touched: the old file's bytes are still there.
    EXPECT_TRUE(std::equal(with_files.begin() + 33 * 512, with_files.begin() + 40 * 512, image.begin() + 33 * 512));
}

TEST(Format, LogicalMethodOnAnUnformattedDisketteAsksForTheRightOne) {
    FormatRig r(METHOD_LOGICAL, TYPE_1440K, VERIFY_ON);
    r.insert(0, Diskette());
    r.confirm();
    // The good diskette goes in while the box is still up and before 'C' is given, so the retry
    // finds a 1.44MB format and the logical pass can run.
    r.keys.key_when("Different!", 'C', [&] { r.insert(0, rig::from_raw(rig::fat_image_with_files(1440))); });
    EXPECT_EQ(r.finish(0), 0);
    const auto image = r.raw(0);
    EXPECT_TRUE(fsck_clean(image));
}

TEST(Format, AMediumThatCannotHoldTheFormatIsCaughtAtTrackZero) {
    // A 1.44MB layout on double-density media formats but does not read back.
    FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_ON);
    r.insert(0, Diskette(Density::DD));
    r.keys.key_when(TITLE, keys::ENTER);
    r.keys.key_when(READY, keys::ENTER);
    // The counter on the screen starts at 1, so "Track   1" is track zero: the mismatch is found
    // by verifying the first track and not after all 160.
    r.keys.key_when("Different!", 'A', [&] {
        EXPECT_EQ(r.tm.text_at(X + 2, 8, 17), "Format  Track   1") << r.tm.dump();
    });
    r.keys.key_when(CONTINUE, 'N', [&] {
        EXPECT_EQ(r.tm.dump().find("Logical Formating"), std::string::npos) << "no file system after a failed format";
    });
    EXPECT_EQ(ops::format_disk(r.ctx, 0), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
}

TEST(Format, TheWarningShowsTheDisketteAndNoStopsBeforeAnythingIsWritten) {
    FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_ON);
    // Turns on the look at what is already on the diskette, which the rig leaves alone otherwise.
    r.ctx.settings.format_warning = 1;
    const auto before = rig::fat_image_with_files(720, {}, {100});
    r.insert(0, rig::from_raw(before));
    r.keys.key_when(TITLE, keys::ENTER);
    r.keys.key_when(READY, keys::ENTER);
    // The old 720KB diskette has to be listed with its file before the question comes. Esc closes
    // that listing and leads to the overwrite question.
    r.keys.key_when("Formated Disk !", keys::ESC, [&] {
        EXPECT_NE(r.tm.dump().find("FILE0"), std::string::npos) << r.tm.dump();
    });
    // Declining leads back to the dialog, not out of it, so one more Esc is needed to end the
    // call.
    r.keys.key_when("上書しますか？", 'N');
    r.keys.key_when(TITLE, keys::ESC, [&] {
        EXPECT_EQ(r.tm.dump().find("Formated Disk !"), std::string::npos) << "the view is closed";
    });
    EXPECT_EQ(ops::format_disk(r.ctx, 0), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    // Every byte is compared, so even a single sector written before the answer would show.
    EXPECT_EQ(r.raw(0), before);
}

TEST(Format, TheDriveAndTypeFieldsFollowTheDrives) {
    {
        SCOPED_TRACE("an absent drive B: flips back to A:");
        FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_ON);
        // The high half of this CMOS byte is drive A: and the low half B:, so 0x40 means a 1.44MB
        // A: and no B:.
        r.tm.cmos.write(platform::CMOS_DRIVE_TYPES, 0x40);
        // The rig was built before the CMOS byte changed, so the drive types are read again first
        // and the drive row is then laid out from them.
        ui::read_drive_types(r.machine, r.ctx.drives);
        ui::setup_drive_row(r.ctx.drive_row, r.ctx.drives);
        r.keys.key_when(TITLE, keys::ENTER);
        r.keys.key_when(TITLE, keys::ESC, [&] {
            // The dialog was opened for B:, and Enter there is refused with two tones. The
            // highlight is then on the first choice of the drive row.
            EXPECT_EQ(r.tm.attr_at(X + 10, 2), ui::ATTR_HOTKEY_HIGHLIGHT) << r.tm.dump();
            EXPECT_EQ(r.tm.speaker.tones.size(), 2u);
        });
        EXPECT_EQ(ops::format_disk(r.ctx, 1), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    {
        SCOPED_TRACE("a 1.44MB drive refuses 1.2MB without the 3-mode setting");
        FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_ON);
        r.ctx.settings.three_mode_drive = 0;
        r.keys.key_when(TITLE, keys::DOWN);
        r.keys.key_when(TITLE, keys::DOWN);
        r.keys.key_when(TITLE, keys::RIGHT);
        // This key tries to leave the type field with 1.2MB chosen. Tones are cleared first so
        // that only the refusal is counted.
        r.keys.key_when(TITLE, keys::DOWN, [&] { r.tm.speaker.tones.clear(); });
        r.keys.key_when(TITLE, keys::ESC, [&] {
            EXPECT_EQ(r.tm.speaker.tones.size(), 2u);
            EXPECT_EQ(r.tm.attr_at(X + 2, 4), ui::ATTR_EDIT_LABEL) << "still on the type field";
            // Back on 1.44MB, not on the refused 1.20MB.
            EXPECT_EQ(r.tm.attr_at(X + 10, 4), ui::ATTR_HOTKEY_HIGHLIGHT) << r.tm.dump();
            EXPECT_NE(r.tm.attr_at(X + 19, 4), ui::ATTR_HOTKEY_HIGHLIGHT) << r.tm.dump();
        });
        EXPECT_EQ(ops::format_disk(r.ctx, 0), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    {
        SCOPED_TRACE("the dialog opens on the type drive B: takes");
        FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_ON);
        r.keys.key_when(TITLE, keys::ESC, [&] {
            // Type choices stand 9 columns apart from X + 10, so the second, 1.20MB, is at X + 19.
            // The drive wins over the 1.44MB in the settings.
            EXPECT_EQ(r.tm.attr_at(X + 19, 4), ui::ATTR_HOTKEY_HIGHLIGHT) << "1.20MB at once: " << r.tm.dump();
        });
        EXPECT_EQ(ops::format_disk(r.ctx, 1), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
}

TEST(Format, NoDriveAtAllIsSaidAndLeft) {
    FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_ON);
    r.tm.cmos.write(platform::CMOS_DRIVE_TYPES, 0x00);
    ui::read_drive_types(r.machine, r.ctx.drives);
    // No key is queued for the dialog, so the notice alone has to end the call.
    r.keys.key_when("ドライブがありません", keys::ENTER);
    EXPECT_EQ(ops::format_disk(r.ctx, -1), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
}

TEST(Format, LabelBytes) {
    EXPECT_EQ(ops::label_byte('a'), 'A');
    EXPECT_EQ(ops::label_byte('Z'), 'Z');
    EXPECT_EQ(ops::label_byte(' '), ' ');
    EXPECT_EQ(ops::label_byte('-'), '-');
    EXPECT_EQ(ops::label_byte(0xB1), 0xB1);  // half-width katakana
    // A refused byte gives -1, which no label byte can be, as the result is an int and bytes run
    // from 0 to 255.
    for (uint8_t refused : {'"', '*', '+', ',', '.', '/', ':', ';', '<', '=', '>', '?', '[', '\\', ']', '|'})
        EXPECT_EQ(ops::label_byte(refused), -1) << refused;
    // Control codes are refused at both ends of ASCII, while 0xB1 above it passes unchanged.
    EXPECT_EQ(ops::label_byte(0x05), -1);
    EXPECT_EQ(ops::label_byte(0x7F), -1);
}

// Faults the format must stand: each ends the pass without a file system
// that looks finished, and says so.
TEST(Format, FailuresStopTheFormatAndSaySo) {
    struct Case {
        const char* name;
        int method;
        int type;
        std::function<void(FormatRig&)> arrange;
        const char* box;   // the box the failure shows
        uint16_t answer;   // given to it
        const char* line;  // the status line at CONTINUE
    };
    const Case cases[] = {
        {"write-protected, physical", METHOD_PHYSICAL, TYPE_1440K,
         [](FormatRig& r) { r.a.faults().write_protect = true; }, "I/O ERROR [03h]", 'A', "Format stopped"},
        {"write-protected, logical", METHOD_LOGICAL, TYPE_1440K,
         [](FormatRig& r) {
             // Replaces the blank put in by the loop. On an unformatted diskette the logical
             // method would stop at the "Different!" box and never reach the write error.
             r.insert(0, rig::from_raw(rig::fat_image_with_files(1440)));
             r.a.faults().write_protect = true;
         },
         "I/O ERROR [03h]", 'A', "Logical Format failed"},
        {"JPN2HD file system write fails", METHOD_PHYSICAL, TYPE_JPN2HD,
         [](FormatRig& r) {
             r.watch.before = [&r](const platform::DiskRequest& q) {
                 // Tracks are formatted with another function, so the physical pass gets through.
                 // Protection starts at the first write to sector 2 under head 0, where this
                 // format has its first FAT.
                 if (q.function == platform::DISK_WRITE && q.sector == 2 && q.head == 0)
                     r.a.faults().write_protect = true;
             };
         },
         "I/O ERROR [03h]", 'A', "Logical Format failed"},
        {"ESCAPE, then A 中断", METHOD_PHYSICAL, TYPE_1440K, [](FormatRig&) {}, "中断します", 'A',
         "Format stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatRig r(c.method, c.type, VERIFY_OFF);
        r.insert(0, Diskette());
        // Runs after the blank is in the drive, so a case can swap the diskette or add faults to
        // it.
        c.arrange(r);
        r.confirm();
        // The Esc must be queued ahead of the box it brings up. The comparison goes through
        // std::string because two char pointers would compare by address.
        if (std::string(c.box) == "中断します") {
            r.keys.key_when("Format  Track  10", keys::ESC);
        }
        r.keys.key_when(c.box, c.answer);
        EXPECT_EQ(r.finish(0, [&] {
            // The byte length serves as a cell count only because these status lines are plain
            // ASCII.
            EXPECT_EQ(r.tm.text_at(X + 2, 8, static_cast<int>(std::strlen(c.line))), c.line) << r.tm.dump();
        }), 0);
    }
}

TEST(Format, ADisketteGivenUpIsNotFormattedByEitherMethod) {
    for (int method : {METHOD_LOGICAL, METHOD_PHYSICAL}) {
        FormatRig r(method, TYPE_1440K, VERIFY_ON);  // drive A: is empty
        r.confirm();
        r.keys.key_when("I/O ERROR [80h]", keys::ESC);
        // The dialog's title may still be on the screen around the box, so the key waits for the
        // box to be gone instead of for the title.
        r.keys.key_if([&] { return r.tm.dump().find("I/O ERROR") == std::string::npos; }, "the dialog again",
                      keys::ESC);
        EXPECT_EQ(ops::format_disk(r.ctx, 0), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
        // The recorded disk calls are searched, which proves the point even with no diskette to
        // look at afterwards.
        for (const auto& call : r.watch.calls) EXPECT_NE(call.function, platform::DISK_FORMAT) << method;
    }
}

TEST(Format, AChosenTypeSurvivesContinue) {
    FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_OFF);
    r.insert(0, Diskette());
    // From the preset 1.44MB, type 0, three steps right reach type 3.
    r.fill_in("", 3);  // JPN2HD on the 3-mode drive A:
    r.keys.key_when(TITLE, keys::ENTER);
    r.keys.key_when(READY, keys::ENTER);
    // Yes starts another pass inside the same format_disk call, so the choice must be kept there
    // between passes.
    r.keys.key_when(CONTINUE, 'Y');
    // The next pass: leaving the drive field keeps JPN2HD.
    r.keys.key_when(TITLE, keys::DOWN);
    r.keys.key_when(TITLE, keys::ESC, [&] {
        // The fourth choice is at X + 10 + 3 * 9. Had leaving the drive field preset the drive's
        // own type again, the first would be lit.
        EXPECT_EQ(r.tm.attr_at(X + 10 + 3 * 9, 4), ui::ATTR_HOTKEY_HIGHLIGHT) << r.tm.dump();
    });
    EXPECT_EQ(ops::format_disk(r.ctx, 0), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
}

// With no drive C: to take the boot program from, nothing is formatted.
TEST(Format, AnUnreadableDriveCLeavesTheDisketteUntouched) {
    FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_OFF);
    // A second DOS without a drive C: on the rig's own devices. The keys and diskettes of the rig
    // therefore still serve the new machine.
    platform::Dos no_c(r.tm.disk_bios, r.tm.vectors, r.tm.clock, r.tm.console);
    platform::Machine machine{r.tm.video,  r.keys,      r.tm.clock, r.tm.speaker, r.tm.disk_bios, no_c,
                              r.tm.memory, r.tm.xms,    r.tm.cmos,  r.tm.vectors, r.tm.console,   {}};
    ops::Context ctx(machine);
    // This context is not the rig's, so it needs its own preparation: the screen, the disk state,
    // the drive types and then the row made from them.
    ctx.ui.screen.screen_init();
    rig::prepare(machine, ctx.disk);
    ui::read_drive_types(machine, ctx.drives);
    ui::setup_drive_row(ctx.drive_row, ctx.drives);
    ctx.settings.format_method = METHOD_PHYSICAL;
    const Diskette before = rig::from_raw(rig::fat_image_with_files(1440, {}, {100}));
    r.insert(0, before);
    r.confirm();
    r.keys.key_when("I/O ERROR", 'A');
    r.keys.key_when(CONTINUE, 'N', [&] {
        EXPECT_NE(r.tm.row_text(8).find("Not formatted"), std::string::npos) << r.tm.dump();
    });
    EXPECT_EQ(ops::format_disk(ctx, 0), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    // 80 cylinders of 2 heads give 160 tracks. Comparing whole tracks also catches one that was
    // formatted again with the same data.
    for (int t = 0; t < 160; ++t) ASSERT_EQ(r.a.diskette()->track(t), before.track(t)) << t;
}

// A blank diskette made under a file name, formatted, saved and loaded again
// from its file is the same diskette, in every container.
TEST(Format, ABlankDisketteFormattedReloadsFromItsFile) {
    for (const char* name : {"new.img", "new.d88", "new.imd"}) {
        SCOPED_TRACE(name);
        FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_OFF);
        const std::string path = (r.tm.drive_c() / name).string();
        ASSERT_TRUE(r.a.insert_blank(path).ok());
        r.confirm();
        EXPECT_EQ(r.finish(0), 0);
        // A copy is taken before the eject, since the diskette leaves the drive with it.
        const Diskette formatted = *r.a.diskette();
        ASSERT_TRUE(r.a.eject().ok());
        ASSERT_TRUE(r.a.insert_file(path).ok());
        for (int t = 0; t < 160; ++t) ASSERT_EQ(r.a.diskette()->track(t), formatted.track(t)) << t;
    }
}

// A write-protect tab closed just before the label is made: DOS raises the
// critical error, the program's box says so, and Abort brings the dialog back.
TEST(Format, TheLabelOnAWriteProtectedDisketteRaisesTheCriticalErrorBox) {
    FormatRig r(METHOD_PHYSICAL, TYPE_1440K, VERIFY_OFF);
    r.insert(0, Diskette());
    // Sends DOS's critical errors to the program's own handler on this rig's screen, which is what
    // shows the box expected below.
    r.tm.vectors.critical_error = [&](uint8_t code, uint16_t ax, uint16_t bp, uint16_t si) {
        return ui::critical_error_handler(r.ctx.ui, code, ax, bp, si);
    };
    int boot_writes = 0;
    r.watch.before = [&](const platform::DiskRequest& q) {
        // The second write of the boot sector carries the label; the next
        // write is the label's root entry.
        if (q.function != platform::DISK_WRITE) return;
        // Tested before the count goes up. The first boot write makes it 1 and the second makes it
        // 2, both unprotected; the write that follows sees 2 and meets the protection.
        if (boot_writes == 2) r.a.faults().write_protect = true;
        if (q.head == 0 && q.cylinder == 0 && q.sector == 1) ++boot_writes;
    };
    // The label is needed: it is what brings the second write of the boot sector.
    r.fill_in("label");
    r.confirm();
    r.keys.key_when("Fatal error Drive A:", 'A', [&] {
        EXPECT_NE(r.tm.dump().find("Write protected"), std::string::npos) << r.tm.dump();
    });
    r.keys.key_if([&] { return r.tm.dump().find("Fatal error") == std::string::npos; }, "the dialog again",
                  keys::ESC);
    EXPECT_EQ(ops::format_disk(r.ctx, 0), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    // Exactly two shows that the error struck after the label reached the boot sector and that
    // nothing wrote that sector again.
    EXPECT_EQ(boot_writes, 2);
}

}  // namespace
