#include "platform/floppy/mfm_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::floppy {

namespace {

// A revolution never holds more cells than this (a 1.44 MB track holds
// 200000): flux of a damaged or hostile file stops decoding there.
constexpr size_t MAX_CELLS = 1 << 22;
// Loop gains: how much of each interval's timing error moves the cell
// length, and how much of it is carried into the next interval.
constexpr double FREQUENCY_GAIN = 0.05;
constexpr double PHASE_GAIN = 0.3;
// The PLL stays within this much of the cell length it locked to.
constexpr double MAX_SWING = 0.2;

// Half the mean of the shortest intervals (2 cells): those within 25% of
// the 5th percentile, below any 3-cell interval. A percentile rather than
// the minimum, so that a few noise spikes of a real capture do not count;
// 2-cell intervals are a third or more of any MFM track's.
double lock_cell_time(std::span<const uint32_t> intervals) {
    std::vector<uint32_t> sorted;
    sorted.reserve(intervals.size());
    for (uint32_t interval : intervals)
        if (interval > 0) sorted.push_back(interval);
    if (sorted.empty()) return 0;
    size_t low = sorted.size() / 20;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(low), sorted.end());
    double floor = sorted[low];
    double sum = 0;
    size_t count = 0;
    for (uint32_t interval : intervals) {
        if (interval >= floor * 0.8 && interval <= floor * 1.25) {
            sum += interval;
            ++count;
        }
    }
    return count == 0 ? 0 : sum / static_cast<double>(count) / 2;
}

uint8_t data_byte(const uint8_t* cells) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) value = static_cast<uint8_t>(value << 1 | cells[bit * 2 + 1]);
    return value;
}

// Bytes of the field starting at `at`; false when the cells end first.
bool read_bytes(std::span<const uint8_t> cells, size_t at, std::span<uint8_t> out) {
    if (at + out.size() * 16 > cells.size()) return false;
    for (size_t i = 0; i < out.size(); ++i) out[i] = data_byte(cells.data() + at + i * 16);
    return true;
}

constexpr uint64_t SYNC3 = uint64_t{MFM_SYNC_A1} << 32 | uint64_t{MFM_SYNC_A1} << 16 | MFM_SYNC_A1;
constexpr uint64_t SYNC3_MASK = (uint64_t{1} << 48) - 1;
// A data field belongs to the ID before it when its sync starts within
// gap 2 and the sync bytes (and some slack for a sloppy writer).
constexpr size_t DATA_REACH = (4 + 2 + 22 + 12 + 4 + 24) * 16;

bool good(const Sector& s) { return s.error == SectorError::NONE; }

// A read that tells more than `held`: good over bad, bytes over none.
bool better(const Sector& read, const Sector& held) {
    if (good(held)) return false;
    if (good(read)) return true;
    return held.error == SectorError::NO_DATA_MARK && read.error == SectorError::DATA_CRC;
}

}  // namespace

FluxCells cells_of_flux(std::span<const uint32_t> intervals) {
    FluxCells out;
    out.cell_time = lock_cell_time(intervals);
    if (out.cell_time <= 0) return out;
    const double locked = out.cell_time;
    double cell = locked;
    double carry = 0;
    out.cells.reserve(std::min(MAX_CELLS, intervals.size() * 3));
    for (uint32_t interval : intervals) {
        double time = interval + carry;
        double count = std::max(1.0, std::round(time / cell));
        if (out.cells.size() + static_cast<size_t>(count) > MAX_CELLS) break;
        double error = time - count * cell;
        cell += FREQUENCY_GAIN * error / count;
        cell = std::clamp(cell, locked * (1 - MAX_SWING), locked * (1 + MAX_SWING));
        carry = PHASE_GAIN * error;
        out.cells.insert(out.cells.end(), static_cast<size_t>(count) - 1, 0);
        out.cells.push_back(1);
    }
    return out;
}

