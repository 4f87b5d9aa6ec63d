// The device drive against the model of loop devices, SCSI block devices
// and USB floppy drives: the disk BIOS status table, one request per track,
// changes of diskette, medium errors, write protection, format and the
// refusals of what is not plainly a diskette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device_drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/testing/device_model.h"
#include "tests/device/bios_call.h"

using namespace platform;
using namespace platform::device;
namespace model = platform::testing;
using platform::testing::DeviceModel;
using platform::testing::Medium;
using platform::testing::LAYOUT_1200K;
using platform::testing::LAYOUT_1232K;
using platform::testing::LAYOUT_1440K;
using platform::testing::LAYOUT_720K;

namespace {

using bios_call::Table;
using bios_call::table_for;

// Most rules of the disk BIOS must hold whichever way the device is reached, so the tests run
// through these kinds.
constexpr DeviceKind KINDS[] = {DeviceKind::PLAIN, DeviceKind::SCSI, DeviceKind::UFI};
// The filler of a fresh buffer. A byte that still has this value after a call was not written by
// it.
constexpr uint8_t UNTOUCHED = 0xCC;

std::string kind_text(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::PLAIN: return "plain";
    case DeviceKind::SCSI: return "scsi";
    case DeviceKind::UFI: return "ufi";
    }
    // Reached by a value that no case names; without it the function could end with no return
    // value.
    return "?";
}

// The drive over a model; the model outlives the drive's node.
struct Rig {
    // The order of these members matters: the drive is built from the model's node, so the model
    // must be built first, and it is destroyed last.
    DeviceModel model;
    DeviceDrive drive;
    // Larger than the 9216 bytes a request is given by default, so that a write past the stated
    // size lands in memory the test can look at.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(20 * 1024, UNTOUCHED);

    // An empty optional puts no diskette in the drive.
    explicit Rig(DeviceKind kind, std::optional<Medium> medium, DeviceSetup setup = {})
        : model(kind, std::move(medium)), drive(model.node(), std::move(setup)) {}

    // The default size, 9216, is a 1.44 MB track: 18 sectors of 512 bytes.
    DiskReply call(uint8_t function, int cylinder, int head, int sector, int count, const Table& table,
                   size_t buffer_size = 9216) {
        return drive.call(bios_call::request(function, cylinder, head, sector, count, buffer, buffer_size),
                          table.data());
    }
    DiskReply read(int cylinder, int head, int sector, int count, const Table& table) {
        return call(DISK_READ, cylinder, head, sector, count, table);
    }
    // The address fields of sectors 1..n of a track, in the buffer.
    DiskReply format(int cylinder, int head, const Layout& layout, uint8_t fill = 0xF6) {
        // The list takes 4 bytes per sector at the start of the buffer, 72 for 18 sectors, so a
        // format overwrites what a test put there. The fill byte travels in the parameter table.
        bios_call::put_address_list(buffer, cylinder, head, layout);
        return call(DISK_FORMAT, cylinder, head, 0, layout.sectors_per_track, table_for(layout, fill));
    }

    // Opened, the change every drive reports first taken and the boot
    // sector read; the log then holds only what follows.
    void ready() {
        // Needs a diskette in the drive: an empty one answers the first read with DISK_TIMEOUT,
        // not DISK_CHANGED. A failed ASSERT here leaves this method only, and the calling test
        // goes on.
        const floppy::Outcome opened = drive.open();
        ASSERT_TRUE(opened.ok()) << opened.error;
        ASSERT_EQ(read(0, 0, 1, 1, table_for(LAYOUT_1440K)).status, DISK_CHANGED);
        // A blank diskette has no layout and no boot sector to read, so the second read is left
        // out for it.
        if (const Medium* medium = model.medium(); medium && medium->layout()) {
            ASSERT_EQ(read(0, 0, 1, 1, table_for(*medium->layout())).status, DISK_OK);
        }
        model.clear_log();
    }
    // The user's swap, then the system waits for a key. held: the swap
    // came while the drive held the device (between two calls), else while
    // it had let go of it (at an earlier key wait).
    void swap(std::optional<Medium> medium, bool held = false) {
        // A poll makes the drive let go of the device, so with held false the swap happens while
        // nothing has it open.
        if (!held) (void)drive.poll();
        if (medium) model.swap(std::move(*medium));
        else (void)model.eject();
        (void)drive.poll();
    }

    // Returns a copy, so that a snapshot taken before a call keeps the old bytes. The range must
    // lie within the medium.
    std::vector<uint8_t> medium_bytes(uint64_t at, size_t n) const {
        const auto all = model.bytes();
        return {all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n)};
    }
    std::vector<uint8_t> buffer_bytes(size_t at, size_t n) const {
        return {buffer.begin() + static_cast<long>(at), buffer.begin() + static_cast<long>(at + n)};
    }
    // Where sector r of (cylinder, head) lies on the medium.
    static uint64_t offset_of(const Layout& layout, int cylinder, int head, int r) {
        // Tracks lie cylinder by cylinder, head 0 before head 1, and sectors count from 1. On 1.44
        // MB, cylinder 2, head 1, sector 7 is block (2 * 2 + 1) * 18 + 6 = 96, at byte 49152.
        return (uint64_t(cylinder * 2 + head) * layout.sectors_per_track + (r - 1)) * layout.block_size;
    }
    // Counts writes that succeeded; a refused attempt does not count. ready() clears the log, so
    // after it the count starts from zero.
    int writes_done() const {
        return static_cast<int>(std::count_if(model.transfers().begin(), model.transfers().end(),
                                              [](const model::Transfer& t) { return t.write && t.ok; }));
    }
};

Medium protected_diskette(const Layout& layout) {
    Medium medium = Medium::diskette(layout);
    medium.write_protected = true;
    return medium;
}

}  // namespace

