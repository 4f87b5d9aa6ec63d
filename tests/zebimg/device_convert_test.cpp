// zebimg convert from a diskette in a drive: the drive's bytes in any
// container, read one request per track; a bad sector named, kept with its
// error mark where the container holds one, refused or kept without it
// otherwise; no diskette or no device ends with exit code 2.
#include <gtest/gtest.h>

#include "platform/floppy/image_file.h"
#include "tests/zebimg/device_rig.h"

namespace {

using namespace device_rig;
using namespace zebimg_rig;
using platform::floppy::SectorError;

// `raw` is a function so that an image is built when a test asks for it, not while static data is
// set up. `sectors` is the count per track, from which the tests derive both the number of tracks
// and the length of a whole-track request.
struct DosFormat {
    const char* name;
    int sectors;
    std::function<std::vector<uint8_t>()> raw;
};

// The JPN2HD row takes its diskette by position from the rig's format list, so a reordering of
// that list would change what is tested here.
const DosFormat DOS_FORMATS[] = {
    {"720KB", 9, [] { return raw_bytes(dos_diskette(720)); }},
    {"1.2MB", 15, [] { return raw_bytes(dos_diskette(1200)); }},
    {"1.44MB", 18, [] { return raw_bytes(dos_diskette(1440)); }},
    {"JPN2HD", 8, [] { return raw_bytes(formats()[3].make()); }},
};

constexpr DeviceKind KINDS[] = {DeviceKind::PLAIN, DeviceKind::SCSI, DeviceKind::UFI};

TEST(DeviceConvert, ACleanDisketteGivesItsBytesInEveryContainerOneRequestPerTrack) {
    for (const DosFormat& f : DOS_FORMATS) {
        const std::vector<uint8_t> raw = f.raw();
        fat_image::ScratchDirectory dir;
        write_bytes(dir.path() / "image.img", raw);
        const std::string from_image = (dir.path() / "image.zeb").string();
        // This reference comes from the image file without any drive. The zeb file saved from the
        // drive further down must equal it byte for byte.
        ASSERT_EQ(run_tool({"convert", "--used", (dir.path() / "image.img").string(), from_image}).code, 0);
        for (DeviceKind kind : KINDS) {
            SCOPED_TRACE(std::string(f.name) + " on " + platform::device::kind_name(kind));
            Devices devices;
            DeviceModel& model = devices.add(kind, medium_of(raw), "/dev/sdz");
            // The output names are shared by the drive kinds, so every kind after the first meets
            // existing files and needs --force.
            const std::string out = (dir.path() / "out.img").string();
            // "usb" is the USB floppy drive.
            Result run = devices.run({"convert", "--force", kind == DeviceKind::UFI ? "usb" : "/dev/sdz", out});
            ASSERT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(fat_image::read_file(out) == raw) << "the raw image differs from the diskette";
            // Eight sectors per track marks the format with 1024-byte sectors. 1474560 / (18 x
            // 512) gives 160 tracks, 1261568 / (8 x 1024) gives 154.
            const int tracks = static_cast<int>(raw.size()) / (f.sectors * (f.sectors == 8 ? 1024 : 512));
            for (int t = 0; t < tracks; ++t) {
                // Looks for one successful read that starts at the track's first block and covers
                // all of it: for track 1 of a 1.44MB diskette, block 18 and 18 blocks. Further,
                // shorter reads do no harm to this check.
                const bool whole = std::any_of(model.transfers().begin(), model.transfers().end(), [&](const auto& x) {
                    return !x.write && x.ok && x.first_block == block_of(t, 1, f.sectors) &&
                           x.blocks == static_cast<uint32_t>(f.sectors);
                });
                EXPECT_TRUE(whole) << "track " << t << " was not read in one request";
            }
            // A zeb file of the used tracks is the one the image gives.
            const std::string zeb = (dir.path() / "out.zeb").string();
            run = devices.run({"convert", "--force", "--used", "/dev/sdz", zeb});
            ASSERT_EQ(run.code, 0) << run.err;
            EXPECT_TRUE(fat_image::read_file(zeb) == fat_image::read_file(from_image));
            const std::string d88 = (dir.path() / "out.d88").string();
            ASSERT_EQ(devices.run({"convert", "--force", "/dev/sdz", d88}).code, 0);
            EXPECT_EQ(run_tool({"compare", (dir.path() / "image.img").string(), d88}).out, "same\n");
            // A drive is no output file, --force or not.
            const std::string drive = (dir.path() / "drive").string();
            // The model is registered under a path in the scratch directory, where no file exists.
            // If a file is there afterwards, the tool has written to the path as if it were an
            // ordinary output.
            devices.add(kind, medium_of(raw), drive);
            EXPECT_EQ(devices.run({"convert", "--force", "--to", "raw", d88, drive}).code, 2);
            EXPECT_FALSE(fs::exists(drive));
        }
    }
}

TEST(DeviceConvert, ABadSectorIsNamedAndKeptWithItsMarkOrRefusedWithoutForce) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    // Cylinder 12, head 1 is track 25, and its sector 5 is block 25 x 18 + 4 = 454.
    const int track = 12 * 2 + 1;
    const uint32_t bad = block_of(track, 5, 18);
    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::UFI}) {
        SCOPED_TRACE(platform::device::kind_name(kind));
        fat_image::ScratchDirectory dir;
        Devices devices;
        Medium medium = medium_of(raw);
        // The bad block has to be set before the medium is moved into the model.
        medium.bad_blocks.insert(bad);
        devices.add(kind, std::move(medium), "/dev/sdz");
        // Both outcomes begin with these words and differ in what follows, so the checks below
        // append their own endings.
        const std::string said = "zebimg: /dev/sdz: C 12 H 1 R 5: data error (10h)";

        const std::string d88 = (dir.path() / "out.d88").string();
        Result run = devices.run({"convert", "/dev/sdz", d88});
        // Exit code 1 means that an output was written although a sector failed; 2 means that
        // nothing was written.
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(run.err, said + ", kept with its error mark\n");
        auto loaded = platform::floppy::decode_image(fat_image::read_file(d88), platform::floppy::Container::D88, d88);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        // Works on a copy of the loaded diskette: checks that sector 5, at index 4, carries the
        // mark, then clears it so that the comparison below is about the data alone.
        const std::vector<uint8_t> back = raw_bytes([&] {
            platform::floppy::Diskette d = *loaded.value;
            auto& sector = d.track_for_change(12, 1).sectors[4];
            EXPECT_EQ(sector.r, 5);
            EXPECT_EQ(sector.error, SectorError::DATA_CRC);
            sector.error = SectorError::NONE;
            return d;
        }());
        // The modelled drive gives zeros for the block it cannot read, so the expected image is
        // the original with bytes 232448 to 232959 (454 x 512 onwards) set to 0.
        std::vector<uint8_t> zeroed = raw;
        std::fill_n(zeroed.begin() + bad * 512, 512, 0);
        EXPECT_TRUE(back == zeroed) << "the D88 file holds other bytes than the drive gave";

        // Neither of these outputs keeps an error mark, so the loss has to be accepted with
        // --force.
        for (const char* name : {"out.img", "out.zeb"}) {
            SCOPED_TRACE(name);
            const std::string out = (dir.path() / name).string();
            run = devices.run({"convert", "/dev/sdz", out});
            EXPECT_EQ(run.code, 2);
            // rfind with position 0 matches only at the start, so the sector must be named first
            // and the refusal must follow directly.
            EXPECT_EQ(run.err.rfind(said + "\nzebimg: /dev/sdz: 1 sector does not read", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
            // As no file is left behind, the next run needs --force for the bad sector and not for
            // an existing output.
            EXPECT_FALSE(fs::exists(out)) << "a refused output was written";
            run = devices.run({"convert", "--force", "/dev/sdz", out});
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_NE(run.err.find(said + ", kept as the drive gave it, without an error mark"), std::string::npos)
                << run.err;
            ASSERT_TRUE(fs::exists(out));
        }
        EXPECT_TRUE(fat_image::read_file(dir.path() / "out.img") == zeroed);
        // The raw file has just been checked against the expected bytes, so "same" shows that the
        // zeb file holds them too.
        const Result same = run_tool({"compare", (dir.path() / "out.img").string(), (dir.path() / "out.zeb").string()});
        EXPECT_EQ(same.out, "same\n") << same.err;
    }
}

TEST(DeviceConvert, RetriesSetHowOftenAFailingSectorIsTried) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    // Block 30 x 18 + 6 = 546. The request for the whole track starts at block 540, so the count
    // below does not include it.
    const uint32_t bad = block_of(30, 7, 18);
    fat_image::ScratchDirectory dir;
    auto reads_of_bad = [&](const std::vector<std::string>& options) {
        // A new model for each call starts with an empty transfer list, so the counts do not add
        // up over the calls.
        Devices devices;
        Medium medium = medium_of(raw);
        medium.bad_blocks.insert(bad);
        DeviceModel& model = devices.add(DeviceKind::PLAIN, std::move(medium), "/dev/sdz");
        std::vector<std::string> args = {"convert", "--force"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"/dev/sdz", (dir.path() / "out.d88").string()});
        EXPECT_EQ(devices.run(args).code, 1);
        // Counts the reads of the bad block alone, whether or not they succeed.
        return std::count_if(model.transfers().begin(), model.transfers().end(),
                             [&](const auto& t) { return !t.write && t.first_block == bad && t.blocks == 1; });
    };
    const auto once = reads_of_bad({"--retries", "1"});
    const auto twice = reads_of_bad({"--retries", "2"});
    // The test does not fix how many single reads one try costs. The difference between the two
    // counts is the cost of one more try, and it must be positive or the sums below would prove
    // nothing.
    ASSERT_GT(twice, once);
    // n tries cost once + (n - 1) x (twice - once). If the counts were 2 and 3, three tries would
    // take 4 reads and six would take 7.
    EXPECT_EQ(reads_of_bad({}), once + 2 * (twice - once)) << "three tries in all by default";
    EXPECT_EQ(reads_of_bad({"--retries=6"}), once + 5 * (twice - once));
    Devices devices;
    devices.add(DeviceKind::PLAIN, medium_of(raw), "/dev/sdz");
    // Zero, a word and a number that is too high are refused before any output is made.
    for (const char* retries : {"0", "x", "101"})
        EXPECT_EQ(devices.run({"convert", "--retries", retries, "/dev/sdz", (dir.path() / "a.d88").string()}).code, 2);
}

