// The emulated disk BIOS: its status table, change line, write protection,
// density and drive-type rules, and injected faults.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "floppy_test_support.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/floppy/raw_image.h"

using namespace platform;
using namespace platform::floppy;
using floppy_test::pattern_bytes;

namespace {

using Table = std::array<uint8_t, PARAMETER_TABLE_SIZE>;

// Starts from the start-up table, so fields a test does not name, such as the format fill byte,
// keep their start-up values. Byte 3 is the size code N, giving 128 << N bytes per sector, and
// byte 4 the last sector number: table_for(2, 18) means 18 sectors of 512 bytes.
Table table_for(uint8_t size_code, uint8_t last_sector) {
    Table table = BIOS_PARAMETER_TABLE;
    table[3] = size_code;
    table[4] = last_sector;
    return table;
}

// The loader's result is dereferenced unchecked, so the size must be one that raw images have. The
// content is the same pattern at every call, which lets expected_sector() work out what a read
// must return.
Diskette raw_diskette(size_t size) { return *load_raw(pattern_bytes(size), "x.img").value; }

// Gives every test a 1.44 MB diskette in drive 0 with the change line already cleared, and an
// empty 1.2 MB drive as drive 1. Tests alter the public members, then go through call().
class DiskBiosTest : public ::testing::Test {
public:
    DiskBiosTest() {
        // The vector points into the member table, so assigning a new value to `table` is enough
        // to change what the next BIOS call sees.
        vectors.diskette_parameters = table.data();
        EXPECT_TRUE(a.insert_diskette(raw_diskette(1474560)).ok());
        // Inserting raises the change line. Left raised, it would make the first read of each test
        // return DISK_CHANGED and transfer nothing.
        a.clear_change_line();
    }

    // Takes the cylinder before the head, while DiskRequest itself holds the head first. The
    // requests written out as braced lists further down follow the struct's order, so the two must
    // not be mixed up.
    DiskReply call(uint8_t function, uint8_t cylinder, uint8_t head, uint8_t sector,
                   uint8_t count, uint8_t drive = 0) {
        DiskRequest request;
        request.function = function;
        request.drive = drive;
        request.cylinder = cylinder;
        request.head = head;
        request.sector = sector;
        request.count = count;
        request.buffer = buffer.data();
        // The size told to the BIOS is separate from the real 20 KB of storage, so a test can
        // claim 600 bytes and still inspect what lies behind them.
        request.buffer_size = buffer_size;
        return bios.call(request);
    }

    // Works only for the 18-sector, two-head layout. Sectors count from 1: cylinder 3, head 0,
    // sector 4 is (6 * 18 + 3) * 512 = byte 56832 of the image.
    std::vector<uint8_t> expected_sector(int cylinder, int head, int r) const {
        size_t at = ((cylinder * 2 + head) * 18 + (r - 1)) * 512;
        std::vector<uint8_t> all = pattern_bytes(1474560);
        return {all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + 512)};
    }

    // Counts from 0 in units of 512 bytes, unlike the sector numbers on the diskette: part 17
    // starts at byte 8704 and holds the 18th sector transferred.
    std::vector<uint8_t> buffer_part(size_t sector) const {
        return {buffer.begin() + static_cast<long>(sector * 512),
                buffer.begin() + static_cast<long>(sector * 512 + 512)};
    }

    Table table = table_for(2, 18);
    InterruptVectors vectors;
    Drive a{CMOS_TYPE_1440K};
    Drive b{CMOS_TYPE_1200K};
    // Must stay declared after the drives and the vectors, since members are initialised in
    // declaration order and the BIOS is constructed from all three.
    FloppyDiskBios bios{a, b, vectors};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(20 * 1024, 0xCC);
    // Room for one full track of 18 * 512 = 9216 bytes, with a little to spare.
    size_t buffer_size = 9500;
};

}  // namespace

