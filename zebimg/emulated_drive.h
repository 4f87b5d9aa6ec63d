#pragma once
// The diskette of one file in drive A: of a PC without screen or keyboard:
// what the full-screen program's disk services see of it. Format
// detection, the used-track map and track reads are the program's own, so
// a diskette read here gives the bytes the program would read.
#include <cstdint>
#include <span>

#include "disk/disk_state.h"
#include "disk/track_map.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/drive.h"
#include "zebimg/headless_machine.h"

namespace zebimg {

class EmulatedDrive {
public:
    explicit EmulatedDrive(platform::floppy::Diskette diskette);
    EmulatedDrive(const EmulatedDrive&) = delete;
    EmulatedDrive& operator=(const EmulatedDrive&) = delete;

    // Detects the format as the operations do and makes it current: a
    // FormatKind, or disk::FORMAT_UNKNOWN.
    [[nodiscard]] int detect_format();
    // Makes kind current with its parameter table, as writing an image
    // file back does.
    void use_format(int kind);
    // The tracks the FAT uses, as a save of "Used" tracks marks them; every
    // track for a format without a file system. The current format is kind's.
    [[nodiscard]] disk::TrackMap used_tracks(int kind);

    // Track t of the current format into the track buffer: the BIOS status.
    [[nodiscard]] uint8_t read_track(int track);
    // The bytes of the last read_track: the current format's track size.
    [[nodiscard]] std::span<const uint8_t> track_bytes();
    // Sector r of track t with the current format's table: the BIOS status;
    // out takes the sector's bytes.
    [[nodiscard]] uint8_t read_sector(int track, int r, std::span<uint8_t> out);

    [[nodiscard]] const disk::CurrentFormat& format() const { return machine_.format(); }
    [[nodiscard]] const platform::floppy::Diskette& diskette() const { return *drive_a_.diskette(); }
    [[nodiscard]] platform::DiskBios& bios() { return machine_.bios(); }
    [[nodiscard]] platform::InterruptVectors& vectors() { return machine_.vectors(); }
    [[nodiscard]] platform::Memory& memory() { return machine_.memory(); }

private:
    platform::floppy::Drive drive_a_{platform::CMOS_TYPE_1440K, true};
    HeadlessMachine machine_{drive_a_};
};

}  // namespace zebimg