TEST(DeviceDriveOpen, TellsTheKindAndOpensEmptyDrives) {
    struct Case {
        const char* what;
        DeviceKind model;
        std::optional<Medium> medium;
        bool rejects_capacities;
        DeviceKind kind;
    };
    // The kind must come out the same with a diskette of another layout, with a blank one, and
    // when the device rejects the capacity query.
    const Case cases[] = {
        {"loop device", DeviceKind::PLAIN, Medium::diskette(LAYOUT_1440K), false, DeviceKind::PLAIN},
        {"card reader", DeviceKind::SCSI, Medium::diskette(LAYOUT_1232K), false, DeviceKind::SCSI},
        {"SCSI without READ FORMAT CAPACITIES", DeviceKind::SCSI, Medium::diskette(LAYOUT_720K), true,
         DeviceKind::SCSI},
        {"USB floppy drive", DeviceKind::UFI, Medium::diskette(LAYOUT_1440K), false, DeviceKind::UFI},
        {"USB floppy drive, blank diskette", DeviceKind::UFI, Medium::blank(), false, DeviceKind::UFI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body is a lambda called on the spot, because a failed ASSERT returns from the
        // function it stands in. Here it ends one case and the loop goes on.
        [&] {
            Rig rig(c.model, c.medium);
            rig.model.set_rejects_format_capacities(c.rejects_capacities);
            const floppy::Outcome opened = rig.drive.open();
            ASSERT_TRUE(opened.ok()) << opened.error;
            EXPECT_EQ(rig.drive.kind(), c.kind);
            EXPECT_TRUE(rig.drive.has_diskette());
            // The drive type stays 1.44 MB even for the case with a 1232 KB medium: it describes
            // the drive and not what lies in it.
            EXPECT_EQ(rig.drive.cmos_code(), CMOS_TYPE_1440K);
        }();
    }
    // A drive without a diskette is no error at the opening; the lack shows in has_diskette() and
    // in the description.
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind) + ", empty");
        [&] {
            Rig rig(kind, std::nullopt);
            const floppy::Outcome opened = rig.drive.open();
            ASSERT_TRUE(opened.ok()) << opened.error;
            EXPECT_FALSE(rig.drive.has_diskette());
            EXPECT_NE(rig.drive.describe().find("no diskette"), std::string::npos) << rig.drive.describe();
        }();
    }
    // An empty USB floppy drive gives only its largest capacity: it is told
    // for what it is once a diskette is in.
    Rig rig(DeviceKind::UFI, std::nullopt);
    // Set before the opening, yet it can count only later, as the drive is still empty when it is
    // opened.
    rig.model.set_formattable(model::three_mode_layouts());
    ASSERT_TRUE(rig.drive.open().ok());
    rig.swap(Medium::diskette(LAYOUT_1440K));
    // The first read meets the change and moves nothing; the same read again goes through.
    EXPECT_EQ(rig.read(0, 0, 1, 18, table_for(LAYOUT_1440K)).status, DISK_CHANGED);
    EXPECT_EQ(rig.read(0, 0, 1, 18, table_for(LAYOUT_1440K)).status, DISK_OK);
    EXPECT_EQ(rig.drive.kind(), DeviceKind::UFI);
    EXPECT_TRUE(rig.drive.three_mode());
    // The format succeeds only if the drive's list of layouts was taken in after the diskette
    // arrived.
    EXPECT_EQ(rig.format(0, 0, LAYOUT_1232K).status, DISK_OK);
    EXPECT_EQ(rig.model.counters().formats, 1);
}

TEST(DeviceDriveOpen, RefusesWhatIsNotPlainlyADiskette) {
    struct Case {
        const char* what;
        DeviceKind kind;
        uint64_t size;
        uint32_t block;
        const char* why;
    };
    // The two grounds for a refusal: too many bytes, or a size and sector length that together
    // match no diskette.
    const char* LARGER = "larger than any diskette";
    const char* ODD = "no diskette size";
    // The cases sit close to the limits. 1474560 + 512 is a single block too many, and 1261568
    // bytes is the right size for 1232 KB (77 * 2 * 8 * 1024) but with the wrong sector length.
    const Case cases[] = {
        {"a memory card", DeviceKind::SCSI, 16u << 20, 512, LARGER},
        {"twice a diskette", DeviceKind::PLAIN, 2 * 1474560, 512, LARGER},
        {"one block more than 1.44 MB", DeviceKind::PLAIN, 1474560 + 512, 512, LARGER},
        {"10 MB", DeviceKind::PLAIN, 10u << 20, 512, LARGER},
        {"no diskette size", DeviceKind::PLAIN, 1000 * 1024, 512, ODD},
        {"1232 KB in 512-byte sectors", DeviceKind::PLAIN, 1261568, 512, ODD},
        {"1.44 MB in 1024-byte sectors", DeviceKind::SCSI, 1474560, 1024, ODD},
        {"a USB drive of no diskette size", DeviceKind::UFI, 1024 * 1024, 512, ODD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] {
            Rig rig(c.kind, Medium::of_bytes(std::vector<uint8_t>(c.size, 0), c.block));
            const floppy::Outcome opened = rig.drive.open();
            ASSERT_FALSE(opened.ok());
            EXPECT_NE(opened.error.find(rig.model.path()), std::string::npos) << opened.error;
            // The message may give the size in bytes, KB or MB; one of these is enough.
            const bool names_size = opened.error.find(std::to_string(c.size)) != std::string::npos ||
                                    opened.error.find("MB") != std::string::npos ||
                                    opened.error.find("KB") != std::string::npos;
            EXPECT_TRUE(names_size) << opened.error;
            EXPECT_NE(opened.error.find(c.why), std::string::npos) << opened.error;
            // Refusing a medium must not have changed it, since it may be someone's memory card.
            EXPECT_EQ(rig.writes_done(), 0);
        }();
    }
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind) + ", mounted");
        [&] {
            Rig rig(kind, Medium::diskette(LAYOUT_1440K));
            // A device in use is refused although its medium is a proper diskette, and the message
            // passes on who has it.
            rig.model.set_busy(true);
            const floppy::Outcome opened = rig.drive.open();
            ASSERT_FALSE(opened.ok());
            EXPECT_NE(opened.error.find("mounted at /mnt/test"), std::string::npos) << opened.error;
            EXPECT_NE(opened.error.find(rig.model.path()), std::string::npos) << opened.error;
        }();
    }
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind) + ", unplugged");
        Rig rig(kind, Medium::diskette(LAYOUT_1440K));
        // The device goes away between the making of the drive and its opening. That must end in
        // an error naming the path.
        rig.model.vanish();
        const floppy::Outcome opened = rig.drive.open();
        EXPECT_FALSE(opened.ok());
        EXPECT_NE(opened.error.find(rig.model.path()), std::string::npos) << opened.error;
    }
}

