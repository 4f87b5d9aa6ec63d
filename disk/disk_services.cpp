/*
 * Wraps the diskette BIOS and the DOS absolute sector calls for the rest of the program. The BIOS
 * functions all build their request in transfer and hand back its status, where 0 means success.
 * Tracks are counted over both sides in some functions, which split them into head and cylinder
 * themselves, while others take head and cylinder directly. The diskette parameter table is shared
 * machine state: preparing a drive for a format installs one that stays in force, and
 * recover_drive puts the saved one back.
 */
#include "disk/disk_services.h"

#include <cstring>
#include <span>

#include "disk/formats.h"
#include "ui/screen.h"

namespace disk {

namespace {

constexpr int ADDRESS_FIELDS_MAX = 20;
constexpr uint8_t DASD_HD_IN_HD_DRIVE = 3;

// Every number is cut to one byte here, so callers must keep them within 0-255. What count and
// sector mean depends on the function, as the media and disk type calls below show.
int transfer(platform::Machine& machine, uint8_t function, int drive, int head, int cylinder, int sector,
             int count, uint8_t* buffer, size_t buffer_size) {
    platform::DiskRequest request;
    request.function = function;
    request.drive = static_cast<uint8_t>(drive);
    request.head = static_cast<uint8_t>(head);
    request.cylinder = static_cast<uint8_t>(cylinder);
    request.sector = static_cast<uint8_t>(sector);
    request.count = static_cast<uint8_t>(count);
    request.buffer = buffer;
    // A request without a buffer never claims a size.
    request.buffer_size = buffer ? buffer_size : 0;
    return machine.disk_bios.call(request).status;
}

}  // namespace

platform::ParameterTable parameter_table(int kind) {
    // Also guards the index below: an unknown kind would reach outside the table array.
    if (!format_info(kind)) return nullptr;
    return PARAMETER_TABLES[static_cast<size_t>(kind - FORMAT_720K)].data();
}

int disk_call(platform::Machine& machine, int function, int drive, int head, int cylinder, int sector, int count,
              uint8_t* buffer, size_t buffer_size) {
    return transfer(machine, static_cast<uint8_t>(function), drive, head, cylinder, sector, count, buffer,
                    buffer_size);
}

int reset_drive(platform::Machine& machine, int drive) {
    return transfer(machine, platform::DISK_RESET, drive, 0, 0, 0, 0, nullptr, 0);
}

// Always starts at sector 1 of the given side, so count is also the last sector read.
int read_track(platform::Machine& machine, int drive, int head, int cylinder, int count, uint8_t* buffer,
               size_t buffer_size) {
    return transfer(machine, platform::DISK_READ, drive, head, cylinder, 1, count, buffer, buffer_size);
}

int write_track(platform::Machine& machine, int drive, int head, int cylinder, int count, uint8_t* buffer,
                size_t buffer_size) {
    return transfer(machine, platform::DISK_WRITE, drive, head, cylinder, 1, count, buffer, buffer_size);
}

// Goes on after a failing sector and reports no status, to get as much of the track as can be
// read. Track 5 is head 1, cylinder 2.
void read_track_sector_by_sector(platform::Machine& machine, int drive, int track, const CurrentFormat& format,
                                 uint8_t* buffer, size_t buffer_size) {
    const int count = format.sectors_per_track;
    if (count <= 0 || buffer == nullptr) return;
    const size_t sector_size = static_cast<size_t>(format.sector_size);
    for (int r = 1; r <= count; ++r) {
        const size_t at = static_cast<size_t>(r - 1) * sector_size;
        // Stops before a sector that would not fit whole; with 512-byte sectors, sector 3 needs
        // bytes 1024 to 1535.
        if (at + sector_size > buffer_size) return;
        // Cleared first, so a sector that delivers nothing leaves zeros and not bytes of an
        // earlier track.
        std::memset(buffer + at, 0, sector_size);
        (void)transfer(machine, platform::DISK_READ, drive, track % 2, track / 2, r, 1, buffer + at, sector_size);
    }
}

int verify_track(platform::Machine& machine, int drive, int head, int cylinder, int count, uint8_t* buffer,
                 size_t buffer_size) {
    return transfer(machine, platform::DISK_VERIFY, drive, head, cylinder, 1, count, buffer, buffer_size);
}

// Builds the list of address marks the BIOS writes, four bytes a sector: cylinder, head, sector
// number and size code. The first sector of track 5 with 18 sectors gets 2, 1, 1, 2.
int format_track(platform::Machine& machine, int drive, int track, int sectors) {
    std::array<uint8_t, ADDRESS_FIELDS_MAX * 4> fields{};
    // The list has room for 20 entries; a larger number would write past its end.
    if (sectors > ADDRESS_FIELDS_MAX) sectors = ADDRESS_FIELDS_MAX;
    // The code is the power of two over 128 bytes: 3 gives 1024 bytes, used for 8 sectors, and 2
    // gives 512.
    const uint8_t size_code = sectors == 8 ? 3 : 2;
    for (int r = 0; r < sectors; ++r) {
        fields[r * 4 + 0] = static_cast<uint8_t>(track / 2);
        fields[r * 4 + 1] = static_cast<uint8_t>(track % 2);
        fields[r * 4 + 2] = static_cast<uint8_t>(r + 1);
        fields[r * 4 + 3] = size_code;
    }
    return transfer(machine, platform::DISK_FORMAT, drive, track % 2, track / 2, 0, sectors, fields.data(),
                    static_cast<size_t>(sectors) * 4);
}

// The BIOS takes the last cylinder and the sectors per track in the places of cylinder and sector;
// no data is moved.
int set_media_type(platform::Machine& machine, int drive, int last_cylinder, int sectors_per_track) {
    return transfer(machine, platform::DISK_SET_MEDIA_TYPE, drive, 0, last_cylinder, sectors_per_track, 0,
                    nullptr, 0);
}

// An unknown kind leaves the table that is in force untouched.
void install_parameter_table(platform::Machine& machine, int kind) {
    if (platform::ParameterTable table = parameter_table(kind)) machine.vectors.diskette_parameters = table;
}

// Returns only the status of the last step; failures of the reset and the disk type call are not
// reported. The table goes in first, so it is already in force for the calls that follow.
int prepare_drive_for_format(platform::Machine& machine, int drive, int kind) {
    install_parameter_table(machine, kind);
    reset_drive(machine, drive);
    (void)transfer(machine, platform::DISK_SET_DASD_TYPE, drive, 0, 0, 0, DASD_HD_IN_HD_DRIVE, nullptr, 0);
    const FormatInfo* info = format_info(kind);
    // Cylinders count from 0, so 79 is the last of 80.
    return set_media_type(machine, drive, 79, info ? info->sectors_per_track : 0);
}

void recover_drive(ui::Ui& ui, DiskState& disk, int drive) {
    platform::Machine& machine = ui.machine;
    auto area = ui::rect_buffer(ui, 21, 8, 31, 10);
    if (!area) return;
    const std::span<uint8_t> saved(area->data(), area->size());
    // Saved up to column 31, wider than the box drawn to column 28; the restore at the end must
    // use the same corners.
    ui.screen.save_rect(21, 8, 31, 10, saved);
    ui.screen.draw_box(21, 8, 28, 10, ui::ATTR_FRAME);
    ui.screen.put_text(22, 9, ui::ATTR_CONFIRM, " WAIT ");

    (void)disk_call(machine, platform::DISK_READ, drive, 0, 0, 1, 1, disk.sector_buffer,
                    disk.sector_buffer ? SECTOR_BUFFER_SIZE : 0);
    // Must come before the 1024-byte case below, which replaces it again.
    machine.vectors.diskette_parameters = disk.saved_parameter_vector;
    // The start-up table knows only 512-byte sectors: a retry on a 1024-byte
    // format could never succeed without its own table back in force.
    if (disk.current_format.sector_size == 1024) install_parameter_table(machine, disk.current_format.kind);
    (void)set_media_type(machine, drive, 79, disk.current_format.sectors_per_track);
    // The status of this and the calls above is dropped; the caller finds out by its next access
    // whether the drive works again.
    reset_drive(machine, drive);

    ui.screen.restore_rect(21, 8, 31, 10, saved);
}

// Gives the raw status, so a value other than 0 can also mean that the call itself failed.
int disk_changed(platform::Machine& machine, int drive) {
    return transfer(machine, platform::DISK_CHANGE_LINE, drive, 0, 0, 0, 0, nullptr, 0);
}

int absolute_disk_io(platform::Machine& machine, bool write, int drive, uint32_t first_sector, int count,
                     uint8_t* buffer, size_t buffer_size) {
    const uint16_t ax = write ? machine.dos.absolute_write(drive, first_sector, static_cast<uint16_t>(count),
                                                           buffer, buffer_size)
                              : machine.dos.absolute_read(drive, first_sector, static_cast<uint16_t>(count),
                                                          buffer, buffer_size);
    if (ax == 0) return 0;
    // The error is taken from the high byte: AX 0207h gives 02h, while 0007h has 0 there and gives
    // FFh.
    const int status = ax >> 8;
    // A failure must never read as success, whatever DOS left in AH.
    return status != 0 ? status : 0xFF;
}

}  // namespace disk
