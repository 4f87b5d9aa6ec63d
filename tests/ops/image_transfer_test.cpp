// Diskette to image file and back on the test machine: what comes back is
// what was saved, the files as other tools read them, and a save that
// fails leaves nothing half written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "disk/formats.h"
#include "filer/image_preview.h"
#include "image/image_file.h"
#include "ops/context.h"
#include "ops/to_disk.h"
#include "ops/to_file.h"
#include "tests/ops/ops_rig.h"
#include "tests/ops/transfer_rig.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/lzh_archive.h"
#include "ui/restart_point.h"

namespace {

namespace keys = platform::testing::keys;
namespace fs = std::filesystem;
using namespace transfer_rig;
using platform::floppy::Density;
using platform::floppy::Diskette;

// One kind of diskette for the round trip. make builds a new one for each run, and dos says
// whether it holds a FAT that can tell which tracks are used.
struct Source {
    const char* name;
    int kind;
    std::function<Diskette()> make;
    bool dos = false;
};

// Repeatable file bytes. i * 7 alone repeats every 256 bytes and would make all sectors equal, so
// i / 300 shifts the pattern: with seed 1, byte 0 is 13 and byte 512 is 14. A sector in the wrong
// place is thereby noticed.
std::string file_content(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 300 + seed * 13) & 0xFF);
    return s;
}

Diskette dos_diskette(int kb, const std::string& options = {}) {
    // The sizes and seeds here are repeated where the files are read back in
    // EveryFormatComesBackAsItWasSaved, so both places change together.
    fat_image::Spec spec{kb, options, {}, {{"NOTE.TXT", file_content(3000, 1)}, {"DATA.BIN", file_content(25000, 2)}}};
    return rig::from_raw(fat_image::build(spec));
}

// The first four carry a FAT and files, the last three only sectors. Size code n of a plain
// diskette means 128 << n bytes: 2 gives 512 and 3 gives 1024.
const Source SOURCES[] = {
    {"720KB", disk::FORMAT_720K, [] { return dos_diskette(720); }, true},
    {"1.2MB", disk::FORMAT_1200K, [] { return dos_diskette(1200); }, true},
    {"1.44MB", disk::FORMAT_1440K, [] { return dos_diskette(1440); }, true},
    {"JPN2HD", disk::FORMAT_JPN2HD, [] { return dos_diskette(1232, "-F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE"); },
     true},
    {"512/18", disk::FORMAT_512_18, [] { return rig::plain_diskette(80, 18, 2, 0); }},
    {"512/9", disk::FORMAT_512_9, [] { return rig::plain_diskette(80, 9, 2, 0, Density::DD); }},
    {"1024/8", disk::FORMAT_1024_8, [] { return rig::plain_diskette(77, 8, 3, 0); }},
};

// Joins the data of a track's sectors in their stored order. Only contents are compared this way,
// not the sector headers.
std::vector<uint8_t> track_data(const Diskette& d, int t) {
    std::vector<uint8_t> out;
    for (const auto& sector : d.track(t).sectors) out.insert(out.end(), sector.data.begin(), sector.data.end());
    return out;
}

