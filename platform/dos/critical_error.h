#pragma once
// DOS critical errors (INT 24h) for faults on the diskette drives.
#include <cstdint>

#include "platform/vectors.h"

namespace platform::dos {

inline constexpr int ANSWER_IGNORE = 0;
inline constexpr int ANSWER_RETRY = 1;
inline constexpr int ANSWER_FAIL = 3;

// Where on the disk a fault lay (bits 1-2 of AH).
enum class DiskArea : uint8_t { SYSTEM = 0, FAT = 1, DIRECTORY = 2, DATA = 3 };

// The critical-error code of a disk BIOS status.
uint8_t critical_code(uint8_t bios_status);
// AX as DOS passes it: AL the drive; AH bit 0 write, bits 1-2 the area,
// bits 3-5 fail, retry and ignore allowed, bit 7 set for a non-disk device.
uint16_t critical_ax(uint8_t drive, bool write, DiskArea area, bool disk_device = true);
// The installed handler's answer; 3 (fail) when none is installed.
int call_critical_handler(const InterruptVectors& vectors, uint8_t code, uint16_t ax);

}  // namespace platform::dos
