// zebimg write: an image onto the diskette in a drive through the disk
// BIOS, verified by reading it back; formatted first when asked (and
// refused with the drive's layouts when it cannot); refused for images a
// drive cannot write, diskettes that hold files, and write protection.
#include <gtest/gtest.h>

#include "platform/floppy/image_file.h"
#include "tests/zebimg/device_rig.h"

namespace {

using namespace device_rig;
using namespace zebimg_rig;
using platform::floppy::Diskette;
using platform::testing::LAYOUT_1440K;
using platform::testing::LAYOUT_720K;

// Counts write transfers whether or not they succeeded, so a result of 0 means that no write was
// even tried, not merely that none worked.
size_t writes(const DeviceModel& model) {
    return static_cast<size_t>(
        std::count_if(model.transfers().begin(), model.transfers().end(), [](const auto& t) { return t.write; }));
}

// D88 stores a header with each sector, so the marks, numbers and sizes a test sets on d survive
// in the file. A failed encode is recorded without stopping the test, and an empty file is then
// written, so value is read only when ok() holds.
std::string d88_of(const fs::path& dir, const std::string& name, const Diskette& d) {
    auto bytes = platform::floppy::encode_image(d, platform::floppy::Container::D88);
    EXPECT_TRUE(bytes.ok()) << bytes.error;
    const std::string path = (dir / name).string();
    write_bytes(path, bytes.ok() ? *bytes.value : std::vector<uint8_t>{});
    return path;
}

TEST(DeviceWrite, EveryTrackInOneRequestThenReadBack) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    fat_image::ScratchDirectory dir;
    const std::string image = (dir.path() / "a.img").string();
    write_bytes(image, raw);
    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::SCSI, DeviceKind::UFI}) {
        SCOPED_TRACE(platform::device::kind_name(kind));
        Devices devices;
        DeviceModel& model = devices.add(kind, Medium::diskette(LAYOUT_1440K), "/dev/sdz");
        Result run = devices.run({"write", image, "/dev/sdz"});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "/dev/sdz: 160 tracks of 1.44MB written and verified\n");
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), model.bytes().begin(), model.bytes().end()));
        size_t whole = 0;
        // A track counts only when one successful write covers all 18 blocks, starting at a block
        // divisible by 18. The bool adds 1 or 0, so 80 cylinders with 2 heads give 160; a track
        // sent as two requests of 9 blocks would add nothing.
        for (const auto& t : model.transfers()) whole += t.write && t.ok && t.blocks == 18 && t.first_block % 18 == 0;
        EXPECT_EQ(whole, 160u) << "a track was not written in one request";
        EXPECT_EQ(tracks_read(model, 18).size(), 160u) << "not every track was read back";

        // Without verify nothing is read after the first write.
        (void)model.swap(Medium::diskette(LAYOUT_1440K));
        // The log still holds the first run's transfers. Left in place, the search below would
        // stop at a write of that run and count its read-back against this one.
        model.clear_log();
        run = devices.run({"write", "--no-verify", image, "/dev/sdz"});
        ASSERT_EQ(run.code, 0) << run.err;
        const auto first_write = std::find_if(model.transfers().begin(), model.transfers().end(),
                                              [](const auto& t) { return t.write; });
        // Reads before the first write are allowed. With no write at all the range is empty and
        // this check passes; the byte comparison after it is what catches that.
        EXPECT_TRUE(std::none_of(first_write, model.transfers().end(), [](const auto& t) { return !t.write; }));
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), model.bytes().begin(), model.bytes().end()));
    }
}

TEST(DeviceWrite, ADisketteInTheImagesLayoutNeedsNoFormatEvenWithoutAFormatOfItsOwn) {
    // No boot sector of a format on it: the system detects nothing, yet
    // its tracks are the image's.
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1200));
    fat_image::ScratchDirectory dir;
    const std::string image = (dir.path() / "a.img").string();
    write_bytes(image, raw);
    Devices devices;
    DeviceModel& model = devices.add(DeviceKind::PLAIN, Medium::diskette(platform::testing::LAYOUT_1200K), "/dev/sdz");
    const Result run = devices.run({"write", image, "/dev/sdz"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), model.bytes().begin(), model.bytes().end()));
}

