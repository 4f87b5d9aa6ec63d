#pragma once
// The device file of a drive on the PC's floppy controller (/dev/fdN) as
// the floppy backend uses it: the floppy driver's ioctls (linux/fd.h) and
// block transfers at 512-byte offsets under the geometry set last. The
// host's is the device itself (floppy_file.h); tests use a model of the
// driver.
#include <cstdint>
#include <span>
#include <string>

namespace platform::device {

class FloppyNode {
public:
    virtual ~FloppyNode() = default;

    // "/dev/fd0", for messages.
    virtual const std::string& path() const = 0;
    // The drive's unit on its controller (0..3), for raw commands.
    virtual int unit() const = 0;

    // Opens the device afresh (closing it first). 0, or the errno: ENOMEDIUM
    // when the drive is empty (the ioctls still answer then), EBUSY when it
    // is mounted or held exclusively, EACCES without permission, ENODEV or
    // ENOENT when there is no such drive.
    [[nodiscard]] virtual int open() = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // After EBUSY: who holds the device; empty when that cannot be told.
    virtual std::string why_busy() const { return {}; }
    // The diskette was write-protected at open.
    virtual bool read_only() const = 0;

    // One ioctl of the floppy driver with its linux/fd.h argument: 0, or the
    // errno.
    [[nodiscard]] virtual int control(unsigned long request, void* argument) = 0;

    // Whole 512-byte blocks past the page cache: 0, or the errno (EIO for
    // anything the controller could not do, EROFS when protected).
    [[nodiscard]] virtual int read(uint64_t offset, std::span<uint8_t> data) = 0;
    [[nodiscard]] virtual int write(uint64_t offset, std::span<const uint8_t> data) = 0;
};

}  // namespace platform::device
