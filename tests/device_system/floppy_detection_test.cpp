// The system's own format detection and track reads over a drive of the
// floppy controller (the model of the Linux floppy driver) in drive A:,
// on a stock kernel and on one with raw controller commands.
#include <gtest/gtest.h>

#include <string>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "platform/device/floppy_drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/testing/floppy_model.h"
#include "platform/testing/test_machine.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "tests/device_system/system_side.h"

namespace {

using platform::device::FloppyDrive;
using platform::device::Layout;
using platform::testing::FloppyDisk;
using platform::testing::FloppyModel;

// The members are built in the order they stand here: model first, because drive opens the node it
// gives, then bios, which is handed drive and the vectors of tm. Moving one up would hand over
// something not yet constructed.
struct SystemRig {
    platform::testing::TestMachine tm;
    FloppyModel model;
    FloppyDrive drive;
    platform::floppy::FloppyDiskBios bios{drive, tm.drive_b, tm.vectors};
    ui::Ui ui{tm.machine};
    disk::DiskState state;

    SystemRig(FloppyModel::Drive type, bool three_mode, FloppyDisk disk)
        : model(type, std::move(disk)), drive(model.node(), {three_mode}) {
        system_side::prepare_floppy_access(tm, bios, ui, state);
    }
};

// A diskette whose boot sector gives `sectors_per_track` at byte 24, as a
// DOS boot sector does (0: no DOS diskette).
FloppyDisk diskette(const Layout& layout, uint8_t sectors_per_track) {
    FloppyDisk disk = FloppyDisk::diskette(layout);
    // Sectors are asked for by number, so the boot sector is 1, not 0. Bytes 24 and 25 form a
    // little-endian word: 18 is stored as 18, 0, and clearing the second keeps the word equal to
    // the count.
    disk.sector(0, 0, 1)->data[24] = sectors_per_track;
    disk.sector(0, 0, 1)->data[25] = 0;
    return disk;
}

}  // namespace

TEST(FloppyDetection, EveryFormatInTheDrivesThatReadIt) {
    // The indexes rely on the order of LAYOUTS; a table put in another order would pair the cases
    // below with the wrong geometry.
    const Layout& l1440 = platform::device::LAYOUTS[0];
    const Layout& l1200 = platform::device::LAYOUTS[1];
    const Layout& l720 = platform::device::LAYOUTS[2];
    const Layout& l1232 = platform::device::LAYOUTS[3];
    struct Case {
        const char* what;
        int cmos;
        bool three_mode;
        Layout layout;
        uint8_t boot_sectors;
        int kind;
    };
    // The same layout comes with and without a boot sector count: l720 with 9 must be told as
    // FORMAT_720K, with 0 as FORMAT_512_9.
    const Case cases[] = {
        {"720KB, 1.44 MB drive", 4, false, l720, 9, disk::FORMAT_720K},
        {"720KB, 720 KB drive", 3, false, l720, 9, disk::FORMAT_720K},
        {"1.2MB, 1.2 MB drive", 2, false, l1200, 15, disk::FORMAT_1200K},
        {"1.2MB, 3-mode drive", 4, true, l1200, 15, disk::FORMAT_1200K},
        {"1.44MB, 1.44 MB drive", 4, false, l1440, 18, disk::FORMAT_1440K},
        {"JPN2HD, 1.2 MB drive", 2, false, l1232, 8, disk::FORMAT_JPN2HD},
        {"JPN2HD, 3-mode drive", 4, true, l1232, 8, disk::FORMAT_JPN2HD},
        {"512/18, 2.88 MB drive", 6, false, l1440, 0, disk::FORMAT_512_18},
        {"512/9, 1.2 MB drive", 2, false, l720, 0, disk::FORMAT_512_9},
        {"1024/8, 1.2 MB drive", 2, false, l1232, 0, disk::FORMAT_1024_8},
    };
    for (const bool raw : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (raw ? ", raw commands" : ", stock kernel"));
            // ASSERT leaves only the function it stands in, so inside the lambda a failed case
            // ends alone and the loops go on with a new rig.
            [&] {
                // three_mode is given twice, to the model and to the drive's options, and both
                // must agree.
                SystemRig rig({c.cmos, c.three_mode, raw}, c.three_mode, diskette(c.layout, c.boot_sectors));
                const platform::floppy::Outcome opened = rig.drive.open();
                ASSERT_TRUE(opened.ok()) << opened.error;
                const int found = disk::detect_and_apply_format(rig.ui, rig.state, 0);
                ASSERT_EQ(found, c.kind);
                system_side::expect_last_track_read(rig.tm, rig.state, found, rig.model.disk()->image(c.layout),
                                                    c.layout.track_bytes());
            }();
        }
}

TEST(FloppyDetection, ADisketteTheDriveCannotReadHasNoFormat) {
    // 1232 KB at 360 rpm in a 1.44 MB drive that is not 3-mode.
    SystemRig rig({4, false, false}, false, diskette(platform::device::LAYOUTS[3], 8));
    // Opening succeeds even with an unreadable diskette; it is the detection that must come back
    // with FORMAT_UNKNOWN.
    ASSERT_TRUE(rig.drive.open().ok());
    EXPECT_EQ(disk::detect_format(rig.ui, rig.state, 0), disk::FORMAT_UNKNOWN);
}
