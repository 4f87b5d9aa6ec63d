// The floppy backend against a model of the Linux floppy driver: drive
// types, formats of every layout read back, write protection, changes of
// diskette, bad sectors and refusals, on a stock kernel (block transfers
// only) and on one with raw controller commands.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/device/floppy_drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/testing/floppy_model.h"
#include "tests/device/bios_call.h"

using namespace platform;
using namespace platform::device;
using platform::testing::FloppyDisk;
using platform::testing::FloppyModel;

namespace {

using bios_call::Table;
using bios_call::table_for;

// The names depend on the order of LAYOUTS, so reordering that table would silently give the tests
// other diskettes. Sectors per track are 18, 15, 9 and 8 in this order.
const Layout& L1440 = LAYOUTS[0];
const Layout& L1200 = LAYOUTS[1];
const Layout& L720 = LAYOUTS[2];
const Layout& L1232 = LAYOUTS[3];

// The values are the CMOS type, whether the drive itself can do 3-mode, and whether the kernel
// takes raw commands. The second is separate from the three_mode a test passes to Rig, which is
// what the backend is told.
constexpr FloppyModel::Drive DRIVE_1440{4, false, false};
constexpr FloppyModel::Drive DRIVE_1200{2, false, false};
constexpr FloppyModel::Drive DRIVE_720{3, false, false};
constexpr FloppyModel::Drive DRIVE_3MODE{4, true, false};

// Works on a copy, so the shared constants keep raw commands off.
FloppyModel::Drive with_raw(FloppyModel::Drive drive, bool raw) {
    drive.raw_commands = raw;
    return drive;
}

std::string path_text(bool raw) { return raw ? "raw commands" : "stock kernel"; }

// A layout in a drive of one type, tried on both ways of using the driver.
struct DriveCase {
    // The three_mode flag is the user's setting, which may disagree with the drive type on
    // purpose. The layout is a reference, so it has to name an entry that outlives the case, as
    // the LAYOUTS entries do.
    const char* what;
    FloppyModel::Drive type;
    bool three_mode;
    const Layout& layout;
};

// Runs all cases on the stock kernel first and then with raw commands. A fatal assertion inside
// check leaves only that call, so the other cases still run under their own trace text.
void on_both_paths(std::span<const DriveCase> cases, const std::function<void(const DriveCase&, bool raw)>& check) {
    for (const bool raw : {false, true})
        for (const DriveCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + path_text(raw));
            check(c, raw);
        }
}

// A modelled drive and the backend that uses it. The model has to stay declared before drive,
// because members are built in that order and drive takes its node from the model.
struct Rig {
    FloppyModel model;
    FloppyDrive drive;
    // One buffer serves every call, so a write sends whatever the last read or format left in it.
    // It starts as CCh to make untouched bytes stand out, and its 20480 bytes exceed the longest
    // track used here, 18 * 512 = 9216.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(20 * 1024, 0xCC);

    Rig(FloppyModel::Drive type, std::optional<FloppyDisk> disk, bool three_mode = false)
        : model(type, std::move(disk)), drive(model.node(), FloppySetup{three_mode}) {}

