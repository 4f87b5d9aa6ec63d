#pragma once
// Logical sectors of the diskette in A: or B: through the disk BIOS. While
// the object lives, the diskette parameter vector points at a table of its
// own with the sector size and last sector of the diskette; the previous
// vector is put back when it goes, on every way out (an Abort of the
// critical-error handler unwinds through here).
#include <array>
#include <cstdint>
#include <optional>

#include "platform/dos/critical_error.h"
#include "platform/dos/fat12.h"
#include "platform/vectors.h"

namespace platform {
class DiskBios;
}

namespace platform::dos {

class Diskette : public SectorDevice {
public:
    Diskette(DiskBios& bios, InterruptVectors& vectors, uint8_t drive);
    ~Diskette() override;
    Diskette(const Diskette&) = delete;
    Diskette& operator=(const Diskette&) = delete;

    // Reads the boot sector (512-byte sectors, then 1024) and takes the
    // geometry from it. Faults go to the critical-error handler; nothing
    // when the call must fail.
    [[nodiscard]] std::optional<Bpb> mount();
    // Geometry for absolute sector access without a handler: the boot
    // sector's, else that of the table installed before. 0 or the BIOS
    // status that stopped it (no diskette).
    [[nodiscard]] uint8_t mount_for_absolute();

    SectorStatus read_sector(uint32_t sector, uint8_t* buffer) override;
    SectorStatus write_sector(uint32_t sector, const uint8_t* buffer) override;
    // One logical sector, no critical error: the BIOS status.
    [[nodiscard]] uint8_t transfer(bool write, uint32_t sector, uint8_t* buffer);
    uint16_t bytes_per_sector() const { return bytes_per_sector_; }

private:
    uint8_t call(uint8_t function, uint8_t cylinder, uint8_t head, uint8_t sector,
                 uint8_t size_code, uint8_t last_sector, uint8_t* buffer, size_t size);
    SectorStatus io(bool write, uint32_t sector, uint8_t* buffer);
    DiskArea area(uint32_t sector) const;

    DiskBios& bios_;
    InterruptVectors& vectors_;
    uint8_t drive_;
    ParameterTable previous_;
    std::array<uint8_t, PARAMETER_TABLE_SIZE> table_{};
    Bpb bpb_{};
    uint16_t bytes_per_sector_ = 512;
    uint8_t size_code_ = 2;
    uint16_t sectors_per_track_ = 18;
    uint16_t heads_ = 2;
};

}  // namespace platform::dos
