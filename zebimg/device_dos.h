#pragma once
// What of a diskette in a real drive its DOS file system takes: the tracks
// that hold its boot sector, FATs, root directory and subdirectories, and
// no others, so that the label, the files and the used tracks are known
// without reading the whole diskette. The tracks read make a diskette of
// their own, which DosVolume reads as it reads an image.
#include <cstdint>
#include <vector>

#include "platform/floppy/diskette.h"
#include "zebimg/headless_machine.h"
#include "zebimg/device_reader.h"

namespace zebimg {

struct DosTracks {
    platform::floppy::Diskette diskette;  // the tracks read; the others unformatted
    std::vector<SectorFault> faults;
    uint8_t stop = 0;  // as TrackRead::stop
};

// Tracks of the current format (which must be the diskette's).
[[nodiscard]] DosTracks read_dos_tracks(HeadlessMachine& machine, int tries);

}  // namespace zebimg