TEST(DeviceDriveOpen, ThreeModeFromTheDriveOrTheUser) {
    struct Case {
        const char* what;
        DeviceKind kind;
        std::vector<Layout> formattable;
        // Unset lets the drive's own list decide. A set value wins in both directions: true
        // without any list, false against a list with the 3-mode layouts.
        std::optional<bool> user;
        bool three_mode;
    };
    // One of 1232 KB and 1.2 MB in the list is enough to make a 3-mode drive.
    const Case cases[] = {
        {"1.44 MB drive", DeviceKind::UFI, model::single_mode_layouts(), {}, false},
        {"3-mode drive", DeviceKind::UFI, model::three_mode_layouts(), {}, true},
        {"lists 1232 KB", DeviceKind::UFI, {LAYOUT_1440K, LAYOUT_1232K}, {}, true},
        {"lists 1.2 MB", DeviceKind::UFI, {LAYOUT_1440K, LAYOUT_1200K}, {}, true},
        {"the user says 3-mode", DeviceKind::PLAIN, {}, true, true},
        {"the user says 1.44 MB only", DeviceKind::UFI, model::three_mode_layouts(), false, false},
        {"loop device", DeviceKind::PLAIN, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        [&] {
            Rig rig(c.kind, Medium::diskette(LAYOUT_1440K), DeviceSetup{{}, c.user});
            // Must come before open(), which is where the drive is asked for its list.
            rig.model.set_formattable(c.formattable);
            const floppy::Outcome opened = rig.drive.open();
            ASSERT_TRUE(opened.ok()) << opened.error;
            EXPECT_EQ(rig.drive.three_mode(), c.three_mode);
            // The CMOS type does not change with the 3-mode answer.
            EXPECT_EQ(rig.drive.cmos_code(), CMOS_TYPE_1440K);
        }();
    }
}

TEST(DeviceDriveChange, FirstAccessAfterOpenReportsTheChangeWithNothingDone) {
    // The change is met by whichever call comes first, so each function is tried as the first one.
    const uint8_t functions[] = {DISK_READ, DISK_WRITE, DISK_VERIFY, DISK_FORMAT};
    for (DeviceKind kind : KINDS)
        for (uint8_t function : functions) {
            SCOPED_TRACE(kind_text(kind) + ", function " + std::to_string(function));
            [&] {
                Rig rig(kind, Medium::diskette(LAYOUT_1440K));
                ASSERT_TRUE(rig.drive.open().ok());
                const std::vector<uint8_t> before(rig.model.bytes().begin(), rig.model.bytes().end());
                // The format stands apart because the test itself puts the address list in the
                // buffer, so the check for untouched bytes cannot hold there.
                if (function == DISK_FORMAT) {
                    EXPECT_EQ(rig.format(0, 0, LAYOUT_1440K).status, DISK_CHANGED);
                } else {
                    const DiskReply reply = rig.call(function, 0, 0, 1, 18, table_for(LAYOUT_1440K));
                    EXPECT_EQ(reply.status, DISK_CHANGED);
                    EXPECT_EQ(reply.sectors_done, 0);
                    EXPECT_TRUE(std::all_of(rig.buffer.begin(), rig.buffer.end(),
                                            [](uint8_t b) { return b == UNTOUCHED; }));
                }
                EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.model.bytes().begin()));
                EXPECT_EQ(rig.writes_done(), 0);
                // The first call has used up the report, so this read gets its data.
                const DiskReply next = rig.read(0, 0, 1, 18, table_for(LAYOUT_1440K));
                EXPECT_EQ(next.status, DISK_OK);
                EXPECT_EQ(rig.buffer_bytes(0, 9216), rig.medium_bytes(0, 9216));
            }();
        }
}

TEST(DeviceDriveChange, ChangeLineAnswersOncePerChange) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        [&] {
            Rig rig(kind, Medium::diskette(LAYOUT_1440K));
            ASSERT_TRUE(rig.drive.open().ok());
            const Table table = table_for(LAYOUT_1440K);
            // Asking the change line takes the change just as a transfer does. Both share one
            // report, so the read two lines on is not told again.
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_CHANGED);
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_OK);
            EXPECT_EQ(rig.read(0, 0, 1, 1, table).status, DISK_OK) << "the change line took the change";

            // A real swap sets the report once more, and again for a single answer.
            rig.swap(Medium::diskette(LAYOUT_720K));
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_CHANGED);
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_OK);
            (void)rig.drive.poll();
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_OK) << "a reopen is no change";

            rig.swap(std::nullopt);
            // An empty drive is not a change: it times out, and goes on doing so as long as
            // nothing is put in.
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_TIMEOUT);
            EXPECT_EQ(rig.call(DISK_CHANGE_LINE, 0, 0, 0, 0, table).status, DISK_TIMEOUT);
        }();
    }
}

TEST(DeviceDriveChange, PollLetsGoOfTheDeviceAndTheReopenIsNoChange) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        [&] {
            Rig rig(kind, Medium::diskette(LAYOUT_1440K));
            // The change after opening is used up here, so a DISK_CHANGED further down could come
            // only from the reopen.
            rig.ready();
            const Table table = table_for(LAYOUT_1440K);
            ASSERT_EQ(rig.read(3, 1, 1, 18, table).status, DISK_OK);
            (void)rig.drive.poll();
            // While the system waits for a key nothing may hold the device open.
            EXPECT_EQ(rig.model.open_nodes(), 0);
            // Opens the device again without being asked to. The same diskette is still in, so the
            // data comes at once, and from another track than before.
            const DiskReply reply = rig.read(4, 0, 1, 18, table);
            EXPECT_EQ(reply.status, DISK_OK);
            EXPECT_EQ(rig.buffer_bytes(0, 9216), rig.medium_bytes(Rig::offset_of(LAYOUT_1440K, 4, 0, 1), 9216));
        }();
    }
}

// A diskette that differs from the pattern one everywhere but in block 0.
Medium same_boot_sector(const Layout& layout) {
    // The second argument of diskette() gives it other contents. With block 0 copied over, a
    // comparison of boot sectors finds no difference.
    Medium first = Medium::diskette(layout);
    Medium other = Medium::diskette(layout, 5);
    std::copy_n(first.bytes.begin(), layout.block_size, other.bytes.begin());
    return other;
}

