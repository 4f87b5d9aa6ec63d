#pragma once
// The disk BIOS (INT 13h) for the two diskette drives. Reads, writes and
// verifies honour the installed diskette parameter table (INT 1Eh): its
// sector size code (byte 3) and last sector number (byte 4).
#include <cstddef>
#include <cstdint>

namespace platform {

enum DiskFunction : uint8_t {
    DISK_RESET = 0x00,
    DISK_READ = 0x02,
    DISK_WRITE = 0x03,
    DISK_VERIFY = 0x04,
    DISK_FORMAT = 0x05,
    DISK_CHANGE_LINE = 0x16,
    DISK_SET_DASD_TYPE = 0x17,
    DISK_SET_MEDIA_TYPE = 0x18,
};

// Status bytes (AH).
inline constexpr uint8_t DISK_OK = 0x00;
inline constexpr uint8_t DISK_BAD_COMMAND = 0x01;
inline constexpr uint8_t DISK_ADDRESS_MARK = 0x02;
inline constexpr uint8_t DISK_WRITE_PROTECTED = 0x03;
inline constexpr uint8_t DISK_SECTOR_NOT_FOUND = 0x04;
inline constexpr uint8_t DISK_CHANGED = 0x06;
inline constexpr uint8_t DISK_DMA_OVERRUN = 0x08;
// The drive cannot take that medium or layout.
inline constexpr uint8_t DISK_MEDIA_TYPE = 0x0C;
inline constexpr uint8_t DISK_CRC_ERROR = 0x10;
inline constexpr uint8_t DISK_CONTROLLER = 0x20;
inline constexpr uint8_t DISK_SEEK = 0x40;
inline constexpr uint8_t DISK_TIMEOUT = 0x80;

struct DiskRequest {
    uint8_t function = 0;  // AH
    uint8_t drive = 0;     // DL: 0 = A:, 1 = B:
    uint8_t head = 0;      // DH
    uint8_t cylinder = 0;  // CH (last cylinder for 18h)
    uint8_t sector = 0;    // CL (sectors per track for 18h)
    uint8_t count = 0;     // AL (DASD type for 17h)
    uint8_t* buffer = nullptr;  // ES:BX; for format, the address-field list
    size_t buffer_size = 0;     // bytes the buffer holds; a transfer never passes it
};

struct DiskReply {
    uint8_t status = DISK_OK;  // AH
    uint8_t sectors_done = 0;  // AL after read, write and verify
};

class DiskBios {
public:
    virtual ~DiskBios() = default;
    [[nodiscard]] virtual DiskReply call(const DiskRequest& request) = 0;
};

}  // namespace platform