TEST(ImageTransfer, EveryFormatComesBackAsItWasSaved) {
    for (const Source& source : SOURCES) {
        for (int compress : {RAW, COMPRESS}) {
            for (int tracks : {ALL, USED}) {
                SCOPED_TRACE(std::string(source.name) + (compress == COMPRESS ? " compressed" : " raw") +
                             (tracks == USED ? " used" : " all"));
                // A new machine for each combination, so neither settings nor an earlier DISK.IMG
                // carry over.
                TransferRig r;
                const Diskette original = source.make();
                r.insert(0, original);
                // The last argument is true when only used tracks are wanted from a diskette that
                // has no FAT to name them.
                ASSERT_EQ(r.save(compress, tracks, "C:\\DISK.IMG", "test", {}, tracks == USED && !source.dos), 0);
                // The original must leave the drive, or a restore that wrote nothing would still
                // compare equal. The blank has the same density so that it can hold the format.
                r.insert(0, Diskette(original.density()));
                ASSERT_EQ(r.restore("C:\\DISK.IMG"), 0);

                const disk::FormatInfo& format = *disk::format_info(source.kind);
                const Diskette& copy = *r.a.diskette();
                // Unused tracks were not saved and need not match, so here only the files are
                // compared. A diskette without a FAT falls through to the full comparison even
                // when used tracks were asked for.
                if (tracks == USED && source.dos) {
                    // The tracks the FAT uses came back; the files read.
                    const auto raw = r.raw_a();
                    EXPECT_EQ(fat_image::mtools_output(raw, "mtype", "::DATA.BIN"), file_content(25000, 2));
                    EXPECT_EQ(fat_image::mtools_output(raw, "mtype", "::NOTE.TXT"), file_content(3000, 1));
                    continue;
                }
                // last_track() is itself a track, so the loop includes it: 159 for 80 cylinders,
                // 153 for 77.
                for (int t = 0; t <= format.last_track(); ++t)
                    ASSERT_EQ(track_data(copy, t), track_data(original, t)) << "track " << t;
            }
        }
    }
}

TEST(ImageTransfer, TheFileIsTheDisketteAsOtherToolsReadIt) {
    TransferRig r;
    const Diskette original = dos_diskette(1440);
    r.insert(0, original);
    const auto source = platform::floppy::save_raw(original).value.value();

    ASSERT_EQ(r.save(RAW, ALL, "C:\\RAW.IMG", "raw one"), 0);
    const std::vector<uint8_t> raw_file = fat_image::read_file(r.host("RAW.IMG"));
    // A raw image is the header followed by every sector, with nothing after them. The size is
    // checked first so that the comparison cannot run past the end.
    ASSERT_EQ(raw_file.size(), image::IMAGE_DATA_OFFSET + source.size());
    EXPECT_TRUE(std::equal(source.begin(), source.end(), raw_file.begin() + image::IMAGE_DATA_OFFSET));
    fat_image::ScratchDirectory dir;
    const fs::path listing = dir.path() / "mdir.txt";
    // The number after @@ is the byte offset where mtools looks for the file system. It has to
    // agree with IMAGE_DATA_OFFSET.
    EXPECT_EQ(fat_image::run("mdir -i " + fat_image::quoted(r.host("RAW.IMG")) + "@@208 ::", listing.string()), 0);
    const auto text = fat_image::read_file(listing);
    // mdir pads the name to eight characters and adds a space before the extension, hence five
    // blanks after DATA.
    EXPECT_NE(std::string(text.begin(), text.end()).find("DATA     BIN"), std::string::npos);

    r.tm.clock.set_local_time({2025, 3, 4, 5, 6, 7});
    std::string ratio;
    // The ratio line is copied while the question at the end is still up, because the screen
    // changes once the save returns.
    ASSERT_EQ(r.save(COMPRESS, ALL, "C:\\PACKED.IMG", "packed", [&] { ratio = r.tm.row_text(11); }), 0);
    const std::vector<uint8_t> packed = fat_image::read_file(r.host("PACKED.IMG"));
    const auto header = image::decode_header(packed);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->raw_size, source.size());
    // stored_size is one more than the number of bytes that follow the header.
    EXPECT_EQ(header->stored_size, packed.size() - image::IMAGE_DATA_OFFSET + 1);
    // The ratio line shows the header's figures.
    char expected[64];
    // KB here are thousands of bytes: 1474560 shows as 1474KB. All three figures are rounded down.
    std::snprintf(expected, sizeof expected, "圧縮率 %uKB→%uKB (%u%%)", header->raw_size / 1000,
                  header->stored_size / 1000, static_cast<unsigned>(uint64_t{header->stored_size} * 100 / header->raw_size));
    EXPECT_NE(ratio.find(expected), std::string::npos) << ratio << " / " << expected << "\n" << r.tm.dump();
    // So does the filer's preview of the file.
    char type[64];
    // The preview puts the stored size first and the raw size second, the other way round from the
    // ratio line.
    std::snprintf(type, sizeof type, "TYPE:1.44MB(圧縮) 160TRK %uKB/%uKB", header->stored_size / 1000,
                  header->raw_size / 1000);
    // The preview gets only a name and an extension, so the current drive and directory must point
    // to the file. Drive 2 is C:, counting A: as 0.
    ASSERT_TRUE(r.tm.dos.change_directory("C:\\").ok());
    r.tm.dos.select_drive(2);
    // Queued before the call, since the preview does not return until a key closes it.
    r.keys.key_when("TYPE:", keys::ENTER, [&] {
        EXPECT_NE(r.tm.dump().find(type), std::string::npos) << type << "\n" << r.tm.dump();
        EXPECT_NE(r.tm.dump().find("COMMENT [packed"), std::string::npos) << r.tm.dump();
    });
    filer::preview_image(r.ctx.ui, 10, 5, "PACKED", ".IMG");
    EXPECT_TRUE(r.keys.empty());
    // The data part is a stream lhasa reads back to the diskette.
    const std::vector<uint8_t> stream(packed.begin() + image::IMAGE_DATA_OFFSET, packed.end());
    const fs::path archive = dir.path() / "image.lzh";
    // The stream has no archive header of its own, so one is built around it from the original
    // data before lhasa can open it.
    const auto lzh = lzh_test::lzh_archive(source, stream);
    fat_image::write_file(archive, std::string(lzh.begin(), lzh.end()));
    const fs::path out = dir.path() / "out.bin";
    ASSERT_EQ(fat_image::run("lhasa -pq " + fat_image::quoted(archive), out.string()), 0);
    EXPECT_TRUE(fat_image::read_file(out) == source);
}

