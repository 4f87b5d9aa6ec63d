/*
 * Ties the tool to the host's diskette drives and turns an argument into an opened drive.
 * host_devices fills a DeviceAccess with functions that call the platform code; names_device and
 * open_named_drive use just that table, so other functions can be put in their place.
 */
#include "zebimg/device_access.h"

#include "platform/device/device_safety.h"
#include "platform/device/drive_finder.h"
#include "platform/device/open_device.h"

namespace zebimg {

DeviceAccess host_devices() {
    DeviceAccess access;
    access.is_device = [](const std::string& path) { return platform::device::is_device_path(path); };
    access.first_usb = []() {
        platform::device::FoundPath found = platform::device::usb_drive_path(0);
        if (!found.error.empty()) return Loaded<std::string>::failure(found.error);
        return Loaded<std::string>::success(found.path);
    };
    access.open = [](const std::string& path) {
        platform::device::OpenedDevice opened = platform::device::open_device_drive(path);
        return OpenedDrive{std::move(opened.drive), std::move(opened.error)};
    };
    access.find_drives = []() { return list_drives("/sys", "/dev"); };
    return access;
}

Loaded<DriveList> list_drives(const std::string& sys_root, const std::string& dev_root) {
    const auto drives = platform::device::find_drives(sys_root, dev_root);
    return Loaded<DriveList>::success(
        DriveList{drives.size(), platform::device::drives_text(drives), platform::device::drives_json(drives)});
}

bool names_device(const DeviceAccess& devices, const std::string& argument) {
    // An empty std::function throws when called, hence the test first; without is_device only
    // "usb" names a drive.
    return argument == FIRST_USB_DRIVE || (devices.is_device && devices.is_device(argument));
}

Loaded<NamedDrive> open_named_drive(const DeviceAccess& devices, const std::string& argument) {
    std::string path = argument;
    if (argument == FIRST_USB_DRIVE) {
        // A table without first_usb is treated like a host without such a drive. `open` has no
        // such test, so a caller must supply it.
        if (!devices.first_usb) return Loaded<NamedDrive>::failure("usb: no USB floppy drive found");
        Loaded<std::string> found = devices.first_usb();
        if (!found.ok()) return Loaded<NamedDrive>::failure(found.error);
        path = *found.value;
    }
    OpenedDrive opened = devices.open(path);
    // Success is judged by the drive pointer, not by the error text, which may be empty.
    if (!opened.drive) return Loaded<NamedDrive>::failure(opened.error.empty() ? path + ": cannot be opened" : opened.error);
    return Loaded<NamedDrive>::success(NamedDrive{std::move(opened.drive), path});
}

}  // namespace zebimg
