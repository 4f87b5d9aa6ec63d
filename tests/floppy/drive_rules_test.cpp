// What a drive takes: a 1.2 MB drive takes no 1.44 MB diskette, in any
// container and at any insert, and formats no track of one; a raw file
// written over in a 77-cylinder layout drops what is left of its old one.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "floppy_test_support.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/raw_image.h"

using namespace platform;
using namespace platform::floppy;
using floppy_test::pattern_bytes;
using floppy_test::read_bytes;
using floppy_test::ScratchDir;
using floppy_test::write_bytes;

namespace {

using Table = std::array<uint8_t, PARAMETER_TABLE_SIZE>;

Table table_for(uint8_t size_code, uint8_t last_sector) {
    Table table = BIOS_PARAMETER_TABLE;
    table[3] = size_code;
    table[4] = last_sector;
    return table;
}

// Calls the disk BIOS for drive A: with the parameter table of a layout.
struct Bios {
    explicit Bios(Drive& drive) : bios(drive, none, vectors) {}

    uint8_t call(uint8_t function, int cylinder, int head, int sectors, uint8_t n) {
        table = table_for(n, static_cast<uint8_t>(sectors));
        vectors.diskette_parameters = table.data();
        if (function == DISK_FORMAT) {
            for (int r = 0; r < sectors; ++r) {
                std::array<uint8_t, 4> field{static_cast<uint8_t>(cylinder), static_cast<uint8_t>(head),
                                             static_cast<uint8_t>(r + 1), n};
                std::copy(field.begin(), field.end(), buffer.begin() + 4 * r);
            }
        }
        DiskRequest request{function, 0, static_cast<uint8_t>(head), static_cast<uint8_t>(cylinder),
                            1, static_cast<uint8_t>(sectors), buffer.data(), buffer.size()};
        return bios.call(request).status;
    }

    Drive none{CMOS_TYPE_NONE};
    Table table{};
    InterruptVectors vectors;
    FloppyDiskBios bios;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(9216, 0x5A);
};

Diskette raw_diskette(size_t size) { return *load_raw(pattern_bytes(size), "x.img").value; }

}  // namespace

TEST(DriveRules, A12MbDriveRefusesA144MbDisketteAtEveryInsertNamingTheFix) {
    ScratchDir dir;
    const Diskette hd144 = raw_diskette(1474560);
    // A 1.2 MB diskette with one track of the 1.44 MB layout is of that kind too.
    Diskette mixed = raw_diskette(1228800);
    mixed.set_track(40, 1, make_track(40, 1, 18, 2, 0xE5));
    struct File {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* track;
    };
    const std::vector<File> files = {
        {"x144.img", pattern_bytes(1474560), "cylinder 0 head 0 holds 18 sectors of 512 bytes"},
        {"x144.d88", *save_d88(hd144).value, "cylinder 0 head 0 holds 18 sectors of 512 bytes"},
        {"x144.imd", *save_imd(hd144, "IMD 1.18: 01/02/2024 10:00:00\r\n").value,
         "cylinder 0 head 0 holds 18 sectors of 512 bytes"},
        {"mixed.d88", *save_d88(mixed).value, "cylinder 40 head 1 holds 18 sectors of 512 bytes"},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.file(file.name);
        write_bytes(path, file.bytes);
        for (const auto& [letter, option] : {std::pair{'A', "--type-a"}, std::pair{'B', "--type-b"}}) {
            Drive drive(CMOS_TYPE_1200K);
            drive.set_letter(letter);
            drive.set_queue({path});
            // At start (the queue is checked), at N in the panel, and by name.
            for (const Outcome& out : {drive.check_queue(), drive.insert_next(), drive.insert_file(path)}) {
                ASSERT_FALSE(out.ok());
                EXPECT_NE(out.error.find(path + ": a 1.44 MB diskette ("), std::string::npos) << out.error;
                EXPECT_NE(out.error.find(file.track), std::string::npos) << out.error;
                EXPECT_NE(out.error.find("does not fit a 1.2 MB drive"), std::string::npos) << out.error;
                EXPECT_NE(out.error.find(std::string(option) + " 1.44 or " + option + " 3mode"), std::string::npos)
                    << out.error;
                EXPECT_EQ(out.error.find("for A:"), std::string::npos) << out.error;
                EXPECT_FALSE(drive.has_diskette());
            }
        }
        EXPECT_EQ(read_bytes(path), file.bytes);  // the file is left alone
        Drive plain(CMOS_TYPE_1440K);
        EXPECT_TRUE(plain.insert_file(path).ok());
        Drive three_mode(CMOS_TYPE_1440K, true);
        EXPECT_TRUE(three_mode.insert_file(path).ok());
    }
    // A drive that does not know its letter names both options.
    Drive unnamed(CMOS_TYPE_1200K);
    Outcome out = unnamed.insert_diskette(hd144);
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error.find("--type-b 1.44 or --type-b 3mode (--type-a for A:)"), std::string::npos) << out.error;
    EXPECT_FALSE(unnamed.has_diskette());
    // What a 5.25-inch drive takes.
    for (size_t size : {size_t{1228800}, size_t{1261568}, size_t{737280}}) {
        SCOPED_TRACE(size);
        Drive drive(CMOS_TYPE_1200K);
        EXPECT_TRUE(drive.insert_diskette(raw_diskette(size)).ok());
    }
}