// Each row is one BIOS call on a freshly restored fixture, with the status it must return and the
// number of sectors finished before it stopped.
TEST_F(DiskBiosTest, StatusTable) {
    struct Case {
        const char* what;
        std::function<void(DiskBiosTest&)> setup;
        uint8_t function, cylinder, head, sector, count, drive;
        uint8_t status, done;
    };
    // Index 3 is sector 4, because sectors are numbered from 1. A transfer starting at sector 1
    // therefore finishes three sectors before the mark stops it.
    auto crc_on_4 = [](DiskBiosTest& t) {
        t.a.diskette()->track_for_change(3, 0).sectors[3].error = SectorError::DATA_CRC;
    };
    // The last number of a row counts whole sectors done. Sectors 17 to 19 give 2, as 19 does not
    // exist; a 600-byte buffer gives 1, as the second sector would need 1024 bytes.
    const std::vector<Case> cases = {
        {"one sector", nullptr, DISK_READ, 3, 1, 5, 1, 0, DISK_OK, 1},
        {"whole track", nullptr, DISK_READ, 79, 1, 1, 18, 0, DISK_OK, 18},
        {"verify", nullptr, DISK_VERIFY, 10, 0, 1, 18, 0, DISK_OK, 18},
        {"count 0", nullptr, DISK_READ, 0, 0, 1, 0, 0, DISK_BAD_COMMAND, 0},
        {"no such drive", nullptr, DISK_READ, 0, 0, 1, 1, 2, DISK_BAD_COMMAND, 0},
        {"bad function", nullptr, 0x42, 0, 0, 1, 1, 0, DISK_BAD_COMMAND, 0},
        {"R = 0", nullptr, DISK_READ, 0, 0, 0, 1, 0, DISK_SECTOR_NOT_FOUND, 0},
        {"past the last sector", nullptr, DISK_READ, 0, 0, 17, 3, 0, DISK_SECTOR_NOT_FOUND, 2},
        {"table with fewer sectors", [](DiskBiosTest& t) { t.table = table_for(2, 9); },
         DISK_READ, 0, 0, 1, 18, 0, DISK_SECTOR_NOT_FOUND, 9},
        {"N differs from the table", [](DiskBiosTest& t) { t.table = table_for(3, 8); },
         DISK_READ, 0, 0, 1, 1, 0, DISK_SECTOR_NOT_FOUND, 0},
        {"unformatted track", [](DiskBiosTest& t) { t.a.diskette()->unformat_track(5, 1); },
         DISK_READ, 5, 1, 1, 1, 0, DISK_ADDRESS_MARK, 0},
        {"beyond the formatted cylinders", nullptr, DISK_READ, 80, 0, 1, 1, 0, DISK_ADDRESS_MARK, 0},
        {"no data mark",
         [](DiskBiosTest& t) {
             // Index 1 is sector 2, so only sector 1 is finished.
             t.a.diskette()->track_for_change(1, 0).sectors[1].error = SectorError::NO_DATA_MARK;
         },
         DISK_READ, 1, 0, 1, 5, 0, DISK_ADDRESS_MARK, 1},
        {"CRC mark stops the read", crc_on_4, DISK_READ, 3, 0, 1, 18, 0, DISK_CRC_ERROR, 3},
        {"CRC mark stops the verify", crc_on_4, DISK_VERIFY, 3, 0, 1, 18, 0, DISK_CRC_ERROR, 3},
        {"write-protected write", [](DiskBiosTest& t) { t.a.diskette()->set_write_protected(true); },
         DISK_WRITE, 0, 0, 1, 1, 0, DISK_WRITE_PROTECTED, 0},
        {"write-protected format", [](DiskBiosTest& t) { t.a.diskette()->set_write_protected(true); },
         DISK_FORMAT, 0, 0, 0, 18, 0, DISK_WRITE_PROTECTED, 0},
        {"buffer too small", [](DiskBiosTest& t) { t.buffer_size = 600; }, DISK_READ, 0, 0, 1, 2, 0,
         DISK_DMA_OVERRUN, 1},
        {"empty drive read", nullptr, DISK_READ, 0, 0, 1, 1, 1, DISK_TIMEOUT, 0},
        {"empty drive change line", nullptr, DISK_CHANGE_LINE, 0, 0, 0, 0, 1, DISK_TIMEOUT, 0},
        {"empty drive media type", nullptr, DISK_SET_MEDIA_TYPE, 79, 0, 18, 0, 1, DISK_TIMEOUT, 0},
        {"media type", nullptr, DISK_SET_MEDIA_TYPE, 79, 0, 18, 0, 0, DISK_OK, 0},
        {"DASD type", nullptr, DISK_SET_DASD_TYPE, 0, 0, 0, 3, 0, DISK_OK, 0},
        {"reset", nullptr, DISK_RESET, 0, 0, 0, 0, 1, DISK_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskBiosTest& t = *this;
        // A new diskette removes the error marks, unformatted tracks and protection of the row
        // before. The change line is cleared after the insert because the insert raises it.
        ASSERT_TRUE(a.insert_diskette(raw_diskette(1474560)).ok());
        a.clear_change_line();
        table = table_for(2, 18);
        buffer_size = 9500;
        // A nullptr setup makes an empty std::function, which throws when called. The setup has to
        // follow the resets above, or they would undo it.
        if (c.setup) c.setup(t);
        DiskReply reply = call(c.function, c.cylinder, c.head, c.sector, c.count, c.drive);
        EXPECT_EQ(reply.status, c.status);
        // The sector count is compared only for function codes below DISK_CHANGE_LINE; for the
        // other rows the last column is not checked.
        if (c.function != DISK_CHANGE_LINE && c.function < DISK_CHANGE_LINE) {
            EXPECT_EQ(reply.sectors_done, c.done);
        }
    }
}

TEST_F(DiskBiosTest, ReadsDeliverTheSectorsAndACrcSectorsDataThenStop) {
    // Comparing the first and the last sector of the track shows that sectors are packed one after
    // another in the buffer.
    ASSERT_EQ(call(DISK_READ, 40, 1, 1, 18).status, DISK_OK);
    EXPECT_EQ(buffer_part(0), expected_sector(40, 1, 1));
    EXPECT_EQ(buffer_part(17), expected_sector(40, 1, 18));

    std::fill(buffer.begin(), buffer.end(), 0xCC);
    a.diskette()->track_for_change(3, 0).sectors[3].error = SectorError::DATA_CRC;
    DiskReply reply = call(DISK_READ, 3, 0, 1, 18);
    EXPECT_EQ(reply.status, DISK_CRC_ERROR);
    // The sector with the CRC error is delivered although it is not counted as done: its data sits
    // in part 3, while the count in the status table is 3.
    EXPECT_EQ(buffer_part(3), expected_sector(3, 0, 4));
    EXPECT_EQ(buffer[4 * 512], 0xCC);  // nothing after it

    buffer_size = 600;
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_EQ(call(DISK_READ, 0, 0, 1, 2).status, DISK_DMA_OVERRUN);
    // The buffer really goes on past the 600 bytes claimed, so a transfer that ignored the limit
    // would show up here as overwritten 0xCC.
    EXPECT_TRUE(std::all_of(buffer.begin() + 600, buffer.end(), [](uint8_t v) { return v == 0xCC; }));
}

TEST_F(DiskBiosTest, WritesLandOnTheDisketteAndClearMarks) {
    // The mark is on sector 2, inside the range written below. Reading that range back with
    // DISK_OK shows that the write removed it.
    a.diskette()->track_for_change(7, 1).sectors[1].error = SectorError::DATA_CRC;
    // Resets modified(), so that the check after the write sees the effect of the write and not of
    // placing the mark.
    a.diskette()->mark_saved();
    std::vector<uint8_t> data = pattern_bytes(3 * 512, 77);
    std::copy(data.begin(), data.end(), buffer.begin());
    ASSERT_EQ(call(DISK_WRITE, 7, 1, 1, 3).status, DISK_OK);
    EXPECT_TRUE(a.diskette()->modified());
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(call(DISK_READ, 7, 1, 1, 3).status, DISK_OK);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));

    a.diskette()->mark_saved();
    a.diskette()->set_write_protected(true);
    // Marked saved again after the protection is set, so that only the refused write could make
    // modified() true.
    a.diskette()->mark_saved();
    EXPECT_EQ(call(DISK_WRITE, 7, 1, 1, 3).status, DISK_WRITE_PROTECTED);
    EXPECT_FALSE(a.diskette()->modified());
}

