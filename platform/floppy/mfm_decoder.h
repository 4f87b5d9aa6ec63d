#pragma once
// MFM decoding: flux intervals to cells through a PLL that follows the
// speed of the medium, cells to the sectors of a revolution (the A1A1A1
// sync with its missing clock, ID and data address marks, each field's
// CRC), and the revolutions of a track merged into one track.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/mfm_track.h"

namespace platform::floppy {

// The cells between flux transitions `intervals` (in any time unit),
// starting at the index. The cell length is taken from the shortest
// intervals (two cells in MFM), so a medium turning 20% slow or fast reads
// as well as one at speed; the PLL then follows slow drift.
struct FluxCells {
    Cells cells;
    double cell_time = 0;  // in the unit of the intervals, as first locked
};
[[nodiscard]] FluxCells cells_of_flux(std::span<const uint32_t> intervals);

// A sector read in one revolution; `position` is where its ID field starts,
// as a fraction of the revolution.
struct ReadSector {
    Sector sector;
    double position = 0;
};
// Every sector whose ID field reads with a good CRC, in track order; a
// data field with a CRC error keeps its bytes, an ID with no data field
// within gap 2's reach is a sector without a data mark.
[[nodiscard]] std::vector<ReadSector> read_revolution(std::span<const uint8_t> cells);

// One track of the revolutions: a sector found in any of them is there, and
// good when it read good in any; sectors in the order they sit on the track.
// No sector at all: an unformatted track.
[[nodiscard]] Track merge_revolutions(const std::vector<std::vector<ReadSector>>& revolutions,
                                      DataRate rate);

}  // namespace platform::floppy