TEST(DeviceDriveChange, SwapIsReportedOnceThenTheNewGeometryHolds) {
    struct Case {
        const char* what;
        std::optional<Medium> first;
        std::optional<Medium> second;
        bool open_takes_attention;
        bool by_device_only;  // only the device's word tells this change
    };
    // The cases take away the clues one by one: first the layout differs, then only the contents,
    // then the device's notice is used up by the open, and at last the boot sector is the same
    // too.
    const Case cases[] = {
        {"1.44 MB to 1232 KB", Medium::diskette(LAYOUT_1440K), Medium::diskette(LAYOUT_1232K, 5), false, false},
        {"1.44 MB to 720 KB", Medium::diskette(LAYOUT_1440K), Medium::diskette(LAYOUT_720K, 5), false, false},
        {"1232 KB to 1.2 MB", Medium::diskette(LAYOUT_1232K), Medium::diskette(LAYOUT_1200K, 5), false, false},
        {"another 1.44 MB diskette", Medium::diskette(LAYOUT_1440K), Medium::diskette(LAYOUT_1440K, 5), false,
         false},
        {"another 1.44 MB diskette, change taken by the kernel's open", Medium::diskette(LAYOUT_1440K),
         Medium::diskette(LAYOUT_1440K, 5), true, false},
        {"another diskette with the same boot sector", Medium::diskette(LAYOUT_1440K),
         same_boot_sector(LAYOUT_1440K), false, true},
        {"into an empty drive", std::nullopt, Medium::diskette(LAYOUT_1440K, 5), false, false},
    };
    for (DeviceKind kind : KINDS)
        for (const Case& c : cases)
            for (bool held : {true, false}) {
                // With equal boot sectors and no word from the device, a plain device has nothing
                // to tell the two diskettes apart by.
                if (c.by_device_only && kind == DeviceKind::PLAIN) continue;
                SCOPED_TRACE(kind_text(kind) + ", " + c.what + (held ? ", swapped while held" : ", swapped while let go"));
                [&] {
                    Rig rig(kind, c.first);
                    rig.model.set_open_takes_attention(c.open_takes_attention);
                    ASSERT_TRUE(rig.drive.open().ok());
                    if (c.first) {
                        const Layout& before = *c.first->layout();
                        // Uses up the change after opening, so the one expected after the swap is
                        // a new one.
                        ASSERT_EQ(rig.read(2, 1, 1, 1, table_for(before)).status, DISK_CHANGED);
                        // Another track than the boot sector's, so the drive must know
                        // block 0 by itself.
                        ASSERT_EQ(rig.read(2, 1, 1, before.sectors_per_track, table_for(before)).status, DISK_OK);
                    } else {
                        // An empty drive has no change to report yet; the diskette put in later
                        // brings the first one.
                        ASSERT_EQ(rig.read(0, 0, 1, 1, table_for(LAYOUT_1440K)).status, DISK_TIMEOUT);
                    }
                    const Layout& after = *c.second->layout();
                    rig.swap(c.second, held);
                    const Table table = table_for(after);
                    // Asks for cylinder 1, not the boot sector: the change must be found whatever
                    // track is wanted, and before any data of the new diskette is handed over as
                    // the old one's.
                    const DiskReply changed = rig.read(1, 0, 1, after.sectors_per_track, table);
                    EXPECT_EQ(changed.status, DISK_CHANGED);
                    EXPECT_EQ(changed.sectors_done, 0);
                    const DiskReply reply = rig.read(1, 0, 1, after.sectors_per_track, table);
                    ASSERT_EQ(reply.status, DISK_OK);
                    EXPECT_EQ(reply.sectors_done, after.sectors_per_track);
                    EXPECT_EQ(rig.buffer_bytes(0, after.track_bytes()),
                              rig.medium_bytes(Rig::offset_of(after, 1, 0, 1), after.track_bytes()));
                    EXPECT_EQ(rig.read(1, 0, 1, after.sectors_per_track, table).status, DISK_OK)
                        << "reported once";
                    // A table for 512-byte sectors no longer fits once the medium has sectors of
                    // 1024 bytes.
                    if (after.block_size == 1024) {
                        EXPECT_EQ(rig.read(0, 0, 1, 1, table_for(LAYOUT_1440K)).status, DISK_SECTOR_NOT_FOUND);
                    }
                    EXPECT_EQ(rig.drive.layout(), std::optional<Layout>(after));
                }();
            }
}

// Taking a diskette out gives DISK_TIMEOUT and not DISK_CHANGED, and the drive then counts as
// empty.
TEST(DeviceDriveChange, AnEjectedDiskette) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        Rig rig(kind, Medium::diskette(LAYOUT_1440K));
        rig.ready();
        rig.swap(std::nullopt);
        const Table table = table_for(LAYOUT_1440K);
        EXPECT_EQ(rig.read(0, 0, 1, 1, table).status, DISK_TIMEOUT);
        EXPECT_FALSE(rig.drive.has_diskette());
        EXPECT_NE(rig.drive.describe().find("no diskette"), std::string::npos) << rig.drive.describe();
    }
}

TEST(DeviceDriveChange, AMediumThatIsNoDisketteIsRefusedAtTheReopen) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        Rig rig(kind, Medium::diskette(LAYOUT_1440K));
        rig.ready();
        // A medium that open() would refuse comes in after a good opening. Its bytes are 0x11 and
        // the buffer's 0x22, so a write that got through would show.
        rig.swap(Medium::of_bytes(std::vector<uint8_t>(16u << 20, 0x11)));
        const Table table = table_for(LAYOUT_1440K);
        std::fill(rig.buffer.begin(), rig.buffer.end(), 0x22);
        // Tried three times: the first refusal could be the mere report of a change, and the later
        // ones must not let the write pass.
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_NE(rig.call(DISK_WRITE, 0, 0, 1, 18, table).status, DISK_OK);
        EXPECT_NE(rig.format(0, 0, LAYOUT_1440K).status, DISK_OK);
        EXPECT_EQ(rig.writes_done(), 0);
        EXPECT_EQ(rig.model.counters().formats, 0);
        EXPECT_EQ(rig.model.bytes()[0], 0x11);
    }
}

