/*
 * Translates disk BIOS faults into the code and AX value of a DOS critical error and puts them to
 * the installed handler.
 */
#include "platform/dos/critical_error.h"

#include "platform/disk_bios.h"
#include "platform/dos.h"

namespace platform::dos {

uint8_t critical_code(uint8_t bios_status) {
    switch (bios_status) {
    case DISK_TIMEOUT: return CRITICAL_NOT_READY;
    case DISK_WRITE_PROTECTED: return CRITICAL_WRITE_PROTECTED;
    case DISK_CRC_ERROR: return CRITICAL_CRC;
    case DISK_SECTOR_NOT_FOUND: return CRITICAL_SECTOR_NOT_FOUND;
    default: return CRITICAL_GENERAL;
    }
}

uint16_t critical_ax(uint8_t drive, bool write, DiskArea area, bool disk_device) {
    // 38h sets the three allowed-answer bits. A write fault in the data area adds 6 and 1, giving
    // 3Fh, so AX is 3F01h for drive 1.
    uint16_t ah = 0x38 | (static_cast<uint16_t>(area) << 1) | (write ? 1 : 0);
    if (!disk_device) ah |= 0x80;
    return static_cast<uint16_t>((ah << 8) | drive);
}

int call_critical_handler(const InterruptVectors& vectors, uint8_t code, uint16_t ax) {
    if (!vectors.critical_error) return ANSWER_FAIL;
    return vectors.critical_error(code, ax, 0, 0);
}

}  // namespace platform::dos
