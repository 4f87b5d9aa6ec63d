/*
 * Checks how busy_reason explains that a device is taken: by a mount, by a device stacked on it,
 * or else by another program. SetUp builds a sysfs tree with one disk and two partitions, mounts()
 * writes a mount table beside it, and why() asks about device 8:16. The tests write their mount
 * table before asking, since why() reads it from the file.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "platform/device/device_safety.h"
#include "tests/device/fake_sysfs.h"

namespace {

using platform::device::busy_reason;

constexpr const char* USB = "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0";

// A USB disk sdb (8:16) with two partitions, and the mount table beside it.
class BusyReason : public ::testing::Test {
protected:
    void SetUp() override {
        disk = tree.add({"sdb", "8:16", USB, "06", "host6/target6:0:0/6:0:0:0", true, 1474560});
        tree.add_partition(disk, "sdb1", "8:17", 512 * 100);
        tree.add_partition(disk, "sdb2", "8:18", 512 * 100);
        std::filesystem::create_directories(disk / "holders");
        std::filesystem::create_directories(disk / "sdb1" / "holders");
        std::filesystem::create_directories(disk / "sdb2" / "holders");
    }

    // The two fixed lines carry other device numbers, so a match must come from the lines passed
    // in.
    void mounts(const std::string& lines) {
        fake_sysfs::Tree::write(mountinfo(),
                                "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
                                "32 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n" +
                                    lines);
    }
    std::string mountinfo() const { return (tree.root() / "mountinfo").string(); }
    std::string why() const { return busy_reason(makedev(8, 16), mountinfo(), tree.sys().string(), "/dev"); }

    fake_sysfs::Tree tree;
    std::filesystem::path disk;
};

TEST_F(BusyReason, NamesTheMountOfTheDiskOrOfAPartition) {
    mounts("40 32 8:16 / /mnt/x ro,relatime - vfat /dev/sdb ro\n");
    EXPECT_EQ(why(), "mounted at /mnt/x");
    // Mount points come escaped; the partition that is mounted is named.
    mounts("41 32 8:18 / /media/my\\040disk rw - vfat /dev/sdb2 rw\n");
    EXPECT_EQ(why(), "partition /dev/sdb2 mounted at /media/my disk");
}

TEST_F(BusyReason, NamesADeviceStackedOnIt) {
    // No mount matches, so the answer must come from the holders directory.
    mounts("");
    fake_sysfs::Tree::write(disk / "sdb1" / "holders" / "dm-0", "");
    EXPECT_EQ(why(), "partition /dev/sdb1 used by /dev/dm-0");
}

// 8:160 begins with the text 8:16, which a comparison by prefix would take for the disk.
TEST_F(BusyReason, OtherwiseAnotherProgramHoldsIt) {
    // A device number that only looks alike is no match.
    mounts("40 32 8:160 / /mnt/y rw - ext4 /dev/sdk rw\n");
    EXPECT_EQ(why(), "opened exclusively by another program");
    // Paths that do not exist give the same answer, not an error.
    EXPECT_EQ(busy_reason(makedev(8, 16), (tree.root() / "none").string(), (tree.root() / "none").string()),
              "opened exclusively by another program");
}

}  // namespace
