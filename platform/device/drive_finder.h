#pragma once
// The diskette drives of this machine as sysfs shows them: USB floppy
// drives (removable USB disks of the UFI interface subclass, or holding a
// diskette-sized medium or none) and the floppy controller's /dev/fdN.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::device {

struct FoundDrive {
    std::string device;  // "/dev/sdb"
    bool usb = false;
    std::string vendor;
    std::string model;
    bool medium = false;
    uint64_t size = 0;  // bytes
    uint32_t sector_size = 512;
    std::string layout;  // "1.44 MB"; empty: no diskette layout
    bool floppy_controller = false;  // /dev/fdN
    // Of a floppy controller's drive, as the driver tells: "1.44 MB drive"
    // (empty when it cannot be asked), and whether the kernel takes raw
    // controller commands.
    std::string drive_type;
    std::optional<bool> raw_commands;
};

// In sysfs order of names (sdb before sdc before sdaa).
[[nodiscard]] std::vector<FoundDrive> find_drives(const std::string& sys_root = "/sys",
                                                  const std::string& dev_root = "/dev");

// What sysfs tells of the block device at path (any device, not only a
// diskette drive); none when path is no block device sysfs knows.
[[nodiscard]] std::optional<FoundDrive> describe_device(const std::string& path, const std::string& sys_root = "/sys",
                                                        const std::string& dev_root = "/dev");

// "USB TEAC FD-05PUB"; empty when sysfs names nothing.
[[nodiscard]] std::string label_of(const FoundDrive& drive);

// One line per drive: "/dev/sdb  USB TEAC FD-05PUB  1.44 MB".
[[nodiscard]] std::string drives_text(const std::vector<FoundDrive>& drives);
// A JSON array of one object per drive.
[[nodiscard]] std::string drives_json(const std::vector<FoundDrive>& drives);

}  // namespace platform::device
