/*
 * Turns a device path into an opened drive, or into a message saying why not. device_problem has
 * to pass first; then the path decides between the floppy controller's backend and the general
 * one, and the chosen drive's own open() must succeed before it is handed over. usb_drive_path
 * finds a path by index for such a call.
 */
#include "platform/device/open_device.h"

#include "platform/device/device_file.h"
#include "platform/device/device_safety.h"
#include "platform/device/drive_finder.h"
#include "platform/device/floppy_drive.h"
#include "platform/device/floppy_file.h"

namespace platform::device {

OpenedDevice open_device_drive(const std::string& path, std::optional<bool> three_mode) {
    // Nothing is written, nor even opened for writing, before the checks.
    if (std::string problem = device_problem(path); !problem.empty()) return {nullptr, problem};
    if (is_floppy_device(path)) {
        auto drive = std::make_unique<FloppyDrive>(std::make_unique<FloppyFile>(path), FloppySetup{three_mode});
        if (floppy::Outcome opened = drive->open(); !opened.ok()) return {nullptr, opened.error};
        return {std::move(drive), {}};
    }
    DeviceSetup setup;
    // A device that cannot be described is still tried; its label just keeps the default.
    if (const std::optional<FoundDrive> found = describe_device(path)) setup.label = label_of(*found);
    setup.three_mode = three_mode;
    auto drive = std::make_unique<DeviceDrive>(std::make_unique<DeviceFile>(path), std::move(setup));
    if (floppy::Outcome opened = drive->open(); !opened.ok()) return {nullptr, opened.error};
    return {std::move(drive), {}};
}

FoundPath usb_drive_path(int index) {
    int seen = 0;
    for (const FoundDrive& drive : find_drives()) {
        if (!drive.usb) continue;
        // The index counts USB drives alone: with USB drives first and third in the list, index 1
        // gives the third.
        if (seen++ == index) return {drive.device, {}};
    }
    if (seen == 0) return {{}, "no USB floppy drive found (zeb --list-drives and zebimg drives list the drives)"};
    return {{}, "only " + std::to_string(seen) + " USB floppy drive found; give its device instead"};
}

}  // namespace platform::device
