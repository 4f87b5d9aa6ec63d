/*
 * Turns flux captures into sectors, reports facts about a capture, and builds capture files from
 * flux intervals. has_scp_signature comes first in both readers, since the header and track table
 * are then read without further bounds checks. load_scp takes each table entry through read_track,
 * turns the flux of each revolution into cells and then sectors, and merges the revolutions into
 * one track. scp_facts reads only the header, the table and the index times, so it can succeed on
 * a file whose flux data load_scp refuses.
 */
#include "platform/floppy/scp_image.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/floppy/mfm_decoder.h"

namespace platform::floppy {

namespace {

constexpr double TICK_NS = 25.0;
// A revolution of HD media holds 200000 cells at 300 rpm and 166667 at 360;
// DD media half as many.
constexpr double HD_CELLS = 140000;

size_t table_start(std::span<const uint8_t> bytes) {
    return (bytes[SCP_FLAGS] & SCP_FLAG_EXTENDED) ? SCP_TABLE_EXTENDED : SCP_TABLE;
}

// Does no bounds check: the caller must have passed has_scp_signature, and index must be below
// SCP_TRACKS.
uint32_t track_offset(std::span<const uint8_t> bytes, size_t index) {
    return get_le32(bytes.data() + table_start(bytes) + index * 4);
}

// One turn of the disk. The intervals are in ticks of the file's resolution, with zero words
// already folded into the interval that follows them.
struct Revolution {
    uint32_t index_time;
    std::vector<uint32_t> intervals;
};

// The revolutions of the track header at `at`; the error says what is wrong.
Loaded<std::vector<Revolution>> read_track(std::span<const uint8_t> bytes, size_t at, int revolutions) {
    using Result = Loaded<std::vector<Revolution>>;
    size_t entries = at + SCP_TRACK_HEADER;
    // The comparison with the file size comes first, because the subtraction after it would wrap
    // for an offset past the end.
    if (at > bytes.size() || bytes.size() - at < SCP_TRACK_HEADER + SCP_REVOLUTION_ENTRY * revolutions ||
        std::memcmp(bytes.data() + at, "TRK", 3) != 0)
        return Result::failure("no track header at " + std::to_string(at));
    std::vector<Revolution> out;
    for (int r = 0; r < revolutions; ++r) {
        const uint8_t* entry = bytes.data() + entries + SCP_REVOLUTION_ENTRY * static_cast<size_t>(r);
        uint32_t count = get_le32(entry + 4);
        size_t words = at + get_le32(entry + 8);
        // Divides the bytes left instead of doubling the count, which could overflow a 32-bit
        // size_t. It also keeps the reserve below from asking for more entries than the file has
        // words.
        if (words > bytes.size() || (bytes.size() - words) / 2 < count)
            return Result::failure("revolution " + std::to_string(r + 1) + " of the track at " +
                                   std::to_string(at) + " runs past the end of the file");
        Revolution revolution{get_le32(entry), {}};
        revolution.intervals.reserve(count);
        // Collects 65536 for each zero word until a nonzero word ends the interval: the words 0,
        // 0, 5 give 131077. Zero words at the very end belong to no interval and are dropped.
        uint64_t carry = 0;
        for (uint32_t w = 0; w < count; ++w) {
            uint16_t word = get_be16(bytes.data() + words + size_t{w} * 2);
            if (word == 0) {
                carry += 65536;
                continue;
            }
            revolution.intervals.push_back(static_cast<uint32_t>(std::min<uint64_t>(carry + word, UINT32_MAX)));
            carry = 0;
        }
        out.push_back(std::move(revolution));
    }
    return Result::success(std::move(out));
}

// Starts after the header, so the stored sum is not part of itself. The addition wraps modulo
// 2^32.
uint32_t checksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (size_t at = SCP_TABLE; at < bytes.size(); ++at) sum += bytes[at];
    return sum;
}

}  // namespace

