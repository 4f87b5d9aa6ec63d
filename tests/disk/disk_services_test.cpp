/*
 * Checks the low-level floppy services: the request a track format sends, the parameter tables,
 * drive recovery and absolute sector access. The format test replaces the disk BIOS with one that
 * only records, while the recovery tests run on emulated diskettes. Those put a format in force
 * before they call recover_drive, because the table that must remain afterwards depends on it.
 */
#include <gtest/gtest.h>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "tests/disk/rig.h"

namespace {

// Remembers the last request with a copy of its buffer.
class RecordingBios : public platform::DiskBios {
public:
    // The bytes are copied because the request only points at the caller's buffer, which may be
    // gone once the call returns. The default reply counts as success.
    platform::DiskReply call(const platform::DiskRequest& request) override {
        last = request;
        data.assign(request.buffer, request.buffer + request.buffer_size);
        return {};
    }
    platform::DiskRequest last;
    std::vector<uint8_t> data;
};

TEST(FormatTrack, AddressFieldsPerSector) {
    platform::testing::TestMachine tm;
    RecordingBios bios;
    tm.set_disk_bios(bios);
    // Track 5 is cylinder 2, head 1, as 5 = 2 * 2 + 1.
    ASSERT_EQ(disk::format_track(tm.machine, 1, 5, 8), 0);
    EXPECT_EQ(bios.last.function, platform::DISK_FORMAT);
    EXPECT_EQ(bios.last.drive, 1);
    EXPECT_EQ(bios.last.head, 1);
    EXPECT_EQ(bios.last.cylinder, 2);
    EXPECT_EQ(bios.last.count, 8);
    std::vector<uint8_t> expected;
    // Four bytes per sector: cylinder, head, sector number from 1, and size code. Eight sectors
    // per track select code 3, which is 1024 bytes.
    for (uint8_t r = 1; r <= 8; ++r) expected.insert(expected.end(), {2, 1, r, 3});
    EXPECT_EQ(bios.data, expected);

    ASSERT_EQ(disk::format_track(tm.machine, 0, 0, 18), 0);
    ASSERT_EQ(bios.data.size(), 72u);
    // Eighteen sectors give 18 * 4 = 72 bytes, each group ending in size code 2 for 512-byte
    // sectors.
    for (size_t s = 0; s < 18; ++s) EXPECT_EQ(bios.data[s * 4 + 3], 2);
}

TEST(ParameterTables, SectorSizeAndCountPerKind) {
    for (int kind : {disk::FORMAT_JPN2HD, disk::FORMAT_1024_8}) {
        // Byte 3 of a table is the size code (128 << 3 = 1024), byte 4 the last sector of a track.
        EXPECT_EQ(disk::parameter_table(kind)[3], 3);
        EXPECT_EQ(disk::parameter_table(kind)[4], 8);
    }
    EXPECT_TRUE(std::equal(disk::parameter_table(146), disk::parameter_table(146) + 11, disk::parameter_table(148)));
    // A format without a table of its own gives null, so callers must check before they read from
    // it.
    EXPECT_EQ(disk::parameter_table(143), nullptr);
}

TEST(RecoverDrive, WaitBoxAndStartUpTable) {
    {
        rig::Rig r;
        ui::Ui ui(r.machine);
        ui.screen.screen_init();
        disk::DiskState state;
        rig::prepare(r.machine, state);
        r.insert(0, rig::plain_diskette(80, 18, 2, 18));
        // Set before the recovery, since the box is looked for only at the moment of each BIOS
        // call.
        r.watch_wait_box();
        disk::apply_format(state, disk::FORMAT_1440K);
        disk::install_parameter_table(r.machine, disk::FORMAT_1440K);
        disk::recover_drive(ui, state, 0);
        EXPECT_GT(r.wait_box_calls, 0);
        EXPECT_EQ(r.tm.vectors.diskette_parameters, state.saved_parameter_vector);
        EXPECT_NE(r.tm.text_at(22, 9, 6), " WAIT ");  // gone again
    }
}

TEST(RecoverDrive, KeepsTheTableOfA1024ByteFormat) {
    rig::Rig r;
    ui::Ui ui(r.machine);
    ui.screen.screen_init();
    disk::DiskState state;
    rig::prepare(r.machine, state);
    r.insert(1, rig::plain_diskette(77, 8, 3, 0));
    // Detection leaves the table for 1024-byte sectors installed, and recovery must not replace it
    // with the start-up one.
    ASSERT_EQ(disk::detect_and_apply_format(ui, state, 1), disk::FORMAT_1024_8);
    disk::recover_drive(ui, state, 1);
    // A retry of the failed track must still find 1024-byte sectors.
    std::vector<uint8_t> track(disk::TRACK_BUFFER_SIZE);
    EXPECT_EQ(disk::read_track(r.machine, 1, 0, 3, 8, track.data(), track.size()), 0);
}

TEST(AbsoluteDiskIo, GivesTheBiosStatusOfAFailure) {
    platform::testing::TestMachine tm;
    std::vector<uint8_t> sector(512);
    // The result is the high byte of AX, so 8002h comes back as 80h.
    EXPECT_EQ(disk::absolute_disk_io(tm.machine, false, 0, 0, 1, sector.data(), sector.size()), 0x80);  // AX 8002h
    EXPECT_EQ(disk::absolute_disk_io(tm.machine, true, 7, 0, 1, sector.data(), sector.size()), 0x01);
    EXPECT_EQ(disk::absolute_disk_io(tm.machine, false, 2, 0, 1, sector.data(), sector.size()), 0);  // C: boot sector
}

}  // namespace
