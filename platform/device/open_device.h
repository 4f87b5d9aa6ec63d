#pragma once
// A device path as a drive: checked before it is touched, named as the
// host knows it, opened. The one way the programs get a real drive: a
// DeviceDrive, or a FloppyDrive for the floppy controller's /dev/fdN.
#include <memory>
#include <optional>
#include <string>

#include "platform/device/device_drive.h"

namespace platform::device {

struct OpenedDevice {
    std::unique_ptr<floppy::DiskDrive> drive;
    std::string error;  // set when drive is empty: names the device and why
};

// three_mode: the user's word on the drive type, if any.
[[nodiscard]] OpenedDevice open_device_drive(const std::string& path, std::optional<bool> three_mode = {});

// "usb" as a drive name: the index-th USB floppy drive found (0 the first),
// or why there is none.
struct FoundPath {
    std::string path;
    std::string error;
};
[[nodiscard]] FoundPath usb_drive_path(int index);

}  // namespace platform::device
