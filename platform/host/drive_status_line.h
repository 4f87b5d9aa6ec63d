#pragma once
// The host status line's text: what is in each drive, and the key that
// opens the drive panel.
#include <string>

#include "platform/floppy/disk_drive.h"

namespace platform::host {

// One UTF-8 line: "A: sample.img | B: empty | F12/Ctrl-]: drives".
[[nodiscard]] std::string drive_status_line(const floppy::DiskDrive& a, const floppy::DiskDrive& b);

}  // namespace platform::host