TEST_F(DiskBiosTest, ChangeLineReportsEachChangeOnce) {
    // Power-up counts as a change.
    Drive fresh;
    ASSERT_TRUE(fresh.insert_diskette(raw_diskette(1474560)).ok());
    FloppyDiskBios fresh_bios(fresh, b, vectors);
    // The braced order is function, drive, head, cylinder, sector, count. The same request is sent
    // twice: the first call is refused and clears the line, the second does the read.
    DiskRequest request{DISK_READ, 0, 0, 0, 1, 1, buffer.data(), buffer_size};
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_EQ(fresh_bios.call(request).status, DISK_CHANGED);
    EXPECT_EQ(buffer[0], 0xCC);  // nothing done
    EXPECT_EQ(fresh_bios.call(request).status, DISK_OK);

    EXPECT_EQ(call(DISK_CHANGE_LINE, 0, 0, 0, 0).status, DISK_OK);
    ASSERT_TRUE(a.eject().ok());
    // With no diskette the answer is a timeout instead of a change, and asking does not lower the
    // line.
    EXPECT_EQ(call(DISK_CHANGE_LINE, 0, 0, 0, 0).status, DISK_TIMEOUT);
    EXPECT_EQ(call(DISK_READ, 0, 0, 1, 1).status, DISK_TIMEOUT);
    EXPECT_TRUE(a.change_line());  // stays raised while empty
    ASSERT_TRUE(a.insert_diskette(raw_diskette(737280)).ok());
    EXPECT_EQ(call(DISK_CHANGE_LINE, 0, 0, 0, 0).status, DISK_CHANGED);
    EXPECT_EQ(call(DISK_CHANGE_LINE, 0, 0, 0, 0).status, DISK_OK);
    EXPECT_EQ(call(DISK_READ, 0, 0, 1, 1).status, DISK_OK);

    // The first format after a swap does nothing either.
    ASSERT_TRUE(a.insert_diskette(raw_diskette(1474560)).ok());
    // One address field of cylinder, head, sector number and size code. Had the format run, the
    // track would hold 1 sector instead of 18.
    std::array<uint8_t, 4> field{0, 0, 1, 2};
    std::copy(field.begin(), field.end(), buffer.begin());
    EXPECT_EQ(call(DISK_FORMAT, 0, 0, 0, 1).status, DISK_CHANGED);
    EXPECT_EQ(a.diskette()->track(0, 0).sectors.size(), 18u);
    EXPECT_EQ(call(DISK_CHANGE_LINE, 0, 0, 0, 0).status, DISK_OK);
}