// An image written by the program itself, for the tests of file to disk.
void write_image_file(const fs::path& path, int kind, const Diskette& d, bool compress, std::string comment = "c") {
    // A machine of its own keeps the caller's keys, settings and diskette out of this save.
    TransferRig r;
    r.insert(0, d);
    // A failed ASSERT only leaves this helper. The test that called it goes on, without the file.
    ASSERT_EQ(r.save(compress ? COMPRESS : RAW, ALL, "C:\\X.IMG", comment), 0);
    // Copied out while the helper's machine still exists, because the image lies on that machine's
    // drive C:.
    fs::copy_file(r.host("X.IMG"), path, fs::copy_options::overwrite_existing);
    (void)kind;
}

// Each case fails at another point: a raw save needs over 1.4 million bytes and gets 300000, a
// compressed one gets 2000, and the last cannot even create its file.
TEST(ImageTransfer, AFailedSaveLeavesNoPartialFileAndTheOlderImageUnchanged) {
    struct Case {
        const char* name;
        int compress;
        std::string path;
        std::optional<uint64_t> free_space;
        const char* cause;
    };
    const Case cases[] = {
        {"disk full, raw", RAW, "C:\\OLD.IMG", 300000, "ディスクが一杯です"},
        {"disk full, compressed", COMPRESS, "C:\\OLD.IMG", 2000, "ディスクが一杯です"},
        {"no such directory", RAW, "C:\\NONE\\NEW.IMG", std::nullopt, "ファイルを作れません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig r;
        r.insert(0, dos_diskette(1440));
        fat_image::write_file(r.host("OLD.IMG"), "the older image");
        // No value means that the space is not limited, so the third case fails for its missing
        // directory alone.
        r.tm.dos.set_free_space('C', c.free_space);
        r.ctx.settings.tofile_compress = static_cast<int16_t>(c.compress);
        r.start_save(c.path, "");
        // The question comes only where the target exists, and a key queued for a box that stays
        // away would block the ones behind it.
        if (c.path == "C:\\OLD.IMG") r.keys.key_when("File exist", 'Y');
        r.keys.key_when(c.cause, keys::ENTER, [&] {
            // The first 8 characters are enough to tell the paths apart: "C:\OLD.I" and
            // "C:\NONE\".
            EXPECT_NE(r.tm.dump().find(c.path.substr(0, 8)), std::string::npos) << "the notice names the file";
        });
        // The dialog starts over: no ratio line, no "Saved", no CONTINUE.
        r.keys.key_if(
            [&] { return r.tm.dump().find(c.cause) == std::string::npos && r.tm.dump().find(TO_FILE) != std::string::npos; },
            "the dialog again", keys::ESC);
        // Leaving from the dialog gives -1, while a save that reaches CONTINUE gives 0.
        EXPECT_EQ(ops::save_to_image(r.ctx, 0), -1);
        EXPECT_EQ(r.tm.dump().find("Saved"), std::string::npos);
        const std::vector<uint8_t> old = fat_image::read_file(r.host("OLD.IMG"));
        EXPECT_EQ(std::string(old.begin(), old.end()), "the older image");
        // The only name left on the drive is the old image, so the temporary file is gone as well.
        EXPECT_EQ(r.host_names(), std::vector<std::string>{"OLD.IMG"});
    }
}

// The new file is written under a temporary name beside its target; a
// user's file of that name stays as it was.
TEST(ImageTransfer, AUserFileOfTheTemporaryNameIsLeftAlone) {
    TransferRig r;
    r.insert(0, dos_diskette(1440));
    // Takes the temporary name before the save begins, so the save has to find another one for its
    // own data.
    fat_image::write_file(r.host("ZEBSAVE.$$$"), "a user's file");
    EXPECT_EQ(r.save(RAW, ALL, "C:\\NEW.IMG"), 0);
    const std::vector<uint8_t> kept = fat_image::read_file(r.host("ZEBSAVE.$$$"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "a user's file");
    EXPECT_EQ(r.host_names(), (std::vector<std::string>{"NEW.IMG", "ZEBSAVE.$$$"}));
    // A track of 18 sectors of 512 bytes is 9216 bytes, and all 160 must be there after the
    // header.
    EXPECT_EQ(fat_image::read_file(r.host("NEW.IMG")).size(), image::IMAGE_DATA_OFFSET + 160u * 9216);
}

// A save stopped at the ESCAPE box leaves the tracks read so far in a new
// file, but never puts them in place of an image that was there.
TEST(ImageTransfer, AStoppedSaveNeverReplacesTheOldImage) {
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "over an old image" : "a new file");
        TransferRig r;
        r.insert(0, dos_diskette(1440));
        if (replacing) fat_image::write_file(r.host("OLD.IMG"), "the older image");
        // The last argument queues the keys that come in the middle of the save. Their order is
        // the order of the boxes: overwrite question, track counter, Escape box and, only over an
        // old image, the notice that it is unchanged.
        EXPECT_EQ(r.save(RAW, ALL, "C:\\OLD.IMG", "stopped", {}, false, [&] {
            if (replacing) r.keys.key_when("File exist", 'Y');
            r.keys.key_when("Write Track  40", keys::ESC);
            r.keys.key_when("中断します", 'A');
            if (replacing) r.keys.key_when("元のファイルはそのままです", keys::ENTER);
        }), 0);
        EXPECT_EQ(r.host_names(), std::vector<std::string>{"OLD.IMG"});
        const std::vector<uint8_t> file = fat_image::read_file(r.host("OLD.IMG"));
        if (replacing) {
            EXPECT_EQ(std::string(file.begin(), file.end()), "the older image");
        } else {
            // The stop leaves more than 40 tracks but not all 160. The bounds are loose on
            // purpose, as the exact track of the stop is not what matters.
            EXPECT_GT(file.size(), image::IMAGE_DATA_OFFSET + 40u * 9216);
            EXPECT_LT(file.size(), image::IMAGE_DATA_OFFSET + 160u * 9216);
        }
    }
}