    DiskReply call(uint8_t function, int cylinder, int head, int sector, int count, const Table& table) {
        return drive.call(bios_call::request(function, cylinder, head, sector, count, buffer, 9216), table.data());
    }
    DiskReply read(int cylinder, int head, int sector, int count, const Table& table) {
        return call(DISK_READ, cylinder, head, sector, count, table);
    }
    // As the system formats: set-media-type, then the address list in the buffer.
    DiskReply format(int cylinder, int head, const Layout& layout, uint8_t fill = 0xF6, int first_r = 1) {
        DiskRequest media;
        media.function = DISK_SET_MEDIA_TYPE;
        // The same last cylinder number is given for every layout, even for 1232 KB, which ends at
        // 76; the sector count is what tells the layouts apart here.
        media.cylinder = 79;
        media.sector = static_cast<uint8_t>(layout.sectors_per_track);
        const Table table = table_for(layout.size_code(), layout.sectors_per_track, fill);
        // This call has to succeed even for a layout the drive cannot hold; the refusal is
        // expected from the format call that follows.
        EXPECT_EQ(drive.call(media, table.data()).status, DISK_OK);
        // Overwrites the start of the shared buffer. Normally the list numbers its sectors from 1;
        // another first_r gives the nonstandard tracks of the address list test.
        bios_call::put_address_list(buffer, cylinder, head, layout, first_r);
        return call(DISK_FORMAT, cylinder, head, 0, layout.sectors_per_track, table);
    }
    // Opened, the change reported at power-up taken.
    void ready() {
        const floppy::Outcome opened = drive.open();
        ASSERT_TRUE(opened.ok()) << opened.error;
        // The first read after opening transfers nothing for the caller and only reports the
        // change. Without taking it here, the first real read of each test would fail. It needs a
        // diskette in the drive, since an empty one answers DISK_TIMEOUT.
        ASSERT_EQ(read(0, 0, 1, 1, table_for(L1440)).status, DISK_CHANGED);
        // Cleared last, so that the counts a test looks at hold only its own transfers.
        model.clear_counters();
    }
    // Cuts one track out of the model's image, in which both heads of a cylinder follow each
    // other. For 1.44 MB, cylinder 3 head 1 is track 7 and starts at 7 * 9216 = 64512.
    std::vector<uint8_t> track_of(const Layout& layout, int cylinder, int head) const {
        const std::vector<uint8_t> image = model_disk().image(layout);
        const size_t at = size_t(cylinder * 2 + head) * layout.track_bytes();
        return {image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + layout.track_bytes())};
    }
    // The cast is there because disk() is not a const method. The result is dereferenced
    // unchecked, so this may be called only while a diskette is in the model.
    const FloppyDisk& model_disk() const { return *const_cast<FloppyModel&>(model).disk(); }
    std::vector<uint8_t> buffer_bytes(size_t n) const { return {buffer.begin(), buffer.begin() + static_cast<long>(n)}; }
};

}  // namespace

TEST(FloppyDriveOpen, TellsTheDriveTypeAndThePath) {
    struct Case {
        int cmos;
        bool user_three_mode;
        uint8_t system_code;
        bool three_mode;
        const char* name;
    };
    // The user's 3-mode setting takes effect only on the 1.44 MB type and is dropped for the 1.2
    // MB and 720 KB ones. CMOS types 3 and 6 are both reported to the system as a 1.44 MB drive,
    // while describe() still names the real type.
    const Case cases[] = {
        {4, false, CMOS_TYPE_1440K, false, "1.44 MB drive"},
        {4, true, CMOS_TYPE_1440K, true, "1.44 MB drive, 3-mode"},
        {2, true, CMOS_TYPE_1200K, false, "1.2 MB drive"},
        {3, true, CMOS_TYPE_1440K, false, "720 KB drive"},
        {6, false, CMOS_TYPE_1440K, false, "2.88 MB drive"},
    };
    for (const bool raw : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + path_text(raw));
            Rig rig({c.cmos, false, raw}, FloppyDisk::diskette(L1440), c.user_three_mode);
            const floppy::Outcome opened = rig.drive.open();
            ASSERT_TRUE(opened.ok()) << opened.error;
            EXPECT_EQ(rig.drive.cmos_code(), c.system_code);
            EXPECT_EQ(rig.drive.three_mode(), c.three_mode);
            EXPECT_EQ(rig.drive.raw_commands(), raw);
            // An exact match: no diskette density is added yet, since that appears only after a
            // successful read.
            EXPECT_EQ(rig.drive.describe(), std::string("/dev/fd0 (") + c.name + ")");
            EXPECT_EQ(rig.model.open_nodes(), 0);  // let go until the first call
        }
}

TEST(FloppyDriveOpen, RefusesWhatItCannotUse) {
    {
        // CMOS type 1 is refused at open, and the message has to name the drive so that the user
        // sees why.
        Rig rig({1, false, false}, FloppyDisk::diskette(L720));
        const floppy::Outcome opened = rig.drive.open();
        ASSERT_FALSE(opened.ok());
        EXPECT_NE(opened.error.find("360 KB drive"), std::string::npos) << opened.error;
    }
    {
        Rig rig(DRIVE_1440, FloppyDisk::diskette(L1440));
        rig.model.set_busy(true);
        const floppy::Outcome opened = rig.drive.open();
        ASSERT_FALSE(opened.ok());
        EXPECT_NE(opened.error.find("refused"), std::string::npos) << opened.error;
    }
    // An empty drive opens, and every call says not ready.
    Rig rig(DRIVE_1440, std::nullopt);
    // The missing diskette is no error at open. Both a read and the change line query then report
    // it as DISK_TIMEOUT.
    ASSERT_TRUE(rig.drive.open().ok());
    EXPECT_FALSE(rig.drive.has_diskette());
    EXPECT_EQ(rig.read(0, 0, 1, 1, table_for(L1440)).status, DISK_TIMEOUT);
    EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table_for(L1440)).status, DISK_TIMEOUT);
}