TEST_F(DiskBiosTest, FormatKeepsTheAddressFieldsAsGivenWithTheTablesFillByte) {
    // The third field names cylinder 7, head 0, although it is recorded on cylinder 2, head 1.
    // Format must store it unaltered.
    const std::vector<std::array<uint8_t, 4>> fields = {{2, 1, 1, 2}, {2, 1, 9, 2}, {7, 0, 2, 2}};
    for (size_t i = 0; i < fields.size(); ++i) {
        std::copy(fields[i].begin(), fields[i].end(), buffer.begin() + static_cast<long>(4 * i));
    }
    ASSERT_EQ(call(DISK_FORMAT, 2, 1, 0, 3).status, DISK_OK);
    const Track& track = a.diskette()->track(2, 1);
    ASSERT_EQ(track.sectors.size(), 3u);
    EXPECT_EQ(track.sectors[1].r, 9);
    EXPECT_EQ(track.sectors[2].c, 7);
    EXPECT_EQ(track.sectors[0].data, std::vector<uint8_t>(512, 0xF6));
    // Sector 9 is the second on the track, so it is found by its recorded number and not by its
    // position.
    EXPECT_EQ(call(DISK_READ, 2, 1, 9, 1).status, DISK_OK);
    EXPECT_EQ(call(DISK_READ, 2, 1, 2, 1).status, DISK_SECTOR_NOT_FOUND);  // its C is 7
    EXPECT_EQ(call(DISK_FORMAT, 90, 0, 0, 3).status, DISK_SEEK);
}

