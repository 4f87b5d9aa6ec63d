#pragma once
// MFM encoding of a track in the standard layout: gap 4a, sync and index
// mark, gap 1, then per sector sync, ID address mark, C H R N and CRC, gap
// 2, sync, data address mark, data and CRC, gap 3; gap 4b fills the track
// to its length. Error marks are written as a drive would read them back:
// a data CRC error as a wrong CRC, a missing data mark as no data field.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <string>

#include "platform/floppy/diskette.h"
#include "platform/floppy/mfm_track.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// Why the track cannot be encoded so that it decodes to the same track
// (FM sectors, sectors without an address field, data of another length
// than the size code says, more than the cells hold); empty when it can.
[[nodiscard]] std::string mfm_encoding_problem(const Track& track, size_t cells);

// Exactly `cells` cells; refused with the reason of mfm_encoding_problem.
[[nodiscard]] Loaded<Cells> encode_mfm_track(const Track& track, size_t cells);

// The intervals between the flux transitions of the cells (a transition
// for each 1), `cell_time` long each, in whole units; the first from the
// start of the cells (the index).
[[nodiscard]] std::vector<uint32_t> flux_of_cells(std::span<const uint8_t> cells, double cell_time);

}  // namespace platform::floppy