TEST(ImageTransfer, AnAbortInTheMiddleOfASaveRemovesThePartialFile) {
    TransferRig r;
    r.insert(0, dos_diskette(1440));
    // Measured before the save, so that the compressor's memory can be proved to come back even
    // when an exception ends the pass.
    const size_t far_before = r.tm.memory.far_heap.free_bytes();
    // The handler throws in place of returning, as Abort does, so the save is left in the middle
    // of a read. The return type is spelled out because a body that only throws would give void.
    r.tm.vectors.critical_error = [](uint8_t, uint16_t, uint16_t, uint16_t) -> int { throw ui::CriticalAbort{}; };
    bool raised = false;
    r.watch.before = [&](const platform::DiskRequest& request) {
        if (!raised && request.function == platform::DISK_READ && request.cylinder == 40) {
            // Set before the error is raised, because the call below throws and nothing after it
            // would run. It also keeps later reads of cylinder 40 from raising again.
            raised = true;
            (void)r.tm.dos.raise_critical_error(platform::CRITICAL_NOT_READY, 0);
        }
    };
    r.ctx.settings.tofile_compress = COMPRESS;
    r.start_save("C:\\HALF.IMG", "");
    // Waits for the flag and not for a text, since the dialog looks the same before and after the
    // abort.
    r.keys.key_if([&] { return raised; }, "the dialog after the abort", keys::ESC);
    EXPECT_EQ(ops::save_to_image(r.ctx, 0), -1);
    EXPECT_TRUE(raised);
    // The half-written file must not survive under its own name or the temporary one.
    EXPECT_TRUE(fs::is_empty(r.tm.drive_c()));
    EXPECT_EQ(r.tm.memory.far_heap.free_bytes(), far_before) << "the compressor's memory is back";
}