TEST(FloppyDriveRead, ProbesTheGeometryTheTableGivesAtEachRate) {
    const DriveCase cases[] = {
        {"1.44 MB in a 1.44 MB drive", DRIVE_1440, false, L1440},
        {"720 KB in a 1.44 MB drive (250 kbps)", DRIVE_1440, false, L720},
        {"720 KB in a 720 KB drive", DRIVE_720, false, L720},
        {"720 KB in a 1.2 MB drive (300 kbps)", DRIVE_1200, false, L720},
        {"1.2 MB in a 1.2 MB drive", DRIVE_1200, false, L1200},
        {"1232 KB in a 1.2 MB drive", DRIVE_1200, false, L1232},
        {"1232 KB in a 3-mode drive", DRIVE_3MODE, true, L1232},
    };
    on_both_paths(cases, [&](const DriveCase& c, bool raw) {
        Rig rig(with_raw(c.type, raw), FloppyDisk::diskette(c.layout, 7), c.three_mode);
        rig.ready();
        const int last_cylinder = c.layout.cylinders - 1;
        // Reads the whole last track, which fails if cylinder, head or track length were worked
        // out for another layout: cylinder 79 for 1.44 MB, but 76 for 1232 KB.
        const DiskReply got = rig.read(last_cylinder, 1, 1, c.layout.sectors_per_track, table_for(c.layout));
        ASSERT_EQ(got.status, DISK_OK);
        EXPECT_EQ(got.sectors_done, c.layout.sectors_per_track);
        EXPECT_EQ(rig.buffer_bytes(c.layout.track_bytes()), rig.track_of(c.layout, last_cylinder, 1));
        // Of the layouts used here only 720 KB has 9 sectors, so that count is enough to tell
        // double from high density.
        const bool high = c.layout.sectors_per_track != 9;
        EXPECT_NE(rig.drive.describe().find(high ? ", high-density diskette" : ", double-density diskette"),
                  std::string::npos)
            << rig.drive.describe();
    });
    // What the medium is not: the wrong size code finds no sector.
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(path_text(raw));
        Rig rig(with_raw(DRIVE_1200, raw), FloppyDisk::diskette(L1232));
        rig.ready();
        // Size code 2 means 128 << 2 = 512-byte sectors, while this diskette has 1024-byte ones,
        // code 3. The next read with the right table has to work on the same rig, so a failed
        // probe must not stick.
        EXPECT_EQ(rig.read(0, 0, 1, 1, table_for(2, 18)).status, DISK_SECTOR_NOT_FOUND);
        EXPECT_EQ(rig.read(0, 0, 1, 8, table_for(L1232)).status, DISK_OK);
    }
}

// The BIOS's own table (18 sectors) reads a 9-sector diskette's tracks:
// the driver must not read on into sectors the track lacks.
TEST(FloppyDriveRead, ShortTracksUnderALongerTableReadNoFurther) {
    Rig rig(DRIVE_1440, FloppyDisk::diskette(L720, 5));
    rig.ready();
    // Goes through all 160 tracks in image order, t / 2 being the cylinder and t % 2 the head.
    // Nine sectors are asked for each time although the table claims 18.
    for (int t = 0; t < L720.tracks(); ++t) {
        ASSERT_EQ(rig.read(t / 2, t % 2, 1, 9, table_for(L1440)).status, DISK_OK) << t;
        ASSERT_EQ(rig.buffer_bytes(L720.track_bytes()), rig.track_of(L720, t / 2, t % 2)) << t;
    }
    // Comparing the data would not show reading too far, because the nine wanted sectors arrive
    // either way. The model's counter does.
    EXPECT_EQ(rig.model.counters().read_ahead_failures, 0);
}

