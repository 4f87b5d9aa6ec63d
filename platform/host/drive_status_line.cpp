/*
 * Each drive's description passes through printable_utf8 before it is joined to the fixed labels
 * and key hint.
 */
#include "platform/host/drive_status_line.h"

#include "platform/host/panel_text.h"

namespace platform::host {

std::string drive_status_line(const floppy::DiskDrive& a, const floppy::DiskDrive& b) {
    return "A: " + printable_utf8(a.describe()) + " | B: " + printable_utf8(b.describe()) +
           " | F12/Ctrl-]: drives";
}

}  // namespace platform::host
