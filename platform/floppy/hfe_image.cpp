/*
 * Turns HFE bitstream files into diskettes and back. hfe_version is the gate for reading: load_hfe
 * and hfe_facts call it first, and their header and track list reads rely on its bounds checks.
 * Loading then goes cylinder by cylinder, from the list entry to the joined bytes of one side, to
 * cells, to decoded sectors. Saving runs the other way and starts with hfe_incompatibility, which
 * settles that the tracks share one data rate and can be encoded. Both take the room for a track
 * from side_length, so the check and the encoding work with the same limit.
 */
#include "platform/floppy/hfe_image.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/byte_order.h"
#include "platform/floppy/mfm_decoder.h"
#include "platform/floppy/mfm_encoder.h"
#include "platform/floppy/mfm_track.h"

namespace platform::floppy {

namespace {

constexpr char SIGNATURE_V1[] = "HXCPICFE";
constexpr char SIGNATURE_V3[] = "HXCHFEV3";
constexpr size_t SIGNATURE_SIZE = 8;

struct TrackEntry {
    size_t offset;  // bytes from the file start
    size_t length;  // bytes, both sides
};

// Checks nothing itself: the list must have passed hfe_version, and the track must be below the
// header's track count.
TrackEntry track_entry(std::span<const uint8_t> bytes, int track) {
    size_t list = size_t{get_le16(bytes.data() + HFE_TRACK_LIST)} * HFE_BLOCK;
    const uint8_t* entry = bytes.data() + list + static_cast<size_t>(track) * 4;
    return {size_t{get_le16(entry)} * HFE_BLOCK, get_le16(entry + 2)};
}

// Where the last byte of the track's last side lies, plus one.
size_t track_end(TrackEntry entry, int sides) {
    size_t side_length = entry.length / 2;
    // Guards the subtraction below, which would wrap around for an unsigned zero.
    if (side_length == 0) return entry.offset;
    // Each 256 bytes of a side take up a 512-byte block, so the end is not simply offset plus
    // length. With two sides of 12500 bytes, the last byte is byte 211 of block 48, and the end
    // lies 48 x 512 + 256 + 212 = 25044 bytes after the offset.
    size_t last = side_length - 1;
    return entry.offset + (last / HFE_SIDE_BLOCK) * HFE_BLOCK + static_cast<size_t>(sides - 1) * HFE_SIDE_BLOCK +
           last % HFE_SIDE_BLOCK + 1;
}

// The bytes of one side of the track, its 256-byte halves of the blocks put
// together.
std::vector<uint8_t> side_bytes(std::span<const uint8_t> bytes, TrackEntry entry, int side) {
    std::vector<uint8_t> out;
    size_t length = entry.length / 2;
    out.reserve(length);
    for (size_t block = 0; out.size() < length; ++block) {
        size_t at = entry.offset + block * HFE_BLOCK + static_cast<size_t>(side) * HFE_SIDE_BLOCK;
        size_t take = std::min(HFE_SIDE_BLOCK, length - out.size());
        if (at > bytes.size()) break;
        take = std::min(take, bytes.size() - at);
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
        if (take < HFE_SIDE_BLOCK && out.size() < length) break;
    }
    return out;
}

// Bit 0 is the first cell, so skip drops cells from the low end: skip 3 adds bits 3 to 7, skip 8
// adds nothing.
void push_cells(Cells& cells, uint8_t byte, int skip = 0) {
    for (int bit = skip; bit < 8; ++bit) cells.push_back((byte >> bit) & 1);
}

Cells cells_of_side(std::span<const uint8_t> side, int version) {
    Cells cells;
    cells.reserve(side.size() * 8);
    for (size_t at = 0; at < side.size(); ++at) {
        uint8_t byte = side[at];
        // Version 1 has no opcodes, so there a byte F0h or above is cells like the rest.
        if (version != 3 || (byte & 0xF0) != 0xF0) {
            push_cells(cells, byte);
            continue;
        }
        switch (byte) {
        case HFE_NOP:
        case HFE_SETINDEX: break;
        // The operand is stepped over unused: load_hfe gives the whole diskette the rate in the
        // header.
        case HFE_SETBITRATE: ++at; break;
        case HFE_SKIPBITS:
            // With the loop's own step, three bytes are used up. The third is taken as cells even
            // if it looks like an opcode; when the side ends before it, no cells are added.
            if (at + 2 < side.size()) push_cells(cells, side[at + 2], std::min<int>(side[at + 1], 8));
            at += 2;
            break;
        // Eight empty cells keep the later ones at their distance.
        case HFE_RAND: push_cells(cells, 0); break;
        default: push_cells(cells, byte); break;
        }
    }
    return cells;
}

// The one data rate of the diskette's formatted tracks; nothing when they
// differ.
std::optional<DataRate> common_rate(const Diskette& diskette) {
    std::optional<DataRate> rate;
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = diskette.track(index);
        if (!track.formatted) continue;
        if (rate && *rate != track.rate) return std::nullopt;
        rate = track.rate;
    }
    // With no formatted track the medium's own rate stands in, so a blank diskette still has a
    // rate to be saved with.
    return rate ? rate : diskette.native_rate();
}

size_t side_length(const Track& track, DataRate rate) {
    int rpm = track.formatted ? rpm_of(track) : (rate == DataRate::KBPS_300 ? 360 : 300);
    // Rounded up to whole bytes. At 250 kbit/s and 300 rpm, 500000 cells a second for 0.2 s make
    // 100000 cells, or 12500 bytes.
    return (cells_per_revolution(kbps_of(rate), rpm) + 7) / 8;
}

}  // namespace

