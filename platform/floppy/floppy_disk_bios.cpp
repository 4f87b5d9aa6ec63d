/*
 * Hands each call to the drive it numbers, with the parameter table the vectors name at that
 * moment, or the BIOS's own when they name none; a number above 1 or an absent drive gets
 * DISK_BAD_COMMAND.
 */
#include "platform/floppy/floppy_disk_bios.h"

namespace platform::floppy {

FloppyDiskBios::FloppyDiskBios(DiskDrive& a, DiskDrive& b, const InterruptVectors& vectors)
    : drives_{&a, &b}, vectors_(vectors) {}

DiskReply FloppyDiskBios::call(const DiskRequest& request) {
    if (request.drive > 1) return DiskReply{DISK_BAD_COMMAND, 0};
    DiskDrive& drive = *drives_[request.drive];
    if (!drive.present()) return DiskReply{DISK_BAD_COMMAND, 0};
    const uint8_t* table = vectors_.diskette_parameters != nullptr ? vectors_.diskette_parameters
                                                                   : BIOS_PARAMETER_TABLE.data();
    return drive.call(request, table);
}

}  // namespace platform::floppy