// A layout the drive cannot record reports success and leaves a track that
// does not read back, as the 1.44 MB drive does with the 1.2 MB family.
TEST(DriveRules, ALayoutTheDriveCannotRecordIsFormattedUnreadable) {
    struct Case {
        uint8_t cmos;
        bool three_mode;
        int sectors;
        uint8_t n;
        bool reads_back;
    };
    const std::vector<Case> cases = {
        {CMOS_TYPE_1200K, false, 18, 2, false}, {CMOS_TYPE_1440K, false, 8, 3, false},
        {CMOS_TYPE_1200K, false, 15, 2, true},  {CMOS_TYPE_1200K, false, 8, 3, true},
        {CMOS_TYPE_1440K, false, 18, 2, true},  {CMOS_TYPE_1440K, true, 8, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.cmos) << " 3mode " << c.three_mode << ", "
                                          << c.sectors << " sectors of " << (128 << c.n));
        Drive drive(c.cmos, c.three_mode);
        ASSERT_TRUE(drive.insert_diskette(Diskette(Density::HD)).ok());
        drive.clear_change_line();
        Bios bios(drive);
        EXPECT_EQ(bios.call(DISK_FORMAT, 3, 1, c.sectors, c.n), DISK_OK);
        EXPECT_EQ(bios.call(DISK_WRITE, 3, 1, c.sectors, c.n), c.reads_back ? DISK_OK : DISK_ADDRESS_MARK);
        EXPECT_EQ(bios.call(DISK_READ, 3, 1, c.sectors, c.n), c.reads_back ? DISK_OK : DISK_ADDRESS_MARK);
    }
}

// A blank diskette in a 1.2 MB drive does not become a 1.44 MB one: every
// track formatted in that layout is left unformatted, also one that held
// a 1.2 MB track before, and the new file is never made.
TEST(DriveRules, ABlankDisketteInA12MbDriveNeverBecomesA144MbOne) {
    ScratchDir dir;
    const std::string path = dir.file("new.img");
    Drive drive(CMOS_TYPE_1200K);
    ASSERT_TRUE(drive.insert_blank(path).ok());
    drive.clear_change_line();
    Bios bios(drive);
    ASSERT_EQ(bios.call(DISK_FORMAT, 0, 0, 15, 2), DISK_OK);
    for (int t = 0; t < 160; ++t) ASSERT_EQ(bios.call(DISK_FORMAT, t / 2, t % 2, 18, 2), DISK_OK) << t;
    EXPECT_TRUE(drive.blank());
    ASSERT_TRUE(drive.eject().ok());
    EXPECT_FALSE(std::filesystem::exists(path));
}

