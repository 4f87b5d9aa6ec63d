/*
 * Builds a scratch sysfs with many kinds of disk and checks which of them find_drives() takes for
 * floppy drives, in what order and with what details. The fixture fills the tree before each of
 * its tests; a test may add controller drives before it searches. The resulting FoundDrive records
 * then go through drives_text() and drives_json(), whose output is compared down to spacing and
 * key order. Labels, JSON escaping and controller wording are tested on records filled in by hand,
 * without a tree.
 */
#include "platform/device/drive_finder.h"

#include <gtest/gtest.h>

#include "tests/device/fake_sysfs.h"

namespace {

using platform::device::drives_json;
using platform::device::drives_text;
using platform::device::find_drives;
using platform::device::FoundDrive;

constexpr const char* USB1 = "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0";
constexpr const char* USB2 = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
constexpr const char* USB3 = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
constexpr const char* USB4 = "pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0";
constexpr const char* USB5 = "pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0";
constexpr const char* USB6 = "pci0000:00/0000:00:14.0/usb2/2-4/2-4:1.0";

// A machine with every kind of disk next to the drives.
class DriveFinder : public ::testing::Test {
protected:
    // The disks differ in bus, subclass, removable flag and size, so that each one left out fails
    // for a reason of its own. Changing one of these values can move a disk into or out of the
    // expected four.
    void SetUp() override {
        tree.add({"sda", "8:0", "", "", "host0/target0:0:0/0:0:0:0", false, 256000000000, 512, "ATA     ", "BIG SSD"});
        // The strings here are padded with spaces as a SCSI INQUIRY reply pads them; the finder is
        // expected to trim them.
        tree.add({"sdb", "8:16", USB1, "04", "host6/target6:0:0/6:0:0:0", true, 1474560, 512, "TEAC    ",
                  "FD-05PUB        "});
        // Same subclass 06 and removable flag as sde, but 16 GB is no diskette size, so this one
        // is left out.
        tree.add({"sdc", "8:32", USB2, "06", "host7/target7:0:0/7:0:0:0", true, 16000000000, 512, "ACME    ",
                  "STICK 16G"});
        tree.add({"sdd", "8:48", USB3, "04", "host8/target8:0:0/8:0:0:0", true, 0, 512, "ACME", "UFI EMPTY"});
        // SCSI-transparent, but holding a diskette: a 3-mode drive with a
        // 1232 KB medium of 1024-byte sectors.
        tree.add({"sde", "8:64", USB4, "06", "host9/target9:0:0/9:0:0:0", true, 1261568, 1024, "ACME", "3MODE"});
        // Removable but on the SATA bus, empty.
        tree.add({"sdf", "8:80", "", "", "host1/target1:0:0/1:0:0:0", true, 0, 512, "ATA", "ZIP"});
        // UFI with a medium of no diskette size: listed, no layout.
        tree.add({"sdaa", "65:160", USB5, "04", "host10/target10:0:0/10:0:0:0", true, 125000000, 512, "ACME",
                  "SUPER 120"});
        // A USB disk bridge that is not removable and holds nothing.
        tree.add({"sdg", "8:96", USB6, "06", "host11/target11:0:0/11:0:0:0", false, 0, 512, "ACME", "BRIDGE"});
        // Loop devices are no drives.
        fake_sysfs::Tree::write(tree.sys() / "devices" / "virtual" / "block" / "loop0" / "removable", "0");
        // The link is relative to the block directory that holds it, hence the single step up to
        // reach devices/.
        std::filesystem::create_directory_symlink("../devices/virtual/block/loop0", tree.sys() / "block" / "loop0");
    }

    std::vector<FoundDrive> found() const { return find_drives(tree.sys().string(), "/dev"); }

