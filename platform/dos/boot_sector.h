#pragma once
// The first sector that absolute reads of a host drive return: the source
// of the jump, OEM name and boot program of a newly formatted diskette.
// Started, the program says the diskette is no system disk, waits for a
// key and asks the BIOS to boot again.
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::dos {

inline constexpr size_t BOOT_SECTOR_SIZE = 512;

std::array<uint8_t, BOOT_SECTOR_SIZE> host_boot_sector();

}  // namespace platform::dos
