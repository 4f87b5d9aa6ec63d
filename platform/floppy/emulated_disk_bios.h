#pragma once
// The disk BIOS over the two drives of the host (or of a test).
//
// Model of the drives and media:
// - A medium is read and written at its own density; a track recorded at
//   the other density, or a high-density layout on a double-density
//   medium, gives 02h. Formatting such a layout on a double-density medium
//   reports success but leaves a track that does not read back.
// - The 1.2 MB drive reads every medium (the 720 KB layout included). The
//   1.44 MB drive reads everything but the 1.2 MB family (15 x 512 and
//   1024-byte sectors, recorded at 360 rpm), unless it is a 3-mode drive.
// - Only MFM sectors are seen; a track of FM sectors only gives 02h.
// - Format of a cylinder the drive cannot reach: 40h. A buffer too small
//   for the transfer: 08h, with AL the sectors moved before it.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/disk_bios.h"
#include "platform/floppy/drive.h"
#include "platform/vectors.h"

namespace platform::floppy {

// The table the BIOS itself offers at start-up (18 sectors of 512 bytes).
inline constexpr std::array<uint8_t, PARAMETER_TABLE_SIZE> BIOS_PARAMETER_TABLE{
    0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

// Faults a test injects into one drive.
struct DriveFaults {
    struct Place {
        uint8_t cylinder;
        uint8_t head;
        uint8_t sector;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> bad_sectors;  // read and verify give a data CRC error
    bool not_ready = false;          // every diskette access gives 80h
    bool write_protect = false;      // writes and formats give 03h
    bool time_out = false;           // every call, reset included, gives 80h
};

class EmulatedDiskBios : public DiskBios {
public:
    EmulatedDiskBios(Drive& a, Drive& b, const InterruptVectors& vectors);

    [[nodiscard]] DiskReply call(const DiskRequest& request) override;

    DriveFaults& faults(int drive) { return faults_[drive & 1]; }

private:
    DiskReply transfer(Drive& drive, const DriveFaults& faults, const DiskRequest& request);
    DiskReply format(Drive& drive, const DiskRequest& request, const uint8_t* table);
    bool readable(const Drive& drive, const Diskette& diskette, const Track& track) const;

    std::array<Drive*, 2> drives_;
    const InterruptVectors& vectors_;
    std::array<DriveFaults, 2> faults_{};
};

}  // namespace platform::floppy
