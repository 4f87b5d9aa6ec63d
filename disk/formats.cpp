/*
 * Works out which diskette format is in a drive and makes a format the current one for later track
 * operations. Detection reads single sectors of cylinder 0, head 0 into the shared sector buffer
 * and judges by the sectors-per-track byte or by which sector numbers can be read. Its result goes
 * through apply_format, which copies the geometry of a known kind and hands any value back.
 */
#include "disk/formats.h"

#include "disk/disk_services.h"
#include "ui/dialogs.h"

namespace disk {

namespace {

// Byte 24 of a boot sector: low byte of its sectors-per-track field.
constexpr size_t BOOT_SECTORS_PER_TRACK = 24;

int read_first_track_sector(platform::Machine& machine, DiskState& disk, int drive, int sector) {
    return disk_call(machine, platform::DISK_READ, drive, 0, 0, sector, 1, disk.sector_buffer,
                     disk.sector_buffer ? SECTOR_BUFFER_SIZE : 0);
}

}  // namespace

int apply_format(DiskState& disk, int kind) {
    const FormatInfo* info = format_info(kind);
    // Returning the value untouched lets detect_and_apply_format pass on FORMAT_UNKNOWN or
    // FORMAT_GAVE_UP, with the previous kind still current.
    if (!info) return kind;
    CurrentFormat& current = disk.current_format;
    current.kind = info->kind;
    current.sectors_per_track = info->sectors_per_track;
    current.bytes_per_track = info->bytes_per_track();
    current.sector_size = info->sector_size;
    current.last_track = info->last_track();
    current.format_name = info->format_name;
    current.bar_blank = info->bar_blank;
    return kind;
}

int detect_format(ui::Ui& ui, DiskState& disk, int drive) {
    platform::Machine& machine = ui.machine;
    disk.current_format.last_track = 159;
    machine.vectors.diskette_parameters = disk.saved_parameter_vector;
    for (;;) {
        (void)read_first_track_sector(machine, disk, drive, 1);  // clears a pending change
        reset_drive(machine, drive);
        int status = read_first_track_sector(machine, disk, drive, 1);
        if (status == platform::DISK_OK) {
            switch (disk.sector_buffer[BOOT_SECTORS_PER_TRACK]) {
            case 9: return FORMAT_720K;
            case 15: return FORMAT_1200K;
            case 18: return FORMAT_1440K;
            case 8: return FORMAT_JPN2HD;
            default: break;
            }
            // With no known boot byte only probing is left, highest sector first: a track of 18
            // sectors also has a sector 9, so success on 9 alone tells nothing.
            if (read_first_track_sector(machine, disk, drive, 18) == platform::DISK_OK) return FORMAT_512_18;
            if (read_first_track_sector(machine, disk, drive, 9) != platform::DISK_OK) return FORMAT_UNKNOWN;
            // Nine sectors read; a tenth means a layout we do not know, and
            // taking it for 512/9 would drop sectors silently.
            if (read_first_track_sector(machine, disk, drive, 10) == platform::DISK_OK) return FORMAT_UNKNOWN;
            return FORMAT_512_9;
        }
        if (status == platform::DISK_TIMEOUT || status == platform::DISK_SEEK ||
            status == platform::DISK_CONTROLLER) {
            // Answer 0 runs the whole sequence again, with its reset; any other answer gives up.
            if (ui::ask_io_error(ui, ui.screen.ui_left() + 4, 6, status) == 0) continue;
            return FORMAT_GAVE_UP;
        }
        ui::beep(ui, 3);
        // The sectors may be of 1024 bytes, so the read is repeated with a table whose size code
        // is 3 (128 << 3 = 1024). Nothing here puts the saved vector back afterwards; the next
        // detection does so at its start.
        install_parameter_table(machine, FORMAT_JPN2HD);
        reset_drive(machine, drive);
        (void)read_first_track_sector(machine, disk, drive, 1);
        reset_drive(machine, drive);
        status = read_first_track_sector(machine, disk, drive, 1);
        if (status != platform::DISK_OK) return FORMAT_UNKNOWN;
        return disk.sector_buffer[BOOT_SECTORS_PER_TRACK] == 8 ? FORMAT_JPN2HD : FORMAT_1024_8;
    }
}

int detect_and_apply_format(ui::Ui& ui, DiskState& disk, int drive) {
    return apply_format(disk, detect_format(ui, disk, drive));
}

}  // namespace disk
