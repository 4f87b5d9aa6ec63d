#pragma once
// What is checked before a device path is touched as a drive: that it is a
// block device the user may open, that nothing has it mounted or holds it,
// and that its size is a diskette's. The size rule is what makes a typo
// naming the system disk harmless.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::device {

// A block device (links followed).
[[nodiscard]] bool is_device_path(const std::string& path);

// The device number of a block device (links followed), to tell two names
// of one device apart from two devices.
[[nodiscard]] std::optional<dev_t> device_number(const std::string& path);

// A drive of the PC's floppy controller as the floppy driver names it with
// the geometry left to the program (/dev/fd0, not /dev/fd0u1440).
[[nodiscard]] bool is_floppy_device(const std::string& path);

// Empty when the device may be used; else one line naming it and why not
// ("/dev/sda: 256.0 GB, larger than any diskette (1.44 MB): refused"). A
// drive without a diskette (size 0) may be used.
[[nodiscard]] std::string device_problem(const std::string& path);

// "/dev/sdb (1.44 MB)", "/dev/sdb (no diskette)": a device named with the
// size of what it holds, for messages; just the path when that cannot be
// read.
[[nodiscard]] std::string device_with_size(const std::string& path);

// Who holds a device an exclusive open found busy: "mounted at /mnt/x",
// "partition /dev/sdb1 mounted at /media/x", "used by /dev/dm-0", else
// "opened exclusively by another program".
[[nodiscard]] std::string busy_reason(dev_t device, const std::string& mountinfo = "/proc/self/mountinfo",
                                      const std::string& sys_root = "/sys", const std::string& dev_root = "/dev");


}  // namespace platform::device