TEST(DeviceWrite, AnotherLayoutNeedsFormatWhichADriveThatCannotFormatItRefuses) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(720));
    fat_image::ScratchDirectory dir;
    const std::string image = (dir.path() / "a.img").string();
    write_bytes(image, raw);
    for (bool blank : {false, true}) {
        SCOPED_TRACE(blank ? "blank diskette" : "1.44 MB diskette");
        Devices devices;
        DeviceModel& model = devices.add(DeviceKind::UFI, blank ? Medium::blank() : Medium::diskette(LAYOUT_1440K),
                                         "/dev/sdz");
        Result run = devices.run({"write", image, "usb"});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("the image 720KB (9 x 512, 80 cylinders): give --format"), std::string::npos) << run.err;
        EXPECT_EQ(writes(model), 0u);
        // The refusal must come before the drive changes anything. The zero also serves the second
        // run: the counter is not cleared in between, so the 160 expected there belongs to that
        // run alone.
        EXPECT_EQ(model.counters().formats, 0);

        run = devices.run({"write", "--format", image, "usb"});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(model.counters().formats, 160) << "one FORMAT UNIT per track";
        ASSERT_EQ(model.medium()->layout(), &LAYOUT_720K);
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), model.bytes().begin(), model.bytes().end()));
    }
    // A loop device formats only its own layout: the drive's word, naming both.
    Devices devices;
    DeviceModel& model = devices.add(DeviceKind::PLAIN, Medium::diskette(LAYOUT_1440K), "/dev/loop7");
    const Result run = devices.run({"write", "--format", image, "/dev/loop7"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err,
              "zebimg: /dev/loop7 cannot format 9 x 512 (720 KB); it formats only its diskette's own layout, "
              "18 x 512 (1.44 MB)\n");
    EXPECT_EQ(writes(model), 0u);
}

TEST(DeviceWrite, ImagesADriveCannotWriteAreRefusedNamingTheTrack) {
    const Diskette good = dos_diskette(1440);
    fat_image::ScratchDirectory dir;
    struct Case {
        const char* name;
        std::function<void(Diskette&)> spoil;
        const char* says;
    };
    // Track numbers in the messages are cylinder * 2 + head: cylinder 40, head 1 gives 81, and
    // cylinder 70, head 1 gives 141. Sector indexes count from 0 but R from 1, so sectors[4] is
    // reported as R 5.
    const Case cases[] = {
        {"marked.d88",
         [](Diskette& d) { d.track_for_change(3, 0).sectors[4].error = platform::floppy::SectorError::DATA_CRC; },
         "C 3 H 0 R 5 carries an error mark: a drive cannot write it so"},
        {"deleted.d88", [](Diskette& d) { d.track_for_change(9, 1).sectors[0].deleted = true; },
         "C 9 H 1 R 1 carries an error mark: a drive cannot write it so"},
        {"bigger.d88",
         [](Diskette& d) {
             // Size code n stands for 128 << n bytes, so n = 3 needs 1024 bytes of data. Both
             // change together, which leaves the sector consistent in itself and wrong only for
             // the format.
             auto& s = d.track_for_change(40, 1).sectors[2];
             s.n = 3;
             s.data.resize(1024);
         },
         "track 81 (cylinder 40, head 1) holds sectors the 1.44MB format does not have (C 40 H 1 R 3, 1024 bytes)"},
        {"numbered.d88", [](Diskette& d) { d.track_for_change(2, 0).sectors[17].r = 19; },
         "track 4 (cylinder 2, head 0) holds sectors the 1.44MB format does not have (C 2 H 0 R 19, 512 bytes)"},
        {"short.d88", [](Diskette& d) { d.track_for_change(7, 0).sectors.pop_back(); },
         "track 14 (cylinder 7, head 0) holds 17 sectors, the 1.44MB format 18"},
        {"unformatted.d88", [](Diskette& d) { d.unformat_track(70, 1); },
         "track 141 (cylinder 70, head 1) is unformatted: a diskette is written whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diskette d = good;
        c.spoil(d);
        const std::string image = d88_of(dir.path(), c.name, d);
        Devices devices;
        DeviceModel& model = devices.add(DeviceKind::UFI, Medium::diskette(LAYOUT_1440K), "/dev/sdz");
        // With --format and --yes given, neither a missing format nor files on the diskette can be
        // the reason for the refusal. The image alone decides it, before any transfer.
        const Result run = devices.run({"write", "--format", "--yes", image, "/dev/sdz"});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "zebimg: " + image + ": " + c.says + "\n");
        EXPECT_EQ(model.transfers().size(), 0u) << "the drive was touched";
    }
}

