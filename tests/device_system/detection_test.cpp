// The system's own format detection and track reads over a real drive (the
// model of each kind of device) in drive A:: every format is told as it is
// on an image file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_map.h"
#include "platform/device/device_drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/testing/device_model.h"
#include "platform/testing/test_machine.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "tests/device_system/system_side.h"

namespace {

using platform::device::DeviceDrive;
using platform::device::DeviceKind;
using platform::device::Layout;
using platform::testing::DeviceModel;
using platform::testing::Medium;

// The drive as A: of the test machine, with floppy access prepared as the
// program entry does.
struct SystemRig {
    platform::testing::TestMachine tm;
    DeviceModel model;
    DeviceDrive drive;
    platform::floppy::FloppyDiskBios bios{drive, tm.drive_b, tm.vectors};
    ui::Ui ui{tm.machine};
    disk::DiskState state;

    SystemRig(DeviceKind kind, Medium medium) : model(kind, std::move(medium)), drive(model.node(), {}) {
        system_side::prepare_floppy_access(tm, bios, ui, state);
        tm.cmos.write(platform::CMOS_DRIVE_TYPES, platform::floppy::cmos_drive_types(drive, tm.drive_b));
    }
};

// A diskette of the layout whose boot sector gives `sectors_per_track` at
// byte 24, as a DOS boot sector does (0: no DOS diskette).
Medium diskette(const Layout& layout, uint8_t sectors_per_track) {
    Medium medium = Medium::diskette(layout);
    medium.bytes[24] = sectors_per_track;
    medium.bytes[25] = 0;
    return medium;
}

std::string kind_text(DeviceKind kind) {
    return kind == DeviceKind::PLAIN ? "plain" : kind == DeviceKind::SCSI ? "scsi" : "ufi";
}

}  // namespace

TEST(DeviceDetection, EveryFormatOnEveryKindOfDevice) {
    using platform::testing::LAYOUT_1200K;
    using platform::testing::LAYOUT_1232K;
    using platform::testing::LAYOUT_1440K;
    using platform::testing::LAYOUT_720K;
    struct Case {
        const char* what;
        Layout layout;
        uint8_t boot_sectors;
        int kind;
    };
    const Case cases[] = {
        {"720KB", LAYOUT_720K, 9, disk::FORMAT_720K},
        {"1.2MB", LAYOUT_1200K, 15, disk::FORMAT_1200K},
        {"1.44MB", LAYOUT_1440K, 18, disk::FORMAT_1440K},
        {"JPN2HD", LAYOUT_1232K, 8, disk::FORMAT_JPN2HD},
        {"512/18", LAYOUT_1440K, 0, disk::FORMAT_512_18},
        {"512/9", LAYOUT_720K, 0, disk::FORMAT_512_9},
        {"1024/8", LAYOUT_1232K, 0, disk::FORMAT_1024_8},
    };
    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::SCSI, DeviceKind::UFI})
        for (const Case& c : cases) {
            SCOPED_TRACE(kind_text(kind) + ", " + c.what);
            [&] {
                SystemRig rig(kind, diskette(c.layout, c.boot_sectors));
                const platform::floppy::Outcome opened = rig.drive.open();
                ASSERT_TRUE(opened.ok()) << opened.error;
                const int found = disk::detect_and_apply_format(rig.ui, rig.state, 0);
                ASSERT_EQ(found, c.kind);
                system_side::expect_last_track_read(rig.tm, rig.state, found, rig.model.bytes(),
                                                    c.layout.track_bytes());
            }();
        }
}

TEST(DeviceDetection, ABlankDisketteHasNoFormat) {
    SystemRig rig(DeviceKind::UFI, Medium::blank());
    ASSERT_TRUE(rig.drive.open().ok());
    EXPECT_EQ(disk::detect_format(rig.ui, rig.state, 0), disk::FORMAT_UNKNOWN);
}