TEST(FloppyDriveRead, AFailingProbeIsShortAndTheDriverKeepsItsRetries) {
    // A 1232 KB diskette in a drive not set to 3-mode cannot be read with the table used here, so
    // every probe has to fail.
    Rig rig(DRIVE_1440, FloppyDisk::diskette(L1232));
    // Taken before ready() opens the drive, so that it holds the driver's own limits and not the
    // lowered ones used for probing.
    const floppy_max_errors before = rig.model.max_errors();
    rig.ready();
    ASSERT_EQ(rig.read(0, 0, 1, 1, table_for(L1440)).status, DISK_SECTOR_NOT_FOUND);
    // Two rates tried, one transfer each (and one again after the driver
    // dropped our geometry at the change line): no sector-by-sector pass,
    // and fewer retries each than the driver's own.
    const int failed = rig.model.counters().failed_transfers;
    EXPECT_LE(failed, 3);
    EXPECT_LT(rig.model.counters().retries, failed * static_cast<int>(before.abort));
    (void)rig.drive.poll();
    // After poll() the driver has the limits it started with, so other users of the drive do not
    // inherit the short retries.
    EXPECT_EQ(rig.model.max_errors().abort, before.abort);
    EXPECT_EQ(rig.model.max_errors().reporting, before.reporting);
}

TEST(FloppyDriveRead, ABadSectorIsFoundSectorBySector) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(path_text(raw));
        FloppyDisk disk = FloppyDisk::diskette(L1440);
        disk.sector(3, 1, 7)->crc_error = true;
        Rig rig(with_raw(DRIVE_1440, raw), disk);
        rig.ready();
        // A read of a good sector settles the geometry first. The failure that follows is then
        // about the bad sector and not about a wrong layout.
        ASSERT_EQ(rig.read(0, 0, 1, 1, table_for(L1440)).status, DISK_OK);
        const DiskReply got = rig.read(3, 1, 1, 18, table_for(L1440));
        EXPECT_EQ(got.status, DISK_CRC_ERROR);
        // Sector 7 is bad, so sectors 1 to 6 count as done and their 6 * 512 = 3072 bytes have to
        // be in the buffer.
        EXPECT_EQ(got.sectors_done, 6);
        const std::vector<uint8_t> track = rig.track_of(L1440, 3, 1);
        EXPECT_TRUE(std::equal(track.begin(), track.begin() + 6 * 512, rig.buffer.begin()));
        // The driver gives no data of a bad sector; the controller does.
        const std::vector<uint8_t> bad(rig.buffer.begin() + 6 * 512, rig.buffer.begin() + 7 * 512);
        // With raw commands the bytes come through as the controller read them, CRC error or not.
        // On the stock path the place of the sector is zeroed, which differs from both the CCh
        // filling and the track's data.
        if (raw)
            EXPECT_TRUE(std::equal(track.begin() + 6 * 512, track.begin() + 7 * 512, bad.begin()));
        else
            EXPECT_EQ(bad, std::vector<uint8_t>(512, 0));
        // The sectors after it read on their own.
        EXPECT_EQ(rig.read(3, 1, 8, 11, table_for(L1440)).status, DISK_OK);
    }
}

TEST(FloppyDriveRead, DeletedDataReadsAsDataWithRawCommands) {
    FloppyDisk disk = FloppyDisk::diskette(L720);
    disk.sector(0, 0, 4)->deleted = true;
    Rig rig(with_raw(DRIVE_1440, true), disk);
    rig.ready();
    // The deleted mark on sector 4 must neither stop the transfer there nor show in the status;
    // all nine sectors count.
    const DiskReply got = rig.read(0, 0, 1, 9, table_for(L720));
    EXPECT_EQ(got.status, DISK_OK);
    EXPECT_EQ(got.sectors_done, 9);
    EXPECT_EQ(rig.buffer_bytes(L720.track_bytes()), rig.track_of(L720, 0, 0));
}