TEST(ImageTransfer, TheFieldsOfTheSave) {
    {
        SCOPED_TRACE("an image on the drive being read is refused");
        TransferRig r;
        r.insert(0, dos_diskette(1440));
        // A: is the drive being read, so the path is refused before anything is written.
        r.start_save("A:\\SELF.IMG", "");
        r.keys.key_when("イメージは読み書きするドライブに置けません", keys::ENTER);
        r.keys.key_if([&] { return r.tm.dump().find("置けません") == std::string::npos; }, "the path again", keys::ESC);
        // Esc on the path still leads to CONTINUE here, and the call therefore ends with 0.
        r.keys.key_when(CONTINUE, 'N');
        EXPECT_EQ(ops::save_to_image(r.ctx, 0), 0);
        EXPECT_TRUE(fs::is_empty(r.tm.drive_c()));
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    {
        SCOPED_TRACE("Esc in the comment keeps the path; File exist declined keeps the file");
        TransferRig r;
        r.insert(0, dos_diskette(1440));
        fat_image::write_file(r.host("KEEP.IMG"), "kept");
        // No comment is given, so the test itself answers the comment field: first with Esc and
        // later with Enter.
        r.start_save("C:\\KEEP.IMG");
        r.keys.key_when("Comment[", keys::ESC);
        // The path field must come back with the typed text in it. Enter then accepts it without
        // typing it again.
        r.keys.key_when("Path   [C:\\KEEP.IMG", keys::ENTER);
        r.keys.key_when("Comment[", keys::ENTER);
        r.keys.key_when("File exist", 'N');
        r.keys.key_if([&] { return r.tm.dump().find("File exist") == std::string::npos; }, "the path again", keys::ESC);
        r.keys.key_when(CONTINUE, 'N');
        EXPECT_EQ(ops::save_to_image(r.ctx, 0), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
        EXPECT_EQ(fat_image::read_file(r.host("KEEP.IMG")), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    }
    {
        SCOPED_TRACE("the comment takes the 32 bytes the header holds, never half a character");
        TransferRig r;
        r.insert(0, dos_diskette(1440));
        const std::string a31(31, 'A');
        // 31 letters leave one byte free. The two-byte character would need 33 in all and is
        // dropped whole, then B fills byte 32. "B" stands in a string of its own because it is a
        // hex digit and would be read as part of \xA0.
        EXPECT_EQ(r.save(RAW, ALL, "C:\\NOTE.IMG", a31 + "\x82\xA0" + "B"), 0);  // あ has no room, B has
        const auto header = image::decode_header(fat_image::read_file(r.host("NOTE.IMG")));
        ASSERT_TRUE(header);
        EXPECT_EQ(image::comment_text(*header), a31 + "B");
    }
    {
        SCOPED_TRACE("stopped before the first track: sizes without a percentage");
        TransferRig r;
        r.insert(0, dos_diskette(1440));
        r.ctx.settings.tofile_compress = COMPRESS;
        r.start_save("C:\\NONE.IMG", "");
        r.keys.key_when("Comment[", keys::ESC);  // taken by the Esc check before track 0
        r.keys.key_when("中断します", 'A');
        r.keys.key_when(CONTINUE, 'N', [&] {
            // With nothing read the raw size is 0 and a percentage would divide by it, so the line
            // has only the two sizes.
            EXPECT_NE(r.tm.row_text(11).find("圧縮率 0KB→0KB "), std::string::npos) << r.tm.dump();
            EXPECT_EQ(r.tm.row_text(11).find("%"), std::string::npos) << r.tm.dump();
        });
        EXPECT_EQ(ops::save_to_image(r.ctx, 0), 0);
        // The stopped save still leaves a file with a valid header, which says 0 bytes of data.
        const auto header = image::decode_header(fat_image::read_file(r.host("NONE.IMG")));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->raw_size, 0u);
    }
}

TEST(ImageTransfer, AnIgnoredReadErrorKeepsEveryLaterTrackInItsPlace) {
    TransferRig r;
    const Diskette original = rig::plain_diskette(80, 18, 2, 0);
    r.insert(0, original);
    // Cylinder 3, head 1 is track 3 * 2 + 1 = 7, and the fault is on its sector 5.
    r.a.faults().bad_sectors.push_back({3, 1, 5});  // track 7
    ASSERT_EQ(r.save(RAW, ALL, "C:\\BAD.IMG", "bad", {}, false, [&] { r.keys.key_when("I/O ERROR [10h]", 'I'); }), 0);
    // The fault belongs to the drive and not to the diskette, so it has to go before the restore
    // writes through the same drive.
    r.a.faults().bad_sectors.clear();
    r.insert(0, Diskette());
    ASSERT_EQ(r.restore("C:\\BAD.IMG"), 0);
    // The bad track too: the sectors after the bad one are read one by one,
    // never left as the track before had them.
    for (int t = 7; t < 160; ++t) ASSERT_EQ(track_data(*r.a.diskette(), t), track_data(original, t)) << t;
}

TEST(ImageTransfer, OneFileOntoTwoDiskettesAndABatchOfMarkedFiles) {
    {
        SCOPED_TRACE("ANOTHER writes the same file again");
        TransferRig r;
        const Diskette original = dos_diskette(720);
        write_image_file(r.host("ONE.IMG"), disk::FORMAT_720K, original, true);
        r.insert(0, Diskette(Density::DD));
        r.start_restore("C:\\ONE.IMG");
        // The first copy is checked and replaced by a blank before 'Y' is given, so the second
        // pass has to write everything again.
        r.keys.key_when(ANOTHER, 'Y', [&] {
            EXPECT_EQ(r.raw_a(), platform::floppy::save_raw(original).value.value());
            r.insert(0, Diskette(Density::DD));
        });
        // The second diskette needs its own confirmation, but the path is not asked for again.
        r.confirm_restore();
        r.keys.key_when(ANOTHER, 'N');
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
        EXPECT_EQ(r.raw_a(), platform::floppy::save_raw(original).value.value());
    }
    {
        SCOPED_TRACE("a batch of three images with a non-image in the middle");
        TransferRig r;
        std::vector<Diskette> originals;
        for (int i = 0; i < 3; ++i) {
            originals.push_back(rig::plain_diskette(80, 18, 2, 0));
            // Each differs in its first sector.
            originals.back().track_for_change(0, 0).sectors[0].data[100] = static_cast<uint8_t>(i + 1);
        }
        write_image_file(r.host("A1.IMG"), disk::FORMAT_512_18, originals[0], true);
        // Stands second in the batch, so the files after it must still be written once it has been
        // refused.
        fat_image::write_file(r.host("B2.IMG"), "no image");
        write_image_file(r.host("C3.IMG"), disk::FORMAT_512_18, originals[1], false);
        write_image_file(r.host("D4.IMG"), disk::FORMAT_512_18, originals[2], true);
        r.insert(0, Diskette());
        std::vector<Diskette> written;
        // Enter on the empty path opens the filer; mark the four, Enter.
        r.keys.key_when(TO_DISK, keys::ENTER);
        // Each blank marks one file, and four of them without an arrow key mark all four, so
        // marking also moves down.
        for (int i = 0; i < 4; ++i) r.keys.key_when("mini filer", ' ');
        r.keys.key_when("Mark: 4", keys::ENTER);
        // Queues the two keys that one good image takes and checks the counters and the path on
        // the way.
        auto one_file = [&](const char* now, const char* left, const char* name) {
            // The texts are captured by value, because this look runs long after one_file has
            // returned. The rig outlives it and can be held by reference.
            r.keys.key_when("Type:", keys::ENTER, [&r, now, left, name] {
                EXPECT_NE(r.tm.dump().find(now), std::string::npos) << r.tm.dump();
                EXPECT_NE(r.tm.dump().find(left), std::string::npos) << r.tm.dump();
                EXPECT_NE(r.tm.row_text(2).find(name), std::string::npos) << "the path shows the file: " << r.tm.dump();
                // Nothing of the earlier file's longer line is left after this one's sizes.
                const std::string type_row = r.tm.row_text(4);
                const size_t from = type_row.find("Type:");
                ASSERT_NE(from, std::string::npos) << r.tm.dump();
                // Cuts the row at the right border of the box, so that only the line itself is
                // measured, and then drops the trailing blanks.
                std::string shown = type_row.substr(from, type_row.find("\u2502", from) - from);
                shown.erase(shown.find_last_not_of(' ') + 1);
                // "Type:... 160track 1474KB/7KB": its last KB is the second.
                size_t kb = 0;
                for (size_t at = shown.find("KB"); at != std::string::npos; at = shown.find("KB", at + 2)) ++kb;
                EXPECT_EQ(kb, 2u) << shown;
                EXPECT_EQ(shown.substr(shown.size() - 2), "KB") << shown;
            });
            r.keys.key_when(READY, keys::ENTER);
        };
        one_file("Now mark  1", " 3 files left", "A1.IMG");
        // The written diskette is copied before the blank takes its place, as the drive holds just
        // one.
        r.keys.key_when("ディスク交換", 'Y', [&] {
            written.push_back(*r.a.diskette());
            r.insert(0, Diskette());
        });
        // The bad file asks for neither a diskette nor READY, and the next one is still counted as
        // mark 3.
        r.keys.key_when("Unknown file type", keys::ENTER);
        one_file("Now mark  3", " 1 files left", "C3.IMG");
        r.keys.key_when("ディスク交換", 'Y', [&] {
            written.push_back(*r.a.diskette());
            r.insert(0, Diskette());
        });
        one_file("Now mark  4", " 0 files left", "D4.IMG ");
        // After the last file there is nothing to swap for, so CONTINUE comes instead and the
        // third diskette is taken there.
        r.keys.key_when(CONTINUE, 'N', [&] { written.push_back(*r.a.diskette()); });
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
        // The loop below indexes three diskettes, so the count is settled first.
        ASSERT_EQ(written.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(track_data(written[static_cast<size_t>(i)], 0), track_data(originals[static_cast<size_t>(i)], 0)) << i;
        EXPECT_EQ(r.tm.dump().find("files left"), std::string::npos) << "the list box is gone";
    }
}

TEST(ImageTransfer, ShortAndCorruptImages) {
    const Diskette original = dos_diskette(1440);
    {
        SCOPED_TRACE("a compressed image cut short writes the tracks it holds and says so");
        TransferRig r;
        write_image_file(r.host("FULL.IMG"), disk::FORMAT_1440K, original, true);
        std::vector<uint8_t> bytes = fat_image::read_file(r.host("FULL.IMG"));
        // Half the file keeps the header whole and cuts the compressed data in the middle.
        bytes.resize(bytes.size() / 2);
        fat_image::write_file(r.host("CUT.IMG"), std::string(bytes.begin(), bytes.end()));
        r.insert(0, Diskette());
        EXPECT_EQ(r.restore("C:\\CUT.IMG", [&] { r.keys.key_when("イメージが途中で終わっています", keys::ENTER); }), 0);
        // Only track 0 is compared, since how many tracks fit in half the stream depends on how
        // well they compress.
        EXPECT_EQ(track_data(*r.a.diskette(), 0), track_data(original, 0));
    }
    {
        SCOPED_TRACE("corrupt compressed data ends the program");
        TransferRig r;
        write_image_file(r.host("FULL.IMG"), disk::FORMAT_1440K, rig::plain_diskette(80, 18, 2, 0), true);
        std::vector<uint8_t> bytes = fat_image::read_file(r.host("FULL.IMG"));
        // Starts behind the header so that the file still counts as an image. Every third byte
        // changes for certain: b * 37 + 11 equals b modulo 256 only if 36 * b + 11 is a multiple
        // of 256, and that sum is odd.
        for (size_t i = image::IMAGE_DATA_OFFSET; i < bytes.size(); i += 3) bytes[i] = static_cast<uint8_t>(bytes[i] * 37 + 11);
        fat_image::write_file(r.host("BAD.IMG"), std::string(bytes.begin(), bytes.end()));
        r.insert(0, Diskette());
        r.start_restore("C:\\BAD.IMG");
        r.keys.key_when("解凍エラー続行不能", keys::ENTER);
        // Corrupt data does not lead back to the dialog; the call returns the exit code for a
        // decoding error.
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), ops::DECODE_ERROR_EXIT);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    {
        SCOPED_TRACE("a header naming no format is no image");
        TransferRig r;
        write_image_file(r.host("X.IMG"), disk::FORMAT_1440K, original, false);
        std::vector<uint8_t> bytes = fat_image::read_file(r.host("X.IMG"));
        // Byte 6 of the header names the format, and 151 is none of those known. The rest of the
        // file stays valid, so this byte alone causes the refusal.
        bytes[6] = 151;
        fat_image::write_file(r.host("ODD.IMG"), std::string(bytes.begin(), bytes.end()));
        r.type(TO_DISK, "C:\\ODD.IMG");
        r.keys.key_when(TO_DISK, keys::ENTER);
        r.keys.key_when("Unknown file type", keys::ENTER);
        r.keys.key_if([&] { return r.tm.dump().find("Unknown") == std::string::npos; }, "the path again", keys::ESC);
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), -1);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
}

TEST(ImageTransfer, TrackCountNeverPassesItsBar) {
    // done counts from 0, so the line shows done + 1. For 3 tracks with 0 done that is 1, or 33%,
    // and 40 / 3 gives 13 cells. At least one cell is painted, and a total of 0 or a count past
    // the total gives a full bar and 100%.
    struct Case {
        int total;
        int done;
        const char* line;
        int cells;
    };
    const Case cases[] = {
        {160, 0, "   1 Tracks (  0%)", 1},
        {160, 4, "   5 Tracks (  3%)", 1},  // 1.2 cells: rounded down
        {3, 0, "   1 Tracks ( 33%)", 13},
        {160, 79, "  80 Tracks ( 50%)", 20},
        {160, 159, " 160 Tracks (100%)", 40},
        {0, 0, "   1 Tracks (100%)", 40},
        {10, 30, "  31 Tracks (100%)", 40},
    };
    for (const Case& c : cases) {
        TransferRig r;
        disk::apply_format(r.ctx.disk, disk::FORMAT_1440K);
        r.ctx.ui.screen.clear_screen();
        ops::show_track_count(r.ctx, 2, 1, c.total, c.done);
        EXPECT_EQ(r.tm.text_at(10, 8, 18), c.line) << c.total << "/" << c.done;
        int painted = 0;
        // A painted cell is known by its colour, 0xC0. The whole row is counted, so a bar running
        // past its 40 cells would show as a larger number.
        for (int x = 0; x < 80; ++x) painted += r.tm.attr_at(x, 9) == 0xC0;
        EXPECT_EQ(painted, c.cells) << c.total << "/" << c.done;
    }
}

}  // namespace