    fake_sysfs::Tree tree;
};

TEST_F(DriveFinder, ListsUsbFloppyDrivesOnlyInSysfsOrder) {
    const std::vector<FoundDrive> drives = found();
    // Nine entries stand under block/ and four are drives. sdaa comes after sde, where a plain
    // string sort would put it before sdb.
    ASSERT_EQ(drives.size(), 4u) << drives_text(drives);
    EXPECT_EQ(drives[0].device, "/dev/sdb");
    EXPECT_EQ(drives[1].device, "/dev/sdd");
    EXPECT_EQ(drives[2].device, "/dev/sde");
    EXPECT_EQ(drives[3].device, "/dev/sdaa");

    const FoundDrive& floppy = drives[0];
    EXPECT_TRUE(floppy.usb);
    EXPECT_EQ(floppy.vendor, "TEAC");
    EXPECT_EQ(floppy.model, "FD-05PUB");
    EXPECT_TRUE(floppy.medium);
    EXPECT_EQ(floppy.size, 1474560u);
    EXPECT_EQ(floppy.sector_size, 512u);
    EXPECT_EQ(floppy.layout, "1.44 MB");
    EXPECT_FALSE(floppy.floppy_controller);

    // The size of 0 in sysfs is what shows that the drive is empty. Subclass 04 alone keeps it in
    // the list.
    EXPECT_FALSE(drives[1].medium);
    EXPECT_EQ(drives[1].size, 0u);
    EXPECT_EQ(drives[1].layout, "");

    // The size attribute counts 512-byte units whatever the sector size: 1261568 / 512 = 2464 is
    // read back as 1261568 bytes, with 1024 coming from logical_block_size.
    EXPECT_EQ(drives[2].size, 1261568u);
    EXPECT_EQ(drives[2].sector_size, 1024u);
    EXPECT_EQ(drives[2].layout, "1232 KB");

    EXPECT_TRUE(drives[3].medium);
    EXPECT_EQ(drives[3].layout, "");
}

TEST_F(DriveFinder, TextNamesEachDriveAndWhatItHolds) {
    // A known layout is shown by its name. Otherwise the size is given in decimal megabytes:
    // 125000000 bytes become 125.0 MB.
    EXPECT_EQ(drives_text(found()),
              "/dev/sdb  USB TEAC FD-05PUB  1.44 MB\n"
              "/dev/sdd  USB ACME UFI EMPTY  no diskette\n"
              "/dev/sde  USB ACME 3MODE  1232 KB\n"
              "/dev/sdaa  USB ACME SUPER 120  125.0 MB, no diskette layout\n");
    EXPECT_EQ(drives_text({}), "no floppy drives found\n");
}

// Both fd0 and fd1 are in sysfs but only fd0 gets a device file, so the four USB drives grow to
// five and not six.
TEST_F(DriveFinder, ControllerDrivesAreListedWhenTheirDeviceFileExists) {
    fake_sysfs::Tree::write(tree.sys() / "devices" / "platform" / "floppy.0" / "block" / "fd0" / "size", "2880");
    fake_sysfs::Tree::write(tree.sys() / "devices" / "platform" / "floppy.1" / "block" / "fd1" / "size", "2880");
    std::filesystem::create_directory_symlink("../devices/platform/floppy.0/block/fd0", tree.sys() / "block" / "fd0");
    std::filesystem::create_directory_symlink("../devices/platform/floppy.1/block/fd1", tree.sys() / "block" / "fd1");
    fake_sysfs::Tree::write(tree.dev() / "fd0", "");

    // The search uses the scratch dev directory here, so the result does not depend on the device
    // files of the machine running the test. That directory also becomes the prefix of every
    // device name.
    const std::vector<FoundDrive> drives = find_drives(tree.sys().string(), tree.dev().string());
    ASSERT_EQ(drives.size(), 5u) << drives_text(drives);
    EXPECT_EQ(drives[0].device, tree.dev().string() + "/fd0");
    EXPECT_TRUE(drives[0].floppy_controller);
    EXPECT_FALSE(drives[0].usb);
    EXPECT_EQ(drives[1].device, tree.dev().string() + "/sdb");
    // Neither a drive type nor a word on raw commands follows for this fd0, whose device file is
    // an ordinary file.
    EXPECT_EQ(drives_text({drives[0]}), tree.dev().string() + "/fd0  floppy controller\n");
}

TEST(DriveFinderRoots, NoSysfsMeansNoDrives) {
    fake_sysfs::Tree tree;
    // First a root that does not exist, then one whose block directory is there but empty. Both
    // give an empty list and no exception.
    EXPECT_TRUE(find_drives((tree.root() / "missing").string()).empty());
    EXPECT_TRUE(find_drives(tree.sys().string()).empty());
}

TEST(DriveLabel, JoinsTheWordsWithSingleSpaces) {
    FoundDrive drive;
    drive.usb = true;
    drive.vendor = "TEAC";
    drive.model = "FD-05PUB";
    // label_of has no using declaration above; it is found through the namespace of its argument.
    // Empty words must leave no space behind, as the cases below check.
    EXPECT_EQ(label_of(drive), "USB TEAC FD-05PUB");
    drive.usb = false;
    drive.vendor = "";
    EXPECT_EQ(label_of(drive), "FD-05PUB");
    drive.model = "";
    EXPECT_EQ(label_of(drive), "");
}

TEST(DrivesJson, EscapesEveryStringAsJsonRequires) {
    FoundDrive drive;
    drive.device = "/dev/sdb";
    drive.usb = true;
    drive.vendor = "A\"B\\C\tD\x01";
    // A whole UTF-8 character stays; a stray byte, a surrogate and an
    // overlong form are no text.
    drive.model = "\xC3\xA9-\xFF-\xED\xA0\x80-\xE0\x80\xAF";
    drive.medium = true;
    drive.size = 1474560;
    drive.sector_size = 512;
    drive.layout = "1.44 MB";
    EXPECT_EQ(drives_json({drive}),
              "[\n  {\"device\": \"/dev/sdb\", \"usb\": true, \"vendor\": \"A\\\"B\\\\C\\tD\\u0001\", "
              "\"model\": \"\xC3\xA9-\\ufffd-\\ufffd\\ufffd\\ufffd-\\ufffd\\ufffd\\ufffd\", \"medium\": true, "
              "\"size\": 1474560, \"sector_size\": 512, \"layout\": \"1.44 MB\", \"floppy_controller\": false}\n]\n");
    EXPECT_EQ(drives_json({}), "[]\n");
}

TEST_F(DriveFinder, JsonListsTheFoundDrives) {
    const std::string json = drives_json(found());
    // Only the start of the object is matched. The empty drive keeps its sector size of 512 next
    // to a size of 0.
    EXPECT_NE(json.find("{\"device\": \"/dev/sdd\", \"usb\": true, \"vendor\": \"ACME\", \"model\": \"UFI EMPTY\", "
                        "\"medium\": false, \"size\": 0, \"sector_size\": 512, \"layout\": \"\""),
              std::string::npos)
        << json;
}

}  // namespace

