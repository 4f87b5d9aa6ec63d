#pragma once
// A: or B: as a DOS drive: the FAT12 file system of the diskette, read
// afresh through the disk BIOS at every call (no view of a diskette
// outlives one DOS call). Files are created, written, removed and moved
// as DOS does it, in an order that a stop at any moment leaves at worst
// lost clusters. Disk faults go to the installed critical-error handler.
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/dos/dos_drive.h"
#include "platform/vectors.h"

namespace platform {
class DiskBios;
}

namespace platform::dos {

class DisketteDrive : public DosDrive {
public:
    // drive: 0 = A:, 1 = B:.
    DisketteDrive(DiskBios& bios, InterruptVectors& vectors, Clock& clock, uint8_t drive);

    DosResult<std::unique_ptr<DosFile>> create(const Components& path, uint8_t attributes,
                                               bool handle_free, FileLife life) override;
    DosResult<std::unique_ptr<DosFile>> open(const Components& path, OpenMode mode) override;
    DosResult<bool> remove(const Components& path) override;
    DosResult<bool> replace_file(const Components& from, const Components& to) override;
    DosResult<std::unique_ptr<DosSearch>> find(const Components& directory, const DirectoryName& pattern,
                                               uint8_t attributes) override;
    DosResult<Components> directory(const Components& path) override;
    // 39h and 3Ah: a directory with its . and .. entries; an empty one
    // removed (its entry first, then its clusters).
    DosResult<bool> make_directory(const Components& path) override;
    DosResult<bool> remove_directory(const Components& path) override;
    // Logical sectors of the diskette, without the critical-error handler.
    uint16_t absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) override;
    uint16_t absolute_write(uint32_t first_sector, uint16_t count, const uint8_t* buffer,
                            size_t size) override;

private:
    DosResult<std::unique_ptr<DosFile>> create_label(const Components& path, bool handle_free);

    DiskBios& bios_;
    InterruptVectors& vectors_;
    Clock& clock_;
    uint8_t drive_;
};

}  // namespace platform::dos
