#pragma once
// The disk BIOS over the two diskette drives of the host (or of a test):
// it finds the drive a call is for and the parameter table in force, and
// leaves the rest to the drive.
#include <array>
#include <cstdint>

#include "platform/disk_bios.h"
#include "platform/floppy/disk_drive.h"
#include "platform/vectors.h"

namespace platform::floppy {

// The table the BIOS itself offers at start-up (18 sectors of 512 bytes).
inline constexpr std::array<uint8_t, PARAMETER_TABLE_SIZE> BIOS_PARAMETER_TABLE{
    0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

class FloppyDiskBios : public DiskBios {
public:
    FloppyDiskBios(DiskDrive& a, DiskDrive& b, const InterruptVectors& vectors);

    [[nodiscard]] DiskReply call(const DiskRequest& request) override;

private:
    std::array<DiskDrive*, 2> drives_;
    const InterruptVectors& vectors_;
};

}  // namespace platform::floppy
