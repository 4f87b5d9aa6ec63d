/*
 * Builds just enough of a PC around one diskette for the disk services to run on it. The
 * constructor prepares the state those services expect, then detect_format or use_format makes a
 * format current. Track reads depend on that format for their sector count and size, so one of the
 * two has to come first.
 */
#include "zebimg/emulated_drive.h"

#include <stdexcept>

#include "disk/disk_services.h"
#include "disk/formats.h"

namespace zebimg {

// Throws when the track buffer or the diskette can't be set up, so a constructed drive has both.
EmulatedDrive::EmulatedDrive(platform::floppy::Diskette diskette) {
    // The start-up state of floppy access, as the program entry makes it.
    vectors_.diskette_parameters = platform::floppy::BIOS_PARAMETER_TABLE.data();
    cmos_.write(platform::CMOS_DRIVE_TYPES, platform::floppy::cmos_drive_types(drive_a_, drive_b_));
    if (!disk::allocate_track_buffer(memory_.far_heap, state_)) throw std::runtime_error("no track buffer");
    state_.sector_buffer = state_.sector_area_1.data();
    state_.saved_parameter_vector = vectors_.diskette_parameters;
    // The diskette belongs to no file here: it is never saved.
    diskette.set_write_protected(true);
    if (!drive_a_.insert_diskette(std::move(diskette)).ok()) throw std::runtime_error("no diskette");
    // Inserted before the first access, as a diskette left in the drive.
    drive_a_.clear_change_line();
}

int EmulatedDrive::detect_format() {
    const int kind = disk::detect_and_apply_format(ui_, state_, 0);
    // A kind without a table entry is folded into FORMAT_UNKNOWN.
    return disk::format_info(kind) ? kind : disk::FORMAT_UNKNOWN;
}

void EmulatedDrive::use_format(int kind) {
    disk::apply_format(state_, kind);
    disk::install_parameter_table(machine_, kind);
}

disk::TrackMap EmulatedDrive::used_tracks(int kind) {
    disk::TrackMap map{};
    disk::build_track_map(machine_, state_, 0, kind, map);
    return map;
}

uint8_t EmulatedDrive::read_track(int track) {
    // Tracks alternate between the heads: track 5 is head 1 of cylinder 2.
    const disk::CurrentFormat& f = state_.current_format;
    return static_cast<uint8_t>(disk::read_track(machine_, 0, track % 2, track / 2, f.sectors_per_track,
                                                 state_.track_buffer.data(), state_.track_buffer.size()));
}

std::span<const uint8_t> EmulatedDrive::track_bytes() {
    // A view into the shared track buffer, which the next read_track overwrites.
    return {state_.track_buffer.data(), static_cast<size_t>(state_.current_format.bytes_per_track)};
}

uint8_t EmulatedDrive::read_sector(int track, int r, std::span<uint8_t> out) {
    return static_cast<uint8_t>(disk::disk_call(machine_, platform::DISK_READ, 0, track % 2, track / 2, r, 1,
                                                out.data(), out.size()));
}

}  // namespace zebimg