int hfe_version(std::span<const uint8_t> bytes) {
    if (bytes.size() < HFE_BLOCK) return 0;
    int version = 0;
    if (std::memcmp(bytes.data(), SIGNATURE_V1, SIGNATURE_SIZE) == 0) version = 1;
    if (std::memcmp(bytes.data(), SIGNATURE_V3, SIGNATURE_SIZE) == 0) version = 3;
    if (version == 0 || bytes[HFE_TRACKS] == 0 || bytes[HFE_SIDES] == 0 || bytes[HFE_SIDES] > 2) return 0;
    size_t list = size_t{get_le16(bytes.data() + HFE_TRACK_LIST)} * HFE_BLOCK;
    // A list at block 0 would lie over the header. The size test stands before the subtraction,
    // which could otherwise wrap; each track needs 4 bytes.
    if (list == 0 || list > bytes.size() || (bytes.size() - list) / 4 < bytes[HFE_TRACKS]) return 0;
    return version;
}

Loaded<Diskette> load_hfe(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<Diskette>;
    int version = hfe_version(bytes);
    if (version == 0) return Result::failure(name + ": not an HFE file");
    if (bytes[HFE_ENCODING] != HFE_ISO_MFM)
        return Result::failure(name + ": HFE track encoding " + std::to_string(bytes[HFE_ENCODING]) +
                               " is not read (only ISO MFM)");
    DataRate rate = rate_of_kbps(get_le16(bytes.data() + HFE_BIT_RATE));
    Diskette diskette(density_of(rate));
    // Cylinders beyond the limit are left out, not refused.
    int cylinders = std::min<int>(bytes[HFE_TRACKS], MAX_CYLINDERS);
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        TrackEntry entry = track_entry(bytes, cylinder);
        // Refused here, since side_bytes would quietly return fewer bytes for a cut file.
        if (track_end(entry, bytes[HFE_SIDES]) > bytes.size())
            return Result::failure(name + ": the track of cylinder " + std::to_string(cylinder) +
                                   " runs past the end of the file");
        for (int head = 0; head < bytes[HFE_SIDES]; ++head) {
            Cells cells = cells_of_side(side_bytes(bytes, entry, head), version);
            Track track = merge_revolutions({read_revolution(cells)}, rate);
            if (track.formatted) diskette.set_track(cylinder, head, std::move(track));
        }
    }
    diskette.set_write_protected(bytes[HFE_WRITE_ALLOWED] == 0x00);
    diskette.mark_saved();
    return Result::success(std::move(diskette));
}

Loaded<HfeFacts> hfe_facts(std::span<const uint8_t> bytes) {
    int version = hfe_version(bytes);
    if (version == 0) return Loaded<HfeFacts>::failure("not an HFE file");
    return Loaded<HfeFacts>::success({version, bytes[HFE_TRACKS], bytes[HFE_SIDES],
                                      get_le16(bytes.data() + HFE_BIT_RATE), get_le16(bytes.data() + HFE_RPM),
                                      bytes[HFE_ENCODING], bytes[HFE_INTERFACE]});
}