TEST(DeviceDriveTransfer, ATrackOfEveryLayoutMovesInOneRequest) {
    const Layout layouts[] = {LAYOUT_1440K, LAYOUT_1200K, LAYOUT_720K, LAYOUT_1232K};
    for (DeviceKind kind : KINDS)
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(kind_text(kind) + ", " + layout.name);
            [&] {
                Rig rig(kind, Medium::diskette(layout));
                rig.ready();
                const Table table = table_for(layout);
                const int spt = layout.sectors_per_track;
                const int last = layout.cylinders - 1;
                // Only the USB floppy drive gets its transfers as SCSI commands; the SCSI block
                // device is read and written like the plain one.
                const bool scsi = kind == DeviceKind::UFI;
                // Checks that the log holds exactly one transfer and then clears it, so the next
                // step starts from an empty log. A failed ASSERT in here ends the lambda, not the
                // test.
                auto one_request = [&](bool write, uint64_t first_block, uint32_t blocks) {
                    ASSERT_EQ(rig.model.transfers().size(), 1u);
                    const model::Transfer& t = rig.model.transfers()[0];
                    EXPECT_EQ(t.scsi, scsi);
                    EXPECT_EQ(t.write, write);
                    EXPECT_EQ(t.first_block, first_block);
                    EXPECT_EQ(t.blocks, blocks);
                    if (scsi) {
                        // Counts the commands themselves as well, so that a second, repeated
                        // command would be noticed.
                        const std::vector<uint8_t> ops = rig.model.opcodes();
                        EXPECT_EQ(std::count(ops.begin(), ops.end(), write ? OP_WRITE_12 : OP_READ_12), 1);
                    }
                    rig.model.clear_log();
                };

                // The last track of the medium: on 1.44 MB it starts at block (79 * 2 + 1) * 18 =
                // 2862 and ends with block 2879.
                DiskReply reply = rig.read(last, 1, 1, spt, table);
                EXPECT_EQ(reply.status, DISK_OK);
                EXPECT_EQ(reply.sectors_done, spt);
                EXPECT_EQ(rig.buffer_bytes(0, layout.track_bytes()),
                          rig.medium_bytes(Rig::offset_of(layout, last, 1, 1), layout.track_bytes()));
                one_request(false, uint64_t(last * 2 + 1) * spt, spt);

                // A run inside a track.
                reply = rig.read(1, 0, 3, 4, table);
                // Four sectors from sector 3 on, so the transfer starts two blocks into track 2:
                // block 38 with 18 sectors per track.
                EXPECT_EQ(reply.status, DISK_OK);
                EXPECT_EQ(reply.sectors_done, 4);
                EXPECT_EQ(rig.buffer_bytes(0, 4 * layout.block_size),
                          rig.medium_bytes(Rig::offset_of(layout, 1, 0, 3), 4 * layout.block_size));
                one_request(false, uint64_t(2 * spt + 2), 4);

                for (size_t i = 0; i < layout.track_bytes(); ++i) rig.buffer[i] = static_cast<uint8_t>(i * 5 + 1);
                const std::vector<uint8_t> written = rig.buffer_bytes(0, layout.track_bytes());
                // The track just before the one written, kept to show that the write does not
                // spill over.
                const std::vector<uint8_t> neighbours = rig.medium_bytes(Rig::offset_of(layout, 2, 0, 1), layout.track_bytes());
                reply = rig.call(DISK_WRITE, 2, 1, 1, spt, table);
                EXPECT_EQ(reply.status, DISK_OK);
                EXPECT_EQ(reply.sectors_done, spt);
                EXPECT_EQ(rig.medium_bytes(Rig::offset_of(layout, 2, 1, 1), layout.track_bytes()), written);
                EXPECT_EQ(rig.medium_bytes(Rig::offset_of(layout, 2, 0, 1), layout.track_bytes()), neighbours);
                // Cylinder 2, head 1 is track 2 * 2 + 1 = 5.
                one_request(true, uint64_t(5 * spt), spt);

                std::fill(rig.buffer.begin(), rig.buffer.end(), UNTOUCHED);
                // A verify reads the whole track from the device, but the caller's buffer must
                // keep its filler.
                reply = rig.call(DISK_VERIFY, last, 0, 1, spt, table);
                EXPECT_EQ(reply.status, DISK_OK);
                EXPECT_EQ(reply.sectors_done, spt);
                EXPECT_TRUE(std::all_of(rig.buffer.begin(), rig.buffer.end(), [](uint8_t b) { return b == UNTOUCHED; }))
                    << "a verify moves no data";
                one_request(false, uint64_t(last * 2) * spt, spt);
            }();
        }
}

TEST(DeviceDriveTransfer, AddressesTheMediumDoesNotHold) {
    struct Case {
        const char* what;
        Layout medium;
        Table table;
        uint8_t function;
        int cylinder, sector, count;
        uint8_t status, done;
    };
    const Table t1440 = table_for(LAYOUT_1440K);
    // A sector the track or the table lacks gives DISK_SECTOR_NOT_FOUND, a cylinder beyond the
    // last gives DISK_ADDRESS_MARK, and a count of 0 is a bad command. A run that starts well
    // moves what exists: sectors 8 to 11 where 9 is the last one give 2 done.
    const Case cases[] = {
        {"sector 19 of 18", LAYOUT_1440K, t1440, DISK_READ, 0, 19, 1, DISK_SECTOR_NOT_FOUND, 0},
        {"sector 10 of 9", LAYOUT_720K, t1440, DISK_READ, 5, 10, 1, DISK_SECTOR_NOT_FOUND, 0},
        {"a run past the track", LAYOUT_720K, t1440, DISK_READ, 5, 8, 4, DISK_SECTOR_NOT_FOUND, 2},
        {"sector 0", LAYOUT_1440K, t1440, DISK_READ, 0, 0, 1, DISK_SECTOR_NOT_FOUND, 0},
        {"past the table's last sector", LAYOUT_1440K, table_for(2, 9), DISK_READ, 3, 10, 1,
         DISK_SECTOR_NOT_FOUND, 0},
        {"a run past the table's last sector", LAYOUT_1440K, table_for(2, 9), DISK_READ, 3, 8, 4,
         DISK_SECTOR_NOT_FOUND, 2},
        {"512-byte sectors of a 1024-byte medium", LAYOUT_1232K, t1440, DISK_READ, 0, 1, 1,
         DISK_SECTOR_NOT_FOUND, 0},
        {"1024-byte sectors of a 512-byte medium", LAYOUT_1440K, table_for(3, 8), DISK_READ, 0, 1, 1,
         DISK_SECTOR_NOT_FOUND, 0},
        {"write past the track", LAYOUT_1440K, t1440, DISK_WRITE, 1, 19, 1, DISK_SECTOR_NOT_FOUND, 0},
        {"write 512-byte sectors on 1232 KB", LAYOUT_1232K, t1440, DISK_WRITE, 1, 1, 8, DISK_SECTOR_NOT_FOUND, 0},
        {"verify past the track", LAYOUT_1200K, t1440, DISK_VERIFY, 1, 16, 1, DISK_SECTOR_NOT_FOUND, 0},
        {"cylinder 80 of 1.44 MB", LAYOUT_1440K, t1440, DISK_READ, 80, 1, 1, DISK_ADDRESS_MARK, 0},
        {"cylinder 77 of 1232 KB", LAYOUT_1232K, table_for(3, 8), DISK_READ, 77, 1, 1, DISK_ADDRESS_MARK, 0},
        {"write on cylinder 80", LAYOUT_720K, t1440, DISK_WRITE, 80, 1, 1, DISK_ADDRESS_MARK, 0},
        {"count 0", LAYOUT_1440K, t1440, DISK_READ, 0, 1, 0, DISK_BAD_COMMAND, 0},
    };
    for (DeviceKind kind : KINDS)
        for (const Case& c : cases) {
            SCOPED_TRACE(kind_text(kind) + ", " + c.what);
            Rig rig(kind, Medium::diskette(c.medium));
            rig.ready();
            const std::vector<uint8_t> before(rig.model.bytes().begin(), rig.model.bytes().end());
            // Head 1 throughout, so a wrong computation of the track would show in the data
            // compared below.
            const DiskReply reply = rig.call(c.function, c.cylinder, 1, c.sector, c.count, c.table);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.sectors_done, c.done);
            const size_t size = c.medium.block_size;
            // The sectors reported as done must really be in the buffer, even though the call as a
            // whole failed.
            if (c.function == DISK_READ && c.done > 0) {
                EXPECT_EQ(rig.buffer_bytes(0, c.done * size),
                          rig.medium_bytes(Rig::offset_of(c.medium, c.cylinder, 1, c.sector), c.done * size));
            }
            // A refused write leaves the medium as it was, byte for byte.
            if (c.function == DISK_WRITE) {
                EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.model.bytes().begin()));
            }
        }
}

