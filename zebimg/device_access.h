#pragma once
// How the tool reaches real diskette drives: which arguments name one,
// how one is opened and which drives there are. The host's answers come
// from platform/device; tests put a model in their place.
#include <functional>
#include <memory>
#include <string>

#include "platform/floppy/disk_drive.h"
#include "platform/floppy/outcome.h"

namespace zebimg {

using platform::floppy::Loaded;

// The argument that names the first USB floppy drive found.
inline constexpr const char* FIRST_USB_DRIVE = "usb";

struct OpenedDrive {
    std::unique_ptr<platform::floppy::DiskDrive> drive;
    std::string error;  // set when drive is empty: names the device and why
};

// The drives found, in the order the system lists them.
struct DriveList {
    size_t count = 0;
    std::string text;  // one line per drive
    std::string json;  // one JSON array
};

struct DeviceAccess {
    // A path that is a device (a block device) rather than a file.
    std::function<bool(const std::string& path)> is_device;
    // The path of the first USB floppy drive, or why there is none.
    std::function<Loaded<std::string>()> first_usb;
    // The drive at a device path, checked and opened.
    std::function<OpenedDrive(const std::string& path)> open;
    std::function<Loaded<DriveList>()> find_drives;
};

// The host's own drives.
[[nodiscard]] DeviceAccess host_devices();
// The drives sysfs under sys_root shows (the host's: "/sys", "/dev").
[[nodiscard]] Loaded<DriveList> list_drives(const std::string& sys_root, const std::string& dev_root);

// "usb", or a device path.
[[nodiscard]] bool names_device(const DeviceAccess& devices, const std::string& argument);

// The drive an argument names, opened, and the device's path for messages.
struct NamedDrive {
    std::unique_ptr<platform::floppy::DiskDrive> drive;
    std::string name;
};
[[nodiscard]] Loaded<NamedDrive> open_named_drive(const DeviceAccess& devices, const std::string& argument);

}  // namespace zebimg