TEST(DeviceWrite, AProtectedDisketteOrOneWithFilesIsLeftAsItWas) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    fat_image::ScratchDirectory dir;
    const std::string image = (dir.path() / "a.img").string();
    write_bytes(image, raw);
    fat_image::Spec spec{1440, "", "OLD", {{"KEEP.TXT", content(700, 5)}, {"ME.TXT", content(90, 6)}}};
    const std::vector<uint8_t> with_files = fat_image::build(spec);
    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::UFI}) {
        SCOPED_TRACE(platform::device::kind_name(kind));
        Devices devices;
        DeviceModel& model = devices.add(kind, medium_of(with_files), "/dev/sdz");
        Result run = devices.run({"write", image, "/dev/sdz"});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "zebimg: /dev/sdz: the diskette (label OLD) holds 2 files: give --yes to write over it\n");
        EXPECT_EQ(writes(model), 0u);
        run = devices.run({"write", "--yes", image, "/dev/sdz"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), model.bytes().begin(), model.bytes().end()));

        // The local medium stays behind as the reference for the last comparison. Passing both
        // --yes and --format shows that neither gets past write protection.
        Medium medium = Medium::diskette(LAYOUT_1440K);
        medium.write_protected = true;
        model.swap(medium);
        run = devices.run({"write", "--yes", "--format", image, "/dev/sdz"});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("/dev/sdz: the diskette is write-protected: nothing written"), std::string::npos)
            << run.err;
        EXPECT_TRUE(model.medium()->bytes == medium.bytes);
    }
}

TEST(DeviceWrite, TheReadBackFindsChangedAndUnreadableSectors) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    fat_image::ScratchDirectory dir;
    const std::string image = (dir.path() / "a.img").string();
    write_bytes(image, raw);
    Devices devices;
    Medium medium = Medium::diskette(LAYOUT_1440K);
    // Track 6 is cylinder 3, head 0 (3 * 2 + 0), which is why the report names C 3 H 0 R 7. The
    // block has to be added before the medium is moved into the model.
    medium.bad_blocks.insert(block_of(6, 7, 18));  // takes the write, never reads
    devices.add(DeviceKind::PLAIN, std::move(medium), "/dev/sdz");
    // Writes of track 9 reach the diskette changed.
    devices.calls = [](const platform::DiskRequest& r, const uint8_t* table, platform::floppy::DiskDrive& drive) {
        // Only writes of cylinder 4, head 1 (4 * 2 + 1 = 9) are altered. Reads and the other
        // tracks go to the drive as they came, so the read-back sees what the diskette really
        // holds.
        if (r.function != platform::DISK_WRITE || r.cylinder * 2 + r.head != 9) return drive.call(r, table);
        // The change is made in a copy because the request's buffer belongs to the caller, whose
        // own bytes must stay those of the image. The copy lives until the drive has returned.
        std::vector<uint8_t> spoiled(r.buffer, r.buffer + r.buffer_size);
        // Counted from the start of the track this is byte 1034, inside the third sector (1024 to
        // 1535). One flipped bit there must be enough for the report of sector 3.
        spoiled[512 * 2 + 10] ^= 1;
        platform::DiskRequest changed = r;
        changed.buffer = spoiled.data();
        return drive.call(changed, table);
    };
    const Result run = devices.run({"write", image, "/dev/sdz"});
    // Exit code 1 marks a run that did its work and found differences; the refusals in the tests
    // above end with 2. Both faults are reported, so the unreadable sector on track 6 does not end
    // the comparison before track 9.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out,
              "/dev/sdz: C 3 H 0 R 7: unreadable (10h)\n/dev/sdz: track 9 (cylinder 4, head 1): sector 3 differs\n");
    EXPECT_EQ(run.err, "zebimg: /dev/sdz: the diskette read back differs from " + image + "\n");
}

}  // namespace