TEST(DeviceDriveTransfer, ATransferNeverPassesTheBuffer) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        Rig rig(kind, Medium::diskette(LAYOUT_1440K));
        rig.ready();
        // The buffer is one byte short of 18 sectors. The call must fail with an overrun, and from
        // byte 9215 on the filler must be whole.
        const DiskReply reply = rig.call(DISK_READ, 0, 0, 1, 18, table_for(LAYOUT_1440K), 9216 - 1);
        EXPECT_EQ(reply.status, DISK_DMA_OVERRUN);
        EXPECT_TRUE(std::all_of(rig.buffer.begin() + 9215, rig.buffer.end(), [](uint8_t b) { return b == UNTOUCHED; }));
    }
}

TEST(DeviceDriveTransfer, AMediumErrorStopsAtTheBadSector) {
    struct Case {
        const char* what;
        uint8_t function;
        int sector, count;
        uint8_t done;
    };
    // Sector 7 is bad, so a run from sector 1 gets 6 good ones, a run from sector 5 gets 2, and a
    // run that begins with it gets none.
    const Case cases[] = {
        {"track read", DISK_READ, 1, 18, 6},
        {"run from sector 5", DISK_READ, 5, 6, 2},
        {"bad sector first", DISK_READ, 7, 3, 0},
        {"verify", DISK_VERIFY, 1, 18, 6},
    };
    // Cylinder 2, head 1, sector 7.
    const uint32_t track_start = 5 * 18;
    // Block 5 * 18 + 6 = 96, since track 5 is cylinder 2, head 1 and sector 7 is the seventh block
    // in it.
    const uint32_t bad = track_start + 6;
    for (DeviceKind kind : KINDS)
        for (const Case& c : cases) {
            SCOPED_TRACE(kind_text(kind) + ", " + c.what);
            [&] {
                Rig rig(kind, Medium::diskette(LAYOUT_1440K));
                // Can be set before ready(), which reads block 0 and does not come near the bad
                // one.
                rig.model.medium()->bad_blocks.insert(bad);
                rig.ready();
                const DiskReply reply = rig.call(c.function, 2, 1, c.sector, c.count, table_for(LAYOUT_1440K));
                EXPECT_EQ(reply.status, DISK_CRC_ERROR);
                EXPECT_EQ(reply.sectors_done, c.done);
                if (c.function == DISK_READ) {
                    EXPECT_EQ(rig.buffer_bytes(0, c.done * 512u),
                              rig.medium_bytes(Rig::offset_of(LAYOUT_1440K, 2, 1, c.sector), c.done * 512u));
                }
                // One run that failed, then the sectors one at a time up to the bad one.
                const auto& transfers = rig.model.transfers();
                // Asserted, because the first entry is looked at next.
                ASSERT_FALSE(transfers.empty());
                const uint32_t first = track_start + static_cast<uint32_t>(c.sector - 1);
                EXPECT_EQ(transfers[0].first_block, first);
                EXPECT_EQ(transfers[0].blocks, static_cast<uint32_t>(c.count));
                EXPECT_FALSE(transfers[0].ok);
                bool bad_seen = false;
                // The failed run does not tell which sector was bad. Reading them one by one finds
                // it, and that gives the number of sectors done.
                for (size_t i = 1; i < transfers.size(); ++i) {
                    EXPECT_EQ(transfers[i].blocks, 1u) << "request " << i;
                    if (transfers[i].first_block == bad) {
                        EXPECT_FALSE(transfers[i].ok);
                        bad_seen = true;
                    }
                }
                // When the bad sector comes first, nothing before it can be saved, so reading it
                // again on its own is not demanded.
                EXPECT_TRUE(bad_seen || c.done == 0 || c.count == 1) << "the bad sector was read on its own";

                // A good track after it reads as ever.
                EXPECT_EQ(rig.read(3, 0, 1, 18, table_for(LAYOUT_1440K)).status, DISK_OK);
            }();
        }
}

TEST(DeviceDriveTransfer, WriteProtectionRefusesWritesAndFormats) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        Rig rig(kind, protected_diskette(LAYOUT_1440K));
        rig.ready();
        const Table table = table_for(LAYOUT_1440K);
        // Protection stops writes only; a read goes on as usual.
        EXPECT_EQ(rig.read(0, 0, 1, 18, table).status, DISK_OK);
        EXPECT_TRUE(rig.drive.write_protected());
        const std::vector<uint8_t> before(rig.model.bytes().begin(), rig.model.bytes().end());
        std::fill(rig.buffer.begin(), rig.buffer.end(), 0x5A);
        const DiskReply write = rig.call(DISK_WRITE, 1, 0, 1, 18, table);
        EXPECT_EQ(write.status, DISK_WRITE_PROTECTED);
        EXPECT_EQ(write.sectors_done, 0);
        // The format is refused with the same status as the write, on the devices that would
        // rewrite the track as well as on the one with a format command.
        EXPECT_EQ(rig.format(1, 0, LAYOUT_1440K).status, DISK_WRITE_PROTECTED);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.model.bytes().begin()));
        EXPECT_EQ(rig.writes_done(), 0);
    }
    // The opposite case, so that a drive which called everything protected would not pass.
    Rig writable(DeviceKind::UFI, Medium::diskette(LAYOUT_1440K));
    writable.ready();
    EXPECT_EQ(writable.read(0, 0, 1, 18, table_for(LAYOUT_1440K)).status, DISK_OK);
    EXPECT_FALSE(writable.drive.write_protected());
}

