#pragma once
// Reading a diskette in a real drive through the disk BIOS: one request
// per track of the detected format; a track that fails is read on from
// its failing sector one sector at a time, each sector tried again a few
// times. A sector that never reads is kept with a data CRC mark and the
// bytes the drive gave (zeros when none), so a D88 or IMD file keeps it
// as the drive showed it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"
#include "zebimg/command_line.h"
#include "zebimg/device_access.h"
#include "zebimg/headless_machine.h"

namespace zebimg {

inline constexpr int DEFAULT_TRIES = 3;
// convert: the diskette was read, and sectors that would not read were kept.
inline constexpr int EXIT_SECTORS_KEPT = 1;

struct SectorFault {
    int track = 0;
    int r = 0;
    uint8_t status = 0;
};

struct TrackRead {
    platform::floppy::Track track;  // sectors 1..n of the current format
    std::vector<SectorFault> faults;
    // 80h or 06h: the diskette (or the drive) went away; the track is not kept.
    uint8_t stop = 0;
};

// Track t of the current format; a failing sector is read up to `tries` times.
[[nodiscard]] TrackRead read_device_track(HeadlessMachine& machine, int track, int tries);

// A drive that an argument names, opened, with its diskette's format
// detected and current (disk::FORMAT_UNKNOWN: none of the system's).
struct DriveInUse {
    std::string name;
    std::unique_ptr<platform::floppy::DiskDrive> drive;
    std::unique_ptr<HeadlessMachine> machine;
    int kind = 0;
};
// Fails when the drive cannot be opened, holds no diskette or does not read.
[[nodiscard]] Loaded<DriveInUse> open_drive_in_use(const DeviceAccess& devices, const std::string& argument);

// Why the drive stopped with that status, naming it: what the drive itself
// says (a device that is gone), else "no diskette in the drive", ...
[[nodiscard]] std::string drive_stopped(DriveInUse& drive, uint8_t status);

struct DeviceDiskette {
    std::string name;
    int kind = 0;
    platform::floppy::Diskette diskette;
    std::vector<SectorFault> faults;
};

// Every track of the format the diskette was detected in, with a progress
// line. fault_note: when set, each sector that does not read is told on
// stderr as it is found ("zebimg: NAME: C 12 H 1 R 5: data error (10h)"
// and the note).
[[nodiscard]] Loaded<DeviceDiskette> read_device_diskette(const DeviceAccess& devices, const std::string& argument,
                                                          int tries, Streams& io,
                                                          const std::optional<std::string>& fault_note);

// A --retries value: the tries a failing sector gets in all.
[[nodiscard]] Loaded<int> tries_of(const std::optional<std::string>& retries);

}  // namespace zebimg
