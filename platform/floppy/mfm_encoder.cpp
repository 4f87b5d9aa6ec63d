/*
 * Turns a Track into MFM cells, and cells into flux intervals. Encoding first tests the track with
 * the same gap 3 calculation the encoder then relies on, so the byte counts there must match what
 * is written. CellWriter then emits the index mark, sectors and filler in order, carrying the last
 * data bit between bytes because the next clock cell depends on it. flux_of_cells is a separate
 * step that works on any sequence of cells.
 */
#include "platform/floppy/mfm_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace platform::floppy {

namespace {

constexpr size_t GAP4A = 80;
constexpr size_t GAP1 = 50;
constexpr size_t SYNC = 12;
constexpr size_t GAP2 = 22;
// Gap 4b never shrinks below this, so that the last sector's data stays
// clear of the index.
constexpr size_t MIN_GAP4B = 16;
// The 4 is three C2 syncs and the index mark, 146 bytes in all. It must equal what
// encode_mfm_track writes before the first sector.
constexpr size_t PREAMBLE = GAP4A + SYNC + 4 + GAP1;

struct StandardGap {
    size_t sectors;
    uint8_t size_code;
    size_t gap3;
};
// Gap 3 of the formats of the system, as their format command writes it.
constexpr std::array<StandardGap, 4> STANDARD_GAPS{{
    {18, 2, 108}, {15, 2, 84}, {9, 2, 80}, {8, 3, 116}}};
constexpr size_t DEFAULT_GAP3 = 80;

// Bytes of a sector but its gap 3.
size_t sector_bytes(const Sector& sector) {
    // Sync, A1s with mark, C H R N, CRC and gap 2 make 44 bytes; a data field of 512 bytes adds
    // 530.
    size_t id = SYNC + 4 + 4 + 2 + GAP2;
    if (sector.error == SectorError::NO_DATA_MARK) return id;
    return id + SYNC + 4 + sector.nominal_size() + 2;
}

size_t standard_gap3(const Track& track) {
    for (const StandardGap& gap : STANDARD_GAPS) {
        if (track.sectors.size() == gap.sectors &&
            std::all_of(track.sectors.begin(), track.sectors.end(),
                        [&](const Sector& s) { return s.n == gap.size_code; }))
            return gap.gap3;
    }
    return DEFAULT_GAP3;
}

// Gap 3 that fits the track in `bytes`; nothing when no gap does.
std::optional<size_t> gap3_for(const Track& track, size_t bytes) {
    size_t used = PREAMBLE + MIN_GAP4B;
    for (const Sector& sector : track.sectors) used += sector_bytes(sector);
    if (used > bytes) return std::nullopt;
    if (track.sectors.empty()) return size_t{0};
    // The room left is shared evenly, rounded down. Eighteen 512-byte sectors in 12500 bytes use
    // 10494, leaving 2006 / 18 = 111, so the standard 108 stands; 21 such sectors get only 284 /
    // 21 = 13.
    size_t fits = (bytes - used) / track.sectors.size();
    if (fits == 0) return std::nullopt;
    return std::min(fits, standard_gap3(track));
}

class CellWriter {
public:
    explicit CellWriter(size_t reserve) { cells_.reserve(reserve); }

    void byte(uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            uint8_t data = (value >> bit) & 1;
            // A clock is 1 only between two 0 data bits, so the last bit of one byte decides the
            // first clock of the next.
            cells_.push_back(previous_ == 0 && data == 0 ? 1 : 0);
            cells_.push_back(data);
            previous_ = data;
        }
    }
    void bytes(uint8_t value, size_t count) {
        for (size_t i = 0; i < count; ++i) byte(value);
    }
    void bytes(std::span<const uint8_t> values) {
        for (uint8_t value : values) byte(value);
    }
    // A sync byte with its missing clock; both end on a data bit 0 or 1
    // as the byte they stand for does.
    void sync(uint16_t pattern) {
        for (int bit = 15; bit >= 0; --bit) cells_.push_back((pattern >> bit) & 1);
        previous_ = pattern & 1;
    }
    size_t size() const { return cells_.size(); }
    Cells take() { return std::move(cells_); }

private:
    Cells cells_;
    uint8_t previous_ = 0;
};

