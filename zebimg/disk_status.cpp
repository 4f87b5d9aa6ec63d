/*
 * Turns BIOS status bytes and track numbers into the wording the tool's messages share. A status
 * keeps its hex code beside its name, so one without a name of its own, shown as "error", can
 * still be told apart.
 */
#include "zebimg/disk_status.h"

#include <cstdio>

#include "platform/disk_bios.h"

namespace zebimg {

namespace {

const char* status_name(uint8_t status) {
    switch (status) {
    case platform::DISK_BAD_COMMAND: return "bad command";
    case platform::DISK_ADDRESS_MARK: return "address mark not found";
    case platform::DISK_WRITE_PROTECTED: return "write-protected";
    case platform::DISK_SECTOR_NOT_FOUND: return "sector not found";
    case platform::DISK_CHANGED: return "diskette changed";
    case platform::DISK_DMA_OVERRUN: return "DMA overrun";
    case platform::DISK_MEDIA_TYPE: return "layout not taken";
    case platform::DISK_CRC_ERROR: return "data error";
    case platform::DISK_CONTROLLER: return "controller error";
    case platform::DISK_SEEK: return "seek error";
    case platform::DISK_TIMEOUT: return "no diskette";
    default: return "error";
    }
}

}  // namespace

std::string status_text(uint8_t status) {
    char text[48];
    // snprintf cuts at the buffer's end. The longest name, "address mark not found", makes 28
    // characters with its code, so a longer name has room up to 47.
    std::snprintf(text, sizeof text, "%s (%02Xh)", status_name(status), status);
    return text;
}

std::string status_hex(uint8_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", status);
    return text;
}

std::string track_address(int track) {
    // Even tracks are head 0 and odd ones head 1: track 25 gives C 12 H 1.
    return "C " + std::to_string(track / 2) + " H " + std::to_string(track % 2);
}

std::string sector_address(int track, int r) { return track_address(track) + " R " + std::to_string(r); }

}  // namespace zebimg