std::vector<ReadSector> read_revolution(std::span<const uint8_t> cells) {
    std::vector<ReadSector> found;
    const double length = static_cast<double>(std::max<size_t>(cells.size(), 1));
    bool pending = false;  // found.back() is an ID still waiting for its data
    size_t pending_end = 0;
    uint64_t shift = 0;
    for (size_t at = 0; at < cells.size(); ++at) {
        shift = (shift << 1 | cells[at]) & SYNC3_MASK;
        if (shift != SYNC3) continue;
        size_t field = at + 1;  // the mark's cells
        size_t sync_start = field - 48;
        uint8_t mark = 0;
        if (!read_bytes(cells, field, std::span(&mark, 1))) break;
        if (mark == MARK_ID) {
            std::array<uint8_t, 7> id{};
            id[0] = mark;
            if (!read_bytes(cells, field + 16, std::span(id).subspan(1))) break;
            if (mfm_crc(id, CRC_AFTER_SYNC) != 0) continue;
            ReadSector read;
            read.sector = Sector{id[1], id[2], id[3], id[4], {}, false, false, SectorError::NO_DATA_MARK};
            read.position = static_cast<double>(sync_start) / length;
            found.push_back(std::move(read));
            pending = true;
            pending_end = field + 7 * 16;
            at = pending_end - 1;
            shift = 0;
        } else if ((mark == MARK_DATA || mark == MARK_DELETED || mark == 0xFA || mark == 0xF9) &&
                   pending && sync_start < pending_end + DATA_REACH) {
            pending = false;
            Sector& sector = found.back().sector;
            std::vector<uint8_t> field_bytes(1 + sector.nominal_size() + 2);
            field_bytes[0] = mark;
            sector.deleted = mark == MARK_DELETED || mark == 0xF9;
            if (read_bytes(cells, field + 16, std::span(field_bytes).subspan(1))) {
                sector.error = mfm_crc(field_bytes, CRC_AFTER_SYNC) == 0 ? SectorError::NONE
                                                                         : SectorError::DATA_CRC;
            } else {
                // Cut off by the end of the revolution: what there is.
                size_t whole = (cells.size() - field - 16) / 16;
                (void)read_bytes(cells, field + 16, std::span(field_bytes).subspan(1, whole));
                sector.error = SectorError::DATA_CRC;
            }
            sector.data.assign(field_bytes.begin() + 1, field_bytes.end() - 2);
            at = field + field_bytes.size() * 16 - 1;
            shift = 0;
        }
    }
    return found;
}

Track merge_revolutions(const std::vector<std::vector<ReadSector>>& revolutions, DataRate rate) {
    // Reads of one address at one angle in different revolutions are one
    // sector: positions agree within this fraction of a turn.
    constexpr double SAME_PLACE = 0.01;
    struct Held {
        ReadSector read;
        size_t seen_in;  // the last revolution that read it
    };
    std::vector<Held> merged;
    for (size_t turn = 0; turn < revolutions.size(); ++turn) {
        for (const ReadSector& read : revolutions[turn]) {
            auto same = std::find_if(merged.begin(), merged.end(), [&](const Held& held) {
                const Sector& a = held.read.sector;
                const Sector& b = read.sector;
                return held.seen_in != turn && a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n &&
                       std::abs(held.read.position - read.position) < SAME_PLACE;
            });
            if (same == merged.end()) {
                auto place = std::find_if(merged.begin(), merged.end(),
                                          [&](const Held& held) { return held.read.position > read.position; });
                merged.insert(place, Held{read, turn});
                continue;
            }
            same->seen_in = turn;
            if (better(read.sector, same->read.sector)) same->read.sector = read.sector;
        }
    }
    Track track;
    track.rate = rate;
    track.formatted = !merged.empty();
    for (Held& held : merged) track.sectors.push_back(std::move(held.read.sector));
    return track;
}

}  // namespace platform::floppy
