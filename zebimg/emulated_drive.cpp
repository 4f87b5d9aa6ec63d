/*
 * Puts one diskette into drive A: of a HeadlessMachine and forwards the disk work to it. The
 * constructor loads the drive, then a format has to be made current by detect_format or use_format
 * before tracks are read. read_track fills the machine's track buffer, and track_bytes shows that
 * same buffer, so the next read replaces what it shows.
 */
#include "zebimg/emulated_drive.h"

#include <stdexcept>

#include "disk/disk_services.h"
#include "disk/formats.h"

namespace zebimg {

EmulatedDrive::EmulatedDrive(platform::floppy::Diskette diskette) {
    // The diskette belongs to no file here: it is never saved.
    diskette.set_write_protected(true);
    if (!drive_a_.insert_diskette(std::move(diskette)).ok()) throw std::runtime_error("no diskette");
    // Inserted before the first access, as a diskette left in the drive.
    drive_a_.clear_change_line();
}

// Both failure results become FORMAT_UNKNOWN, so callers have one value to test.
int EmulatedDrive::detect_format() {
    const int kind = machine_.detect_format();
    return kind == disk::FORMAT_GAVE_UP ? disk::FORMAT_UNKNOWN : kind;
}

void EmulatedDrive::use_format(int kind) { machine_.use_format(kind); }

disk::TrackMap EmulatedDrive::used_tracks(int kind) { return machine_.used_tracks(kind); }

uint8_t EmulatedDrive::read_track(int track) {
    // Tracks count both sides in turn: track 5 is head 1, cylinder 2.
    const disk::CurrentFormat& f = machine_.format();
    disk::DiskState& state = machine_.state();
    return static_cast<uint8_t>(disk::read_track(machine_.machine(), 0, track % 2, track / 2, f.sectors_per_track,
                                                 state.track_buffer.data(), state.track_buffer.size()));
}

std::span<const uint8_t> EmulatedDrive::track_bytes() { return machine_.track_bytes(); }

uint8_t EmulatedDrive::read_sector(int track, int r, std::span<uint8_t> out) {
    return machine_.read_sector(track, r, out);
}

}  // namespace zebimg