TEST_F(DiskBiosTest, DensityAndDriveTypeDecideWhatReads) {
    // Formats head 0 of a cylinder with sectors numbered from 1, building the four-byte address
    // fields in the shared buffer, whose earlier content is lost.
    auto format_list = [&](uint8_t cylinder, int sectors, uint8_t n) {
        for (int i = 0; i < sectors; ++i) {
            std::array<uint8_t, 4> field{cylinder, 0, static_cast<uint8_t>(i + 1), n};
            std::copy(field.begin(), field.end(), buffer.begin() + 4 * i);
        }
        return call(DISK_FORMAT, cylinder, 0, 0, static_cast<uint8_t>(sectors)).status;
    };
    // A 720 KB diskette: readable, and an HD layout formatted on it does not read back.
    ASSERT_TRUE(a.insert_diskette(raw_diskette(737280)).ok());
    a.clear_change_line();
    table = table_for(2, 9);
    EXPECT_EQ(call(DISK_READ, 79, 1, 1, 9).status, DISK_OK);
    table = table_for(2, 18);
    EXPECT_EQ(format_list(4, 18, 2), DISK_OK);
    EXPECT_EQ(call(DISK_READ, 4, 0, 1, 1).status, DISK_ADDRESS_MARK);
    // The table still says 18 sectors, yet nine address fields make a nine-sector track that reads
    // back.
    EXPECT_EQ(format_list(5, 9, 2), DISK_OK);
    EXPECT_EQ(call(DISK_READ, 5, 0, 1, 9).status, DISK_OK);
    // A track recorded at high density on this medium does not read either.
    a.diskette()->set_track(6, 0, make_track(6, 0, 9, 2, 0, DataRate::KBPS_500));
    EXPECT_EQ(call(DISK_READ, 6, 0, 1, 1).status, DISK_ADDRESS_MARK);

    struct Case {
        size_t image;
        uint8_t cmos;
        bool three_mode;
        uint8_t n, last;
        uint8_t status;
    };
    // `last` is both the table's last sector and the number of sectors read, so each row reads a
    // whole track. The largest, 18 * 512 = 9216 bytes, fits the 9500-byte limit.
    const std::vector<Case> cases = {
        {1261568, CMOS_TYPE_1440K, false, 3, 8, DISK_ADDRESS_MARK},
        {1261568, CMOS_TYPE_1440K, true, 3, 8, DISK_OK},
        {1261568, CMOS_TYPE_1200K, false, 3, 8, DISK_OK},
        {1228800, CMOS_TYPE_1440K, false, 2, 15, DISK_ADDRESS_MARK},
        {1228800, CMOS_TYPE_1440K, true, 2, 15, DISK_OK},
        {737280, CMOS_TYPE_1200K, false, 2, 9, DISK_OK},
        {1474560, CMOS_TYPE_1440K, false, 2, 18, DISK_OK},
        {1474560, CMOS_TYPE_NONE, false, 2, 18, DISK_BAD_COMMAND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.image << " in type " << int(c.cmos) << " 3mode "
                                          << c.three_mode);
        Drive drive(c.cmos, c.three_mode);
        ASSERT_TRUE(drive.insert_diskette(raw_diskette(c.image)).ok());
        drive.clear_change_line();
        // Has to outlive the BIOS call, because the vectors keep only a pointer to it.
        Table own = table_for(c.n, c.last);
        InterruptVectors own_vectors;
        own_vectors.diskette_parameters = own.data();
        FloppyDiskBios own_bios(drive, b, own_vectors);
        DiskRequest request{DISK_READ, 0, 1, 20, 1, c.last, buffer.data(), buffer_size};
        EXPECT_EQ(own_bios.call(request).status, c.status);
    }
}

// Faults belong to the drive and leave the diskette's own data and marks alone, so taking a fault
// back restores normal results at once.
TEST_F(DiskBiosTest, InjectedFaults) {
    a.faults().bad_sectors.push_back({7, 1, 5});
    EXPECT_EQ(call(DISK_READ, 7, 1, 1, 18).status, DISK_CRC_ERROR);
    // The bad sector is cylinder 7, head 1, sector 5, so sectors 1 to 4 are finished first.
    EXPECT_EQ(call(DISK_READ, 7, 1, 1, 18).sectors_done, 4);
    EXPECT_EQ(call(DISK_VERIFY, 7, 1, 5, 1).status, DISK_CRC_ERROR);
    EXPECT_EQ(call(DISK_READ, 7, 0, 1, 18).status, DISK_OK);
    a.faults().bad_sectors.clear();

    a.faults().not_ready = true;
    EXPECT_EQ(call(DISK_READ, 0, 0, 1, 1).status, DISK_TIMEOUT);
    EXPECT_EQ(call(DISK_CHANGE_LINE, 0, 0, 0, 0).status, DISK_TIMEOUT);
    // A reset still succeeds on a drive that is not ready; the time_out fault below makes even the
    // reset fail.
    EXPECT_EQ(call(DISK_RESET, 0, 0, 0, 0).status, DISK_OK);
    a.faults().not_ready = false;

    a.faults().write_protect = true;
    EXPECT_EQ(call(DISK_WRITE, 0, 0, 1, 1).status, DISK_WRITE_PROTECTED);
    EXPECT_EQ(call(DISK_READ, 0, 0, 1, 1).status, DISK_OK);
    a.faults().write_protect = false;

    a.faults().time_out = true;
    for (uint8_t function : {DISK_RESET, DISK_READ, DISK_CHANGE_LINE, DISK_SET_MEDIA_TYPE}) {
        EXPECT_EQ(call(function, 0, 0, 1, 1).status, DISK_TIMEOUT) << int(function);
    }
    a.faults().time_out = false;
    EXPECT_EQ(call(DISK_WRITE, 0, 0, 1, 1).status, DISK_OK);
}

// Reading sectors 1 to 18 succeeds only if the table used in place of the null pointer allows 18
// sectors of 512 bytes.
TEST_F(DiskBiosTest, WithoutATableTheStartUpTableApplies) {
    vectors.diskette_parameters = nullptr;
    EXPECT_EQ(call(DISK_READ, 0, 0, 1, 18).status, DISK_OK);
}