TEST(DeviceDriveTransfer, AnEmptyDriveTimesOut) {
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(kind_text(kind));
        [&] {
            Rig rig(kind, std::nullopt);
            // Opened directly and not through ready(), which expects a change that an empty drive
            // does not report.
            ASSERT_TRUE(rig.drive.open().ok());
            const Table table = table_for(LAYOUT_1440K);
            for (uint8_t function : {DISK_READ, DISK_WRITE, DISK_VERIFY}) {
                const DiskReply reply = rig.call(function, 0, 0, 1, 18, table);
                EXPECT_EQ(reply.status, DISK_TIMEOUT) << "function " << int{function};
                EXPECT_EQ(reply.sectors_done, 0);
            }
            EXPECT_EQ(rig.format(0, 0, LAYOUT_1440K).status, DISK_TIMEOUT);
            EXPECT_FALSE(rig.drive.has_diskette());
            // Without a diskette there is no protection to report, so the answer is false.
            EXPECT_FALSE(rig.drive.write_protected());
            EXPECT_NE(rig.drive.describe().find("no diskette"), std::string::npos) << rig.drive.describe();
        }();
    }
}

TEST(DeviceDriveTransfer, ABlankDisketteHasNoAddressMarks) {
    Rig rig(DeviceKind::UFI, Medium::blank());
    rig.ready();
    EXPECT_TRUE(rig.drive.has_diskette());
    // A blank diskette counts as present: has_diskette() and blank() are both true, which keeps it
    // apart from an empty drive.
    EXPECT_TRUE(rig.drive.blank());
    // Three tables with different sector lengths and counts give the same status. The lack of
    // address marks decides, not a mismatch of layouts, which would be DISK_SECTOR_NOT_FOUND.
    EXPECT_EQ(rig.read(0, 0, 1, 18, table_for(LAYOUT_1440K)).status, DISK_ADDRESS_MARK);
    EXPECT_EQ(rig.read(10, 1, 1, 8, table_for(LAYOUT_1232K)).status, DISK_ADDRESS_MARK);
    EXPECT_EQ(rig.call(DISK_VERIFY, 0, 0, 1, 9, table_for(LAYOUT_720K)).status, DISK_ADDRESS_MARK);
}

TEST(DeviceDriveFormat, AUsbFloppyDriveFormatsEveryListedLayoutATrackPerCall) {
    const Layout layouts[] = {LAYOUT_1440K, LAYOUT_1200K, LAYOUT_720K, LAYOUT_1232K};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        [&] {
            Rig rig(DeviceKind::UFI, Medium::diskette(LAYOUT_1440K));
            // The model must list the layouts before ready() opens the drive.
            rig.model.set_formattable(model::three_mode_layouts());
            rig.ready();
            // Both heads are formatted before anything is read, as one call does one side of the
            // cylinder.
            for (int head = 0; head < 2; ++head) {
                rig.model.clear_log();
                const DiskReply reply = rig.format(3, head, layout);
                ASSERT_EQ(reply.status, DISK_OK);
                const std::vector<uint8_t> ops = rig.model.opcodes();
                // One FORMAT UNIT per call. The command carries the cylinder, and its parameters
                // carry the head and the capacity that names the layout.
                ASSERT_EQ(std::count(ops.begin(), ops.end(), OP_FORMAT_UNIT), 1);
                // Opcodes and commands are in the same order, so the position found in one list
                // serves for the other.
                const auto at = std::find(ops.begin(), ops.end(), OP_FORMAT_UNIT) - ops.begin();
                EXPECT_EQ(rig.model.commands()[static_cast<size_t>(at)], format_track_cdb(3));
                const auto expected = format_track_parameters(static_cast<uint8_t>(head), layout.blocks, layout.block_size);
                ASSERT_EQ(rig.model.format_parameters().size(), 1u);
                EXPECT_EQ(rig.model.format_parameters()[0], std::vector<uint8_t>(expected.begin(), expected.end()));
            }
            // The first read after the format must succeed: a new layout made by the drive itself
            // is not reported as a change of diskette.
            for (int head = 0; head < 2; ++head) {
                std::fill(rig.buffer.begin(), rig.buffer.end(), UNTOUCHED);
                const DiskReply reply = rig.read(3, head, 1, layout.sectors_per_track, table_for(layout));
                ASSERT_EQ(reply.status, DISK_OK);
                EXPECT_TRUE(std::all_of(rig.buffer.begin(), rig.buffer.begin() + layout.track_bytes(),
                                        [](uint8_t b) { return b == 0xF6; }));
            }
            EXPECT_EQ(rig.drive.layout(), std::optional<Layout>(layout));
        }();
    }
}

TEST(DeviceDriveFormat, ABlankDisketteReadsBackInTheNewLayoutAtOnce) {
    Rig rig(DeviceKind::UFI, Medium::blank());
    rig.model.set_formattable(model::three_mode_layouts());
    rig.ready();
    // Cylinder 0 is formatted on both sides, as the read below takes head 1.
    for (int head = 0; head < 2; ++head) ASSERT_EQ(rig.format(0, head, LAYOUT_1232K).status, DISK_OK);
    // The number of opens so far; the difference after the read shows whether the drive had to
    // open the device again.
    const int opens = rig.model.counters().opens;
    rig.model.clear_log();
    const DiskReply reply = rig.read(0, 1, 1, 8, table_for(LAYOUT_1232K));
    ASSERT_EQ(reply.status, DISK_OK);
    EXPECT_EQ(reply.sectors_done, 8);
    EXPECT_TRUE(std::all_of(rig.buffer.begin(), rig.buffer.begin() + 8192, [](uint8_t b) { return b == 0xF6; }));
    ASSERT_EQ(rig.model.transfers().size(), 1u);
    EXPECT_TRUE(rig.model.transfers()[0].scsi);
    // Head 1 of cylinder 0 follows the 8 sectors of head 0, so it starts at block 8.
    EXPECT_EQ(rig.model.transfers()[0].first_block, 8u);
    EXPECT_EQ(rig.model.transfers()[0].blocks, 8u);
    EXPECT_EQ(rig.model.opcodes().back(), OP_READ_12);
    EXPECT_EQ(rig.model.counters().opens - opens, 0) << "no reopen between format and read";
    // The first format makes the diskette count as formatted, without a look at it from outside.
    EXPECT_FALSE(rig.drive.blank());
}