// Sync bytes, the three A1s and the mark, starting a field's CRC.
void field_start(CellWriter& out, uint8_t mark) {
    out.bytes(0x00, SYNC);
    for (int i = 0; i < 3; ++i) out.sync(MFM_SYNC_A1);
    out.byte(mark);
}

void crc_bytes(CellWriter& out, uint16_t crc) {
    // High byte first, so that a CRC run over the field and its CRC comes to 0, which
    // read_revolution tests.
    out.byte(static_cast<uint8_t>(crc >> 8));
    out.byte(static_cast<uint8_t>(crc));
}

}  // namespace

std::string mfm_encoding_problem(const Track& track, size_t cells) {
    if (track.sectors.empty()) return "it is formatted without sectors, which reads back as unformatted";
    for (const Sector& sector : track.sectors) {
        if (sector.fm) return "it holds FM sectors";
        if (sector.error == SectorError::ID_CRC || sector.error == SectorError::NO_ADDRESS_MARK)
            return "it holds sectors without a readable address field";
        // A sector without a data mark is exempt, since none of its data gets written.
        if (sector.error != SectorError::NO_DATA_MARK && sector.data.size() != sector.nominal_size())
            return "it holds sectors whose data is not the size their size code says";
    }
    if (!gap3_for(track, cells / 16)) {
        return "a track of cylinder " + std::to_string(track.sectors.front().c) +
               " holds more than the " + std::to_string(cells / 16) + " bytes of an MFM track";
    }
    return {};
}

Loaded<Cells> encode_mfm_track(const Track& track, size_t cells) {
    std::string problem = mfm_encoding_problem(track, cells);
    if (!problem.empty()) return Loaded<Cells>::failure(problem);
    size_t gap3 = *gap3_for(track, cells / 16);
    CellWriter out(cells + 16);
    out.bytes(0x4E, GAP4A);
    out.bytes(0x00, SYNC);
    for (int i = 0; i < 3; ++i) out.sync(MFM_SYNC_C2);
    out.byte(MARK_INDEX);
    out.bytes(0x4E, GAP1);
    for (const Sector& sector : track.sectors) {
        const std::array<uint8_t, 5> id{MARK_ID, sector.c, sector.h, sector.r, sector.n};
        field_start(out, MARK_ID);
        out.bytes(std::span(id).subspan(1));
        crc_bytes(out, mfm_crc(id, CRC_AFTER_SYNC));
        out.bytes(0x4E, GAP2);
        if (sector.error != SectorError::NO_DATA_MARK) {
            uint8_t mark = sector.deleted ? MARK_DELETED : MARK_DATA;
            field_start(out, mark);
            out.bytes(sector.data);
            uint16_t crc = mfm_crc(sector.data, mfm_crc(std::span(&mark, 1), CRC_AFTER_SYNC));
            // Inverting changes all 16 bits, so the stored CRC cannot match the data.
            if (sector.error == SectorError::DATA_CRC) crc = static_cast<uint16_t>(~crc);
            crc_bytes(out, crc);
        }
        out.bytes(0x4E, gap3);
    }
    while (out.size() < cells) out.byte(0x4E);
    Cells result = out.take();
    // The filler loop adds whole bytes and can overshoot by up to 15 cells. For 166666 cells the
    // last byte is cut after 10.
    result.resize(cells);
    return Loaded<Cells>::success(std::move(result));
}

std::vector<uint32_t> flux_of_cells(std::span<const uint8_t> cells, double cell_time) {
    std::vector<uint32_t> intervals;
    double last = 0;
    for (size_t at = 0; at < cells.size(); ++at) {
        if (!cells[at]) continue;
        // Rounding the absolute time, not each interval, keeps errors from adding up: at 2.25
        // units a cell, a 1 in every second cell falls at 5, 9, 14 and 18, giving 5, 4, 5, 4.
        double now = std::round(static_cast<double>(at + 1) * cell_time);
        intervals.push_back(static_cast<uint32_t>(now - last));
        last = now;
    }
    return intervals;
}

}  // namespace platform::floppy
