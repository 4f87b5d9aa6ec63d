#pragma once
// The device file of one drive as the backend uses it: opened afresh after
// every change of diskette, read and written in whole sectors at sector
// offsets, and, where the device takes them, SCSI commands. The host's
// is a Linux block device (device_file.h); tests use a model.
#include <cstdint>
#include <span>
#include <string>

#include "platform/device/scsi.h"

namespace platform::device {

class DeviceNode {
public:
    virtual ~DeviceNode() = default;

    // The device's name for messages ("/dev/sdb").
    virtual const std::string& path() const = 0;

    // Opens the device afresh (closing it first) and queries size and
    // sector size. 0, or the errno: ENOMEDIUM when the drive is empty (a
    // device that takes SCSI commands still answers them then), ENODEV or
    // ENOENT when it is gone, EACCES without permission, EBUSY when it is
    // mounted or held exclusively elsewhere.
    [[nodiscard]] virtual int open() = 0;
    // Lets go of the device, so that nothing holds it while the user swaps.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // After EBUSY: who holds the device ("mounted at /mnt/usb"); empty when
    // that cannot be told.
    virtual std::string why_busy() const { return {}; }

    // As found at the last open: medium size in bytes (0 when none), the
    // logical sector size, and whether the device can only be read.
    virtual uint64_t size() const = 0;
    virtual uint32_t sector_size() const = 0;
    virtual bool read_only() const = 0;

    // Whole transfers at an offset that is a multiple of the sector size,
    // past the page cache: 0, or the errno (EIO, ENODATA, EROFS, EPERM,
    // ENOMEDIUM, ENODEV, EINVAL for a misaligned request).
    [[nodiscard]] virtual int read(uint64_t offset, std::span<uint8_t> data) = 0;
    [[nodiscard]] virtual int write(uint64_t offset, std::span<const uint8_t> data) = 0;

    // SCSI commands on the open device; nullptr when it takes none (a loop
    // device).
    virtual ScsiTransport* scsi() = 0;
};

}  // namespace platform::device