bool has_scp_signature(std::span<const uint8_t> bytes) {
    if (bytes.size() < SCP_TABLE || std::memcmp(bytes.data(), "SCP", 3) != 0) return false;
    if (bytes[SCP_REVOLUTIONS] == 0 || bytes[SCP_REVOLUTIONS] > 32) return false;
    if (bytes[SCP_FIRST_TRACK] > bytes[SCP_LAST_TRACK] || bytes[SCP_LAST_TRACK] >= SCP_TRACKS) return false;
    // All 168 entries must fit, used or not: at least 688 bytes with the normal table and 800 with
    // the extended one.
    return bytes.size() >= table_start(bytes) + SCP_TRACKS * 4;
}

Loaded<Diskette> load_scp(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<Diskette>;
    if (!has_scp_signature(bytes)) return Result::failure(name + ": not an SCP file");
    if (bytes[SCP_FLUX_WIDTH] != 0 && bytes[SCP_FLUX_WIDTH] != 16)
        return Result::failure(name + ": SCP flux words of " + std::to_string(bytes[SCP_FLUX_WIDTH]) +
                               " bits are not read (only 16)");
    const int revolutions = bytes[SCP_REVOLUTIONS];
    const double tick_ns = TICK_NS * (bytes[SCP_RESOLUTION] + 1);
    // Starts as double density; a single decoded track at 500 kbps raises the whole diskette to
    // HD.
    Diskette diskette(Density::DD);
    for (size_t index = 0; index < SCP_TRACKS; ++index) {
        uint32_t at = track_offset(bytes, index);
        if (at == 0) continue;
        // One-sided captures number their tracks the same way.
        int cylinder = static_cast<int>(index / 2);
        int head = static_cast<int>(index % 2);
        // The table can name cylinders up to 83. Those the model has no place for are skipped, not
        // treated as an error.
        if (!Diskette::valid_position(cylinder, head)) continue;
        Loaded<std::vector<Revolution>> track = read_track(bytes, at, revolutions);
        if (!track.ok()) return Result::failure(name + ": " + track.error);
        std::vector<std::vector<ReadSector>> reads;
        double cells = 0;
        double cell_time = 0;
        for (const Revolution& revolution : *track.value) {
            FluxCells flux = cells_of_flux(revolution.intervals);
            if (flux.cells.empty()) continue;
            // The fullest revolution decides the density, so a partly captured one does not make
            // an HD track look like DD.
            cells = std::max(cells, static_cast<double>(flux.cells.size()));
            cell_time = flux.cell_time;
            reads.push_back(read_revolution(flux.cells));
        }
        DataRate rate = DataRate::KBPS_500;
        // From HD_CELLS up the rate stays 500 kbps whatever the measured cell time. Below it the
        // cell time gives the rate: 80 ticks of 25 ns are 2000 ns per cell, and 1e6 / (2 x 2000) =
        // 250 kbps. The test for zero cells avoids dividing by a cell time that was never set.
        if (cells > 0 && cells < HD_CELLS)
            rate = rate_of_kbps(static_cast<int>(1e6 / (2 * cell_time * tick_ns)));
        Track decoded = merge_revolutions(reads, rate);
        // Tracks without usable sectors must not raise the density, so they are dropped first.
        if (!decoded.formatted) continue;
        if (rate == DataRate::KBPS_500) diskette.set_density(Density::HD);
        diskette.set_track(cylinder, head, std::move(decoded));
    }
    if (diskette.blank()) diskette.set_density(Density::HD);
    diskette.mark_saved();
    return Result::success(std::move(diskette));
}