std::string hfe_incompatibility(const Diskette& diskette) {
    std::optional<DataRate> rate = common_rate(diskette);
    if (!rate) return "an HFE file holds tracks of one data rate only";
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = diskette.track(index);
        if (!track.formatted) continue;
        std::string problem = mfm_encoding_problem(track, side_length(track, *rate) * 8);
        if (!problem.empty())
            return "track " + std::to_string(index / 2) + "/" + std::to_string(index % 2) +
                   ": " + problem;
    }
    return {};
}

Loaded<std::vector<uint8_t>> save_hfe(const Diskette& diskette) {
    using Result = Loaded<std::vector<uint8_t>>;
    std::string problem = hfe_incompatibility(diskette);
    if (!problem.empty()) return Result::failure(problem);
    const DataRate rate = *common_rate(diskette);
    const int cylinders = diskette.blank() ? 80 : diskette.formatted_cylinders();
    // The header has a single rpm field: 360 is written only when all formatted tracks turn at it,
    // while a mix or a blank diskette gets 300.
    bool all_360 = !diskette.blank();
    for (int index = 0; index < cylinders * HEADS; ++index) {
        const Track& track = diskette.track(index);
        if (track.formatted && rpm_of(track) != 360) all_360 = false;
    }

    std::vector<uint8_t> out(2 * HFE_BLOCK, 0xFF);
    std::memcpy(out.data(), SIGNATURE_V1, SIGNATURE_SIZE);
    out[HFE_REVISION] = 0;
    out[HFE_TRACKS] = static_cast<uint8_t>(cylinders);
    out[HFE_SIDES] = HEADS;
    out[HFE_ENCODING] = HFE_ISO_MFM;
    put_le16(out.data() + HFE_BIT_RATE, static_cast<uint32_t>(kbps_of(rate)));
    put_le16(out.data() + HFE_RPM, all_360 ? 360 : 300);
    out[HFE_INTERFACE] = rate == DataRate::KBPS_500 ? HFE_IBM_PC_HD : HFE_IBM_PC_DD;
    put_le16(out.data() + HFE_TRACK_LIST, 1);
    out[HFE_WRITE_ALLOWED] = diskette.write_protected() ? 0x00 : 0xFF;
    out[HFE_SINGLE_STEP] = 0xFF;
    std::fill(out.begin() + HFE_BLOCK, out.end(), 0);  // the track list

    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        std::array<std::vector<uint8_t>, HEADS> sides;
        size_t length = 0;
        // A list entry has one length for both sides, so the longer side sets it and the other is
        // filled up with empty cells.
        for (int head = 0; head < HEADS; ++head)
            length = std::max(length, side_length(diskette.track(cylinder, head), rate));
        for (int head = 0; head < HEADS; ++head) {
            const Track& track = diskette.track(cylinder, head);
            std::vector<uint8_t>& side = sides[static_cast<size_t>(head)];
            side.assign(length, 0);
            if (!track.formatted) continue;
            Loaded<Cells> cells = encode_mfm_track(track, side_length(track, rate) * 8);
            if (!cells.ok()) return Result::failure(cells.error);
            // Cell 10 goes to byte 1, bit 2, the order push_cells reads back.
            for (size_t at = 0; at < cells.value->size(); ++at)
                side[at / 8] = static_cast<uint8_t>(side[at / 8] | (*cells.value)[at] << (at % 8));
        }
        // A multiple of 512, as the output begins with two blocks and grows by whole ones, so the
        // division below loses nothing.
        size_t start = out.size();
        // Taken anew for each cylinder and used before the resize, which may move the storage.
        uint8_t* entry = out.data() + HFE_BLOCK + static_cast<size_t>(cylinder) * 4;
        put_le16(entry, static_cast<uint32_t>(start / HFE_BLOCK));
        put_le16(entry + 2, static_cast<uint32_t>(length * 2));
        size_t blocks = (length + HFE_SIDE_BLOCK - 1) / HFE_SIDE_BLOCK;
        out.resize(start + blocks * HFE_BLOCK, 0);
        for (size_t at = 0; at < length; ++at) {
            // Byte 300 of a side is byte 44 of its second block: 556 bytes from the start for side
            // 0, 812 for side 1.
            size_t place = start + (at / HFE_SIDE_BLOCK) * HFE_BLOCK + at % HFE_SIDE_BLOCK;
            out[place] = sides[0][at];
            out[place + HFE_SIDE_BLOCK] = sides[1][at];
        }
    }
    return Result::success(std::move(out));
}

}  // namespace platform::floppy