namespace {

// raw_commands has three states. When it is not known, the text leaves the phrase out, but the
// JSON still carries the key with null.
TEST(DrivesText, ControllerDrivesSayTheirTypeAndHowTheyFormat) {
    struct Case {
        std::optional<bool> raw;
        const char* text;
        const char* json;
    };
    const Case cases[] = {
        {false, "/dev/fd0  floppy controller, 1.2 MB drive, floppy driver without raw commands: formats standard "
                "tracks only\n",
         "\"drive_type\": \"1.2 MB drive\", \"raw_commands\": false}"},
        {true, "/dev/fd0  floppy controller, 1.2 MB drive, raw controller commands: formats any track\n",
         "\"drive_type\": \"1.2 MB drive\", \"raw_commands\": true}"},
        {std::nullopt, "/dev/fd0  floppy controller, 1.2 MB drive\n",
         "\"drive_type\": \"1.2 MB drive\", \"raw_commands\": null}"},
    };
    for (const Case& c : cases) {
        FoundDrive drive;
        drive.device = "/dev/fd0";
        drive.floppy_controller = true;
        drive.drive_type = "1.2 MB drive";
        drive.raw_commands = c.raw;
        EXPECT_EQ(drives_text({drive}), c.text);
        // Each expected piece ends with the closing brace, so the search also fixes drive_type and
        // raw_commands as the last two keys.
        EXPECT_NE(drives_json({drive}).find(c.json), std::string::npos) << drives_json({drive});
    }
}

}  // namespace