Loaded<ScpFacts> scp_facts(std::span<const uint8_t> bytes) {
    using Result = Loaded<ScpFacts>;
    if (!has_scp_signature(bytes)) return Result::failure("not an SCP file");
    ScpFacts facts;
    facts.version = bytes[3];
    facts.revolutions = bytes[SCP_REVOLUTIONS];
    facts.resolution_ns = 25 * (bytes[SCP_RESOLUTION] + 1);
    uint32_t stored = get_le32(bytes.data() + SCP_CHECKSUM);
    facts.checksum_good = stored == 0 || stored == checksum(bytes);
    double index_sum = 0;
    size_t index_count = 0;
    for (size_t index = 0; index < SCP_TRACKS; ++index) {
        size_t at = track_offset(bytes, index);
        if (at == 0) continue;
        ++facts.tracks;
        for (int r = 0; r < facts.revolutions; ++r) {
            size_t entry = at + SCP_TRACK_HEADER + SCP_REVOLUTION_ENTRY * static_cast<size_t>(r);
            // An entry outside the file ends this track's share of the mean, but the track is
            // still counted.
            if (entry + 4 > bytes.size()) break;
            index_sum += get_le32(bytes.data() + entry);
            ++index_count;
        }
    }
    // Index times are in 25 ns units whatever the resolution, so the fixed TICK_NS applies:
    // 8000000 units are 200 ms.
    if (index_count > 0) facts.revolution_ms = index_sum / static_cast<double>(index_count) * TICK_NS / 1e6;
    return Result::success(facts);
}

// Each track's index must lie in 0 to 167, as it addresses the table unchecked, and `revolutions`
// in 1 to 32 for the readers to accept the result.
std::vector<uint8_t> make_scp(std::span<const FluxTrack> tracks, int revolutions) {
    std::vector<uint8_t> out(SCP_TABLE + SCP_TRACKS * 4, 0);
    std::memcpy(out.data(), "SCP", 3);
    out[3] = 0x19;
    out[SCP_REVOLUTIONS] = static_cast<uint8_t>(revolutions);
    int first = SCP_TRACKS, last = 0;
    for (const FluxTrack& track : tracks) {
        first = std::min(first, track.index);
        last = std::max(last, track.index);
    }
    out[SCP_FIRST_TRACK] = static_cast<uint8_t>(tracks.empty() ? 0 : first);
    out[SCP_LAST_TRACK] = static_cast<uint8_t>(last);
    out[SCP_FLAGS] = 0x01;
    for (const FluxTrack& track : tracks) {
        size_t at = out.size();
        put_le32(out.data() + SCP_TABLE + static_cast<size_t>(track.index) * 4, static_cast<uint32_t>(at));
        // The entries start out zeroed, so a track with fewer revolutions than asked for reads
        // back with empty ones. Positions are kept as offsets, since growing `out` can move its
        // buffer.
        out.resize(at + SCP_TRACK_HEADER + SCP_REVOLUTION_ENTRY * static_cast<size_t>(revolutions), 0);
        std::memcpy(out.data() + at, "TRK", 3);
        out[at + 3] = static_cast<uint8_t>(track.index);
        for (int r = 0; r < revolutions && r < static_cast<int>(track.revolutions.size()); ++r) {
            const std::vector<uint32_t>& flux = track.revolutions[static_cast<size_t>(r)];
            size_t entry = at + SCP_TRACK_HEADER + SCP_REVOLUTION_ENTRY * static_cast<size_t>(r);
            size_t words_at = out.size();
            uint64_t time = 0;
            for (uint32_t interval : flux) {
                time += interval;
                uint32_t left = interval;
                // 70000 becomes a zero word and then 4464. An interval of 65536 becomes a zero
                // word and 1, one tick too long, because a final zero would join the next
                // interval.
                while (left > 0xFFFF) {
                    out.push_back(0);
                    out.push_back(0);
                    left -= 65536;
                }
                if (left == 0) left = 1;  // a multiple of 65536 cannot be said exactly
                out.push_back(static_cast<uint8_t>(left >> 8));
                out.push_back(static_cast<uint8_t>(left));
            }
            put_le32(out.data() + entry, static_cast<uint32_t>(time));
            put_le32(out.data() + entry + 4, static_cast<uint32_t>((out.size() - words_at) / 2));
            // Relative to the track header, unlike the table entry above, which counts from the
            // start of the file.
            put_le32(out.data() + entry + 8, static_cast<uint32_t>(words_at - at));
        }
    }
    // Comes last, as the sum covers the table and all track data.
    put_le32(out.data() + SCP_CHECKSUM, checksum(out));
    return out;
}

}  // namespace platform::floppy