TEST(DeviceConvert, NoDisketteOrNoDeviceEndsWithExitCodeTwoAndWritesNothing) {
    fat_image::ScratchDirectory dir;
    const std::string out = (dir.path() / "out.img").string();
    write_bytes(dir.path() / "image.img", raw_bytes(dos_diskette(1440)));
    const std::string image = (dir.path() / "image.img").string();
    // `make` brings a fresh drive into the failing state, and `says` is a part of the message that
    // every command must then give.
    struct Case {
        const char* what;
        std::function<void(DeviceModel&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"no diskette", [](DeviceModel& m) { (void)m.eject(); }, "/dev/sdz: no diskette in the drive"},
        {"unplugged", [](DeviceModel& m) { m.vanish(); }, "gone"},
        {"mounted", [](DeviceModel& m) { m.set_busy(true); }, "refused"},
    };
    for (const Case& c : cases) {
        for (DeviceKind kind : KINDS) {
            Devices devices;
            // Each pairing of state and kind gets its own model, so an ejected or vanished drive
            // does not carry over to the next.
            c.make(devices.add(kind, medium_of(raw_bytes(dos_diskette(1440))), "/dev/sdz"));
            // The commands share the outcome: compare, too, must end with 2 here, not with the 1
            // that stands for differences.
            const std::vector<std::vector<std::string>> commands = {
                {"convert", "/dev/sdz", out}, {"info", "/dev/sdz"}, {"compare", image, "/dev/sdz"},
                {"write", image, "/dev/sdz"}};
            for (const auto& args : commands) {
                SCOPED_TRACE(std::string(c.what) + ", " + platform::device::kind_name(kind) + ": " + args[0]);
                const Result run = devices.run(args);
                EXPECT_EQ(run.code, 2);
                EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
                EXPECT_EQ(run.out, "");
            }
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(DeviceConvert, ADeviceThatGoesWhileItIsReadEndsWithItsOwnWordAndNoOutput) {
    fat_image::ScratchDirectory dir;
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(platform::device::kind_name(kind));
        Devices devices;
        DeviceModel& model = devices.add(kind, medium_of(raw_bytes(dos_diskette(1440))), "/dev/sdz");
        // Unplugged at the read of track 40.
        devices.calls = [&](const platform::DiskRequest& r, const uint8_t* table, platform::floppy::DiskDrive& drive) {
            // Cylinder 20 with head 0 is track 20 x 2 = 40. The model vanishes before the request
            // is passed on, so this very read already meets the missing device.
            if (r.function == platform::DISK_READ && r.cylinder == 20) model.vanish();
            return drive.call(r, table);
        };
        const std::string out = (dir.path() / "out.d88").string();
        const Result run = devices.run({"convert", "/dev/sdz", out});
        EXPECT_EQ(run.code, 2);
        // The whole error text is compared, so the tracks that were not read may not be reported
        // as bad sectors one by one.
        EXPECT_EQ(run.err, "zebimg: /dev/sdz: the device is gone (unplugged?)\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(DeviceConvert, TheProgressLineCountsTracksAndErrorsOnATerminalOnly) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(720));
    fat_image::ScratchDirectory dir;
    Devices devices;
    Medium medium = medium_of(raw);
    // Track 3 is cylinder 1, head 1. The progress line counts from one, so the error falls while
    // it shows "4 of 160".
    medium.bad_blocks.insert(block_of(3, 2, 9));
    devices.add(DeviceKind::PLAIN, std::move(medium), "/dev/sdz");
    const std::string out = (dir.path() / "out.d88").string();
    Result run = devices.run({"convert", "/dev/sdz", out}, true);
    EXPECT_EQ(run.code, 1);
    // The carriage return goes back to the start of the line and ESC [ K erases to its end, so
    // each report replaces the one before.
    const std::string line = "\r\x1b[K/dev/sdz: reading track ";
    EXPECT_NE(run.err.find(line + "1 of 160, 0 errors so far"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(line + "4 of 160, 0 errors so far\r\x1b[Kzebimg: /dev/sdz: C 1 H 1 R 2: data error"),
              std::string::npos)
        << "the line is cleared before the error is told";
    EXPECT_NE(run.err.find(line + "5 of 160, 1 error so far"), std::string::npos);
    // The clearing sequence is exactly four characters: carriage return, ESC, "[" and "K".
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\x1b[K") << "the line is left cleared";

    // The output exists from the first run, hence --force. The exact comparison shows that no
    // progress text appears when the stream is no terminal.
    run = devices.run({"convert", "--force", "/dev/sdz", out}, false);
    EXPECT_EQ(run.err, "zebimg: /dev/sdz: C 1 H 1 R 2: data error (10h), kept with its error mark\n");
}

}  // namespace