TEST(FloppyDriveFormat, EveryLayoutItsDriveTakesReadsBack) {
    const DriveCase cases[] = {
        {"1.44 MB drive, 1.44 MB", DRIVE_1440, false, L1440},
        {"1.44 MB drive, 720 KB", DRIVE_1440, false, L720},
        {"720 KB drive, 720 KB", DRIVE_720, false, L720},
        {"1.2 MB drive, 1.2 MB", DRIVE_1200, false, L1200},
        {"1.2 MB drive, 1232 KB", DRIVE_1200, false, L1232},
        {"1.2 MB drive, 720 KB", DRIVE_1200, false, L720},
        {"3-mode drive, 1.2 MB", DRIVE_3MODE, true, L1200},
        {"3-mode drive, 1232 KB", DRIVE_3MODE, true, L1232},
        {"3-mode drive, 1.44 MB", DRIVE_3MODE, true, L1440},
    };
    on_both_paths(cases, [&](const DriveCase& c, bool raw) {
        // The diskette starts in a different layout from the one to be made, so a format that did
        // nothing could not pass the checks below.
        FloppyDisk old = FloppyDisk::diskette(c.layout == L1440 ? L720 : L1440);
        Rig rig(with_raw(c.type, raw), old, c.three_mode);
        rig.ready();
        // The whole diskette is formatted before any of it is verified, so a track damaged by a
        // later format would be noticed.
        for (int t = 0; t < c.layout.tracks(); ++t) ASSERT_EQ(rig.format(t / 2, t % 2, c.layout).status, DISK_OK) << t;
        for (int t = 0; t < c.layout.tracks(); ++t) {
            const DiskReply got = rig.call(DISK_VERIFY, t / 2, t % 2, 1, c.layout.sectors_per_track,
                                           table_for(c.layout));
            ASSERT_EQ(got.status, DISK_OK) << t;
        }
        // Read by a new owner of the drive, as the next program would.
        Rig fresh(with_raw(c.type, raw), rig.model.eject(), c.three_mode);
        fresh.ready();
        ASSERT_EQ(fresh.read(c.layout.cylinders - 1, 1, 1, c.layout.sectors_per_track, table_for(c.layout)).status,
                  DISK_OK);
        EXPECT_EQ(fresh.buffer_bytes(c.layout.track_bytes()),
                  std::vector<uint8_t>(c.layout.track_bytes(), 0xF6));
        // The track read above went through the backend; this looks at every sector straight in
        // the model, so tracks nobody read are covered too.
        EXPECT_EQ(fresh.model_disk().image(c.layout), std::vector<uint8_t>(c.layout.bytes(), 0xF6));
    });
}

TEST(FloppyDriveFormat, RefusesLayoutsTheDriveTypeCannotHold) {
    // The second case uses a drive that could do 3-mode while the user has not said so. The
    // setting decides, so the format is refused there too.
    const DriveCase cases[] = {
        {"720 KB drive, 1.44 MB", DRIVE_720, false, L1440},
        {"1.44 MB drive not said 3-mode, 1.2 MB", DRIVE_3MODE, false, L1200},
        {"1.44 MB drive not said 3-mode, 1232 KB", DRIVE_1440, false, L1232},
        {"1.2 MB drive, 1.44 MB", DRIVE_1200, false, L1440},
    };
    on_both_paths(cases, [&](const DriveCase& c, bool raw) {
        Rig rig(with_raw(c.type, raw), FloppyDisk::diskette(L720), c.three_mode);
        rig.ready();
        // The refusal comes back as a status for the system and as a notice for the user, and the
        // zero count shows that no track was touched before it.
        EXPECT_EQ(rig.format(0, 0, c.layout).status, DISK_MEDIA_TYPE);
        EXPECT_NE(rig.drive.take_notice().find("cannot format"), std::string::npos);
        EXPECT_EQ(rig.model.counters().track_formats, 0);
    });
}