TEST(DeviceDriveFormat, AThreeModeDriveSwitchesTheDisketteToAnotherLayout) {
    Rig rig(DeviceKind::UFI, Medium::diskette(LAYOUT_1440K));
    rig.model.set_formattable(model::three_mode_layouts());
    rig.ready();
    ASSERT_EQ(rig.format(0, 0, LAYOUT_1232K).status, DISK_OK);
    const DiskReply reply = rig.read(0, 0, 1, 8, table_for(LAYOUT_1232K));
    ASSERT_EQ(reply.status, DISK_OK);
    EXPECT_EQ(reply.sectors_done, 8);
    EXPECT_TRUE(std::all_of(rig.buffer.begin(), rig.buffer.begin() + 8192, [](uint8_t b) { return b == 0xF6; }));
    // The old layout must be gone at once: a table for 512-byte sectors finds nothing on a
    // diskette that now has 1024-byte ones.
    EXPECT_EQ(rig.read(0, 0, 1, 1, table_for(LAYOUT_1440K)).status, DISK_SECTOR_NOT_FOUND);
    EXPECT_EQ(rig.drive.layout(), std::optional<Layout>(LAYOUT_1232K));
    // And back.
    ASSERT_EQ(rig.format(0, 0, LAYOUT_1440K).status, DISK_OK);
    // Switching back works the same way, and now it is the 1232 KB table that finds no sector.
    EXPECT_EQ(rig.read(0, 0, 1, 18, table_for(LAYOUT_1440K)).status, DISK_OK);
    EXPECT_EQ(rig.read(0, 0, 1, 1, table_for(LAYOUT_1232K)).status, DISK_SECTOR_NOT_FOUND);
}

TEST(DeviceDriveFormat, ALayoutTheDriveCannotFormatIsRefusedWithANotice) {
    struct Case {
        const char* what;
        DeviceKind kind;
        Layout medium;
        Layout wanted;
        const char* listed;
    };
    // The notice lists what would work. For the USB drive that is its own list of layouts, while
    // the other devices can do just the layout the diskette already has.
    const Case cases[] = {
        {"1.44 MB USB drive, 1232 KB", DeviceKind::UFI, LAYOUT_1440K, LAYOUT_1232K,
         "18 x 512 (1.44 MB), 9 x 512 (720 KB)"},
        {"1.44 MB USB drive, 1.2 MB", DeviceKind::UFI, LAYOUT_1440K, LAYOUT_1200K,
         "18 x 512 (1.44 MB), 9 x 512 (720 KB)"},
        {"loop device, 720 KB on 1.44 MB", DeviceKind::PLAIN, LAYOUT_1440K, LAYOUT_720K, "18 x 512 (1.44 MB)"},
        {"card reader, 1.44 MB on 1232 KB", DeviceKind::SCSI, LAYOUT_1232K, LAYOUT_1440K, "8 x 1024 (1232 KB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.kind, Medium::diskette(c.medium));
        rig.ready();
        const std::vector<uint8_t> before(rig.model.bytes().begin(), rig.model.bytes().end());
        // The refusal comes before anything is sent or written, so a format that cannot be done
        // costs no data.
        EXPECT_EQ(rig.format(2, 1, c.wanted).status, DISK_MEDIA_TYPE);
        EXPECT_EQ(rig.model.counters().formats, 0);
        EXPECT_EQ(rig.writes_done(), 0);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.model.bytes().begin()));
        const std::string notice = rig.drive.take_notice();
        EXPECT_NE(notice.find(c.listed), std::string::npos) << notice;
        // Taking the notice empties it, so it is shown once.
        EXPECT_EQ(rig.drive.take_notice(), "");
    }
}

TEST(DeviceDriveFormat, OtherDevicesRewriteTheirOwnLayoutWithTheFillByte) {
    const Layout layouts[] = {LAYOUT_1440K, LAYOUT_1232K};
    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::SCSI})
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(kind_text(kind) + ", " + layout.name);
            [&] {
                Rig rig(kind, Medium::diskette(layout));
                rig.ready();
                // Cylinder 4, head 1 is track 9. The two snapshots below are tracks 8 and 10, its
                // neighbours on both sides.
                const uint64_t at = Rig::offset_of(layout, 4, 1, 1);
                const std::vector<uint8_t> before = rig.medium_bytes(at - layout.track_bytes(), layout.track_bytes());
                const std::vector<uint8_t> after = rig.medium_bytes(at + layout.track_bytes(), layout.track_bytes());
                // 0xE5 is not the default of the helper, so finding it on the medium shows that
                // the byte came from the table.
                ASSERT_EQ(rig.format(4, 1, layout, 0xE5).status, DISK_OK);
                EXPECT_EQ(rig.medium_bytes(at, layout.track_bytes()), std::vector<uint8_t>(layout.track_bytes(), 0xE5));
                EXPECT_EQ(rig.medium_bytes(at - layout.track_bytes(), layout.track_bytes()), before);
                EXPECT_EQ(rig.medium_bytes(at + layout.track_bytes(), layout.track_bytes()), after);
                // These devices have no format command here: the track is written once as plain
                // data, starting at block 9 * 18 = 162 for 1.44 MB and 9 * 8 = 72 for 1232 KB.
                ASSERT_EQ(rig.model.transfers().size(), 1u);
                const model::Transfer& t = rig.model.transfers()[0];
                EXPECT_TRUE(t.write);
                EXPECT_FALSE(t.scsi);
                EXPECT_EQ(t.first_block, uint64_t(9) * layout.sectors_per_track);
                EXPECT_EQ(t.blocks, static_cast<uint32_t>(layout.sectors_per_track));
                EXPECT_EQ(rig.model.counters().formats, 0);
            }();
        }
}

// A USB floppy drive whose diskette was swapped while the drive held it
// answers the next write with "medium changed": nothing is written and
// nothing is counted as done.
TEST(DeviceDriveChange, AWriteThatFindsTheDisketteChangedIsNotDone) {
    Rig rig(DeviceKind::UFI, Medium::diskette(LAYOUT_1440K));
    rig.ready();
    const Medium other = Medium::diskette(LAYOUT_1440K, 7);
    // Swapped in the model directly and not through Rig::swap, whose poll would make the drive let
    // go of the device and notice the change before the write.
    rig.model.swap(other);
    std::fill(rig.buffer.begin(), rig.buffer.end(), 0x5A);
    const DiskReply reply = rig.call(DISK_WRITE, 3, 0, 1, 18, table_for(LAYOUT_1440K));
    EXPECT_EQ(reply.status, DISK_CHANGED);
    EXPECT_EQ(reply.sectors_done, 0);
    EXPECT_EQ(rig.writes_done(), 0);
    // The whole of the new diskette is compared, so data meant for the old one cannot have landed
    // anywhere on it.
    EXPECT_EQ(rig.medium_bytes(0, rig.model.bytes().size()), other.bytes);
}