namespace {

// What a one-drive copy of a JPN2HD diskette does to the target: each of
// its 154 tracks formatted in that layout and written, up to `tracks`.
void write_jpn2hd(Bios& bios, int tracks) {
    for (int t = 0; t < tracks; ++t) {
        ASSERT_EQ(bios.call(DISK_FORMAT, t / 2, t % 2, 8, 3), DISK_OK) << t;
        std::fill(bios.buffer.begin(), bios.buffer.begin() + 8192, static_cast<uint8_t>(t));
        ASSERT_EQ(bios.call(DISK_WRITE, t / 2, t % 2, 8, 3), DISK_OK) << t;
    }
}

}  // namespace

TEST(DriveRules, AJpn2hdCopyOntoA80CylinderRawFileSavesAJpn2hdImage) {
    for (size_t old_size : {size_t{1474560}, size_t{1228800}}) {
        SCOPED_TRACE(old_size);
        ScratchDir dir;
        const std::string path = dir.file("target.img");
        write_bytes(path, pattern_bytes(old_size));
        Drive drive(CMOS_TYPE_1440K, true);
        ASSERT_TRUE(drive.insert_file(path).ok());
        drive.clear_change_line();
        Bios bios(drive);
        write_jpn2hd(bios, 154);

        EXPECT_EQ(drive.storage_problem(), "");
        ASSERT_TRUE(drive.save().ok());
        EXPECT_EQ(drive.describe(), "target.img, old cylinders 77-79 dropped");
        const std::vector<uint8_t> saved = read_bytes(path);
        ASSERT_EQ(saved.size(), 1261568u);
        for (int t : {0, 77, 153}) EXPECT_EQ(saved[static_cast<size_t>(t) * 8192 + 100], t) << t;
        Loaded<OpenedImage> back = open_image_file(path);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.value->diskette.formatted_cylinders(), 77);
        EXPECT_EQ(back.value->diskette.track(76, 1), drive.diskette()->track(76, 1));
    }
}

// A diskette that really mixes layouts still cannot be a raw file.
TEST(DriveRules, MixedLayoutsStayUnstorableAsRaw) {
    struct Case {
        const char* name;
        int tracks;  // of JPN2HD written
        std::function<void(Diskette&)> change;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"a track of the old layout inside JPN2HD's cylinders", 152, [](Diskette&) {},
         "cylinder 76 head 0 has 18 sectors, not 8"},
        {"an odd track past them", 154, [](Diskette& d) { d.set_track(78, 0, make_track(78, 0, 17, 2, 0)); },
         "cylinder 78 head 0 lies beyond the layout"},
        {"an old track with an error mark past them", 154,
         [](Diskette& d) { d.track_for_change(79, 1).sectors[3].error = SectorError::DATA_CRC; },
         "cylinder 79 head 1 lies beyond the layout"},
        {"a cylinder past any raw layout", 154, [](Diskette& d) { d.set_track(80, 0, make_track(80, 0, 18, 2, 0)); },
         "cylinder 80 head 0 lies beyond the layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("target.img");
        const std::vector<uint8_t> original = pattern_bytes(1474560);
        write_bytes(path, original);
        Drive drive(CMOS_TYPE_1440K, true);
        ASSERT_TRUE(drive.insert_file(path).ok());
        drive.clear_change_line();
        Bios bios(drive);
        write_jpn2hd(bios, c.tracks);
        c.change(*drive.diskette());
        EXPECT_EQ(drive.storage_problem(), std::string("not storable as raw: ") + c.problem);
        EXPECT_FALSE(drive.save().ok());
        EXPECT_EQ(drive.describe().find("dropped"), std::string::npos) << drive.describe();
        EXPECT_EQ(read_bytes(path), original);
    }
}