TEST(FloppyDriveFormat, OnlyRawCommandsMakeAnotherAddressList) {
    struct Case {
        const char* what;
        uint8_t fill;
        int first_r;
    };
    // The first case changes the sector numbers, the second only the fill byte. Either one is
    // enough to make the track nonstandard for the stock kernel.
    const Case cases[] = {{"sectors from 0x41", 0xF6, 0x41}, {"fill byte E5h", 0xE5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig stock(DRIVE_1440, FloppyDisk::diskette(L1440));
        stock.ready();
        EXPECT_EQ(stock.format(0, 0, L1440, c.fill, c.first_r).status, DISK_MEDIA_TYPE);
        EXPECT_NE(stock.drive.take_notice().find("only standard tracks"), std::string::npos);
        EXPECT_EQ(stock.model.counters().track_formats, 0);

        Rig raw(with_raw(DRIVE_1440, true), FloppyDisk::diskette(L1440));
        raw.ready();
        ASSERT_EQ(raw.format(0, 0, L1440, c.fill, c.first_r).status, DISK_OK);
        // The table needs the last sector number and not the count, hence first_r + 17. Starting
        // at 41h the 18 sectors run to 52h, starting at 1 they run to 18.
        const DiskReply got = raw.read(0, 0, c.first_r, 18, table_for(2, c.first_r + 17));
        ASSERT_EQ(got.status, DISK_OK);
        EXPECT_EQ(raw.buffer_bytes(L1440.track_bytes()), std::vector<uint8_t>(L1440.track_bytes(), c.fill));
    }
}

TEST(FloppyDriveProtection, WritesAndFormatsOfAProtectedDisketteGive03h) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(path_text(raw));
        FloppyDisk disk = FloppyDisk::diskette(L1440);
        disk.write_protected = true;
        Rig rig(with_raw(DRIVE_1440, raw), disk);
        rig.ready();
        // Known already after the read in ready(); no failed write is needed to find out.
        EXPECT_TRUE(rig.drive.write_protected());
        EXPECT_EQ(rig.read(0, 0, 1, 18, table_for(L1440)).status, DISK_OK);
        EXPECT_EQ(rig.call(DISK_WRITE, 0, 0, 1, 18, table_for(L1440)).status, DISK_WRITE_PROTECTED);
        EXPECT_EQ(rig.format(0, 0, L1440).status, DISK_WRITE_PROTECTED);
        // Both refusals come before anything reaches the diskette, on either path.
        EXPECT_EQ(rig.model.counters().block_writes, 0);
        EXPECT_EQ(rig.model.counters().track_formats, 0);
        // The tab moved back while the system waited for a key.
        (void)rig.drive.poll();
        rig.model.disk()->write_protected = false;
        // The protection is looked at afresh after poll(), and the write succeeds at once, with no
        // DISK_CHANGED in between.
        EXPECT_EQ(rig.call(DISK_WRITE, 0, 0, 1, 18, table_for(L1440)).status, DISK_OK);
        // The buffer still begins with the address list that the refused format() put there, and
        // that is what this write sends.
        EXPECT_EQ(rig.model_disk().image(L1440).front(), rig.buffer.front());
    }
}

TEST(FloppyDriveChange, AChangeIsReportedOnceAndTheNewDisketteRead) {
    // The swap is tried with the drive still in use from the last read and after poll() has let go
    // of it. The change has to be noticed both ways.
    for (const bool raw : {false, true})
        for (const bool held : {true, false}) {
            SCOPED_TRACE(path_text(raw) + (held ? ", swapped between calls" : ", swapped at a key wait"));
            Rig rig(with_raw(DRIVE_1200, raw), FloppyDisk::diskette(L1200, 1));
            rig.ready();
            ASSERT_EQ(rig.read(0, 0, 1, 15, table_for(L1200)).status, DISK_OK);
            if (!held) (void)rig.drive.poll();
            rig.model.swap(FloppyDisk::diskette(L1232, 2));
            // Reported although the caller already passes the table of the new diskette: the first
            // call after a swap only tells of the change, whatever it asks for.
            EXPECT_EQ(rig.read(0, 0, 1, 8, table_for(L1232)).status, DISK_CHANGED);
            // The read before has used up the report, so the change line now says unchanged and
            // the next read delivers data.
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table_for(L1232)).status, DISK_OK);
            const DiskReply got = rig.read(0, 0, 1, 8, table_for(L1232));
            ASSERT_EQ(got.status, DISK_OK);
            EXPECT_EQ(rig.buffer_bytes(L1232.track_bytes()), rig.track_of(L1232, 0, 0));
        }
    // Taken out, then another one in.
    Rig rig(DRIVE_1440, FloppyDisk::diskette(L1440));
    rig.ready();
    (void)rig.model.eject();
    // While the drive is empty the answer is DISK_TIMEOUT and not DISK_CHANGED. The change is kept
    // for the first read after the next diskette goes in.
    EXPECT_EQ(rig.read(0, 0, 1, 18, table_for(L1440)).status, DISK_TIMEOUT);
    EXPECT_FALSE(rig.drive.has_diskette());
    rig.model.insert(FloppyDisk::diskette(L720, 3));
    EXPECT_EQ(rig.read(0, 0, 1, 9, table_for(L720)).status, DISK_CHANGED);
    // The new diskette has 9 sectors a track where the old one had 18, so this read works only if
    // the old geometry was dropped with the change.
    ASSERT_EQ(rig.read(0, 0, 1, 9, table_for(L720)).status, DISK_OK);
    EXPECT_EQ(rig.buffer_bytes(L720.track_bytes()), rig.track_of(L720, 0, 0));
}
