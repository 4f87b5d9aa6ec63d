// IMD layout:
//
//   "IMD v.vv: dd/mm/yyyy hh:mm:ss" CR LF, a comment, 1Ah
//   per track, written in order:
//     00h 1  mode: 0-2 FM at 500/300/250 kbps, 3-5 MFM at the same
//     01h 1  cylinder
//     02h 1  head, 80h: a cylinder map follows, 40h: a head map follows
//     03h 1  sector count n
//     04h 1  size code 0-6 (128 << code bytes), FFh: a size table follows
//     05h n  sector numbers, then n cylinders, n heads, 2n sizes (16-bit
//            little-endian) as flagged
//     per sector one record: type 0 no data; 1 data, 2 one byte filled;
//     3-4 the same deleted, 5-6 with a data CRC error, 7-8 both
#include "platform/floppy/imd_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "platform/byte_order.h"

namespace platform::floppy {

namespace {

constexpr size_t TRACK_MODE = 0x00;
constexpr size_t TRACK_CYLINDER = 0x01;
constexpr size_t TRACK_HEAD = 0x02;
constexpr size_t TRACK_COUNT = 0x03;
constexpr size_t TRACK_SIZE_CODE = 0x04;
constexpr size_t TRACK_HEADER_SIZE = 0x05;

constexpr uint8_t HEADER_END = 0x1A;
constexpr uint8_t CYLINDER_MAP = 0x80;
constexpr uint8_t HEAD_MAP = 0x40;
constexpr uint8_t SIZE_TABLE = 0xFF;
// The count is a single byte in the track header.
constexpr size_t MAX_IMD_SECTORS = 255;
constexpr uint8_t MAX_IMD_SIZE_CODE = 6;

// FM and MFM modes lie three apart in the same order of rates, so the remainder gives the rate:
// modes 1 and 4 are both 300 kbps. Modes above 5 must be refused before this, as they would pass
// for valid ones.
DataRate rate_of_mode(uint8_t mode) {
    switch (mode % 3) {
    case 0: return DataRate::KBPS_500;
    case 1: return DataRate::KBPS_300;
    default: return DataRate::KBPS_250;
    }
}

// The inverse of rate_of_mode: an MFM track at 300 kbps gives 3 + 1 = 4. A rate that is neither
// 500 nor 300 is written as 250.
uint8_t mode_of(const Track& track) {
    uint8_t rate = track.rate == DataRate::KBPS_500 ? 0 : track.rate == DataRate::KBPS_300 ? 1 : 2;
    bool fm = !track.sectors.empty() && track.sectors.front().fm;
    return static_cast<uint8_t>((fm ? 0 : 3) + rate);
}

// 1024 bytes give code 3, since 128 << 3 is 1024. Sizes such as 0, 500 or 16384 match no code and
// give -1.
int size_code_of(size_t bytes) {
    for (int code = 0; code <= MAX_IMD_SIZE_CODE; ++code) {
        if ((size_t{128} << code) == bytes) return code;
    }
    return -1;
}

}  // namespace

bool has_imd_signature(std::span<const uint8_t> bytes) {
    static constexpr std::array<uint8_t, 4> SIGNATURE{'I', 'M', 'D', ' '};
    // The length is tested first because equal reads four bytes from the start whatever the span
    // holds.
    return bytes.size() >= SIGNATURE.size() &&
           std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin());
}

// Walks the track records with one offset, `at`, and checks the bytes left before each part is
// read. Tracks are collected first and put on a diskette at the end, because the density it is
// built with depends on the rates of them all. Any bad record refuses the whole file.
Loaded<Diskette> load_imd(std::span<const uint8_t> bytes, const std::string& name) {
    auto refuse = [&](const std::string& why) {
        return Loaded<Diskette>::failure(name + ": " + why);
    };
    if (!has_imd_signature(bytes)) return refuse("not an IMD file (no \"IMD \" header)");
    // The first 1Ah ends the comment, so a comment cannot hold that byte itself.
    auto end = std::find(bytes.begin(), bytes.end(), HEADER_END);
    if (end == bytes.end()) return refuse("truncated IMD header (no 1Ah after the comment)");

    // Kept without its 1Ah; save_imd adds the byte again.
    std::string header(bytes.begin(), end);
    std::array<bool, MAX_TRACKS> seen{};
    // Indexed by the value of DataRate, so those values must stay 0 to 2 with 500 kbps as 0.
    std::array<int, 3> rate_votes{};
    std::vector<std::pair<int, Track>> tracks;
    size_t at = static_cast<size_t>(end - bytes.begin()) + 1;
    // `at` never passes the end, so the subtraction cannot wrap, where a sum of `at` and a large n
    // could.
    auto have = [&](size_t n) { return bytes.size() - at >= n; };

    while (at < bytes.size()) {
        std::string where = "track record at offset " + std::to_string(at);
        if (!have(TRACK_HEADER_SIZE)) return refuse(where + " is truncated");
        uint8_t mode = bytes[at + TRACK_MODE];
        uint8_t cylinder = bytes[at + TRACK_CYLINDER];
        uint8_t head_byte = bytes[at + TRACK_HEAD];
        uint8_t count = bytes[at + TRACK_COUNT];
        uint8_t size_byte = bytes[at + TRACK_SIZE_CODE];
        at += TRACK_HEADER_SIZE;
        if (mode > 5) return refuse(where + " has unknown mode " + std::to_string(mode));
        // Only bit 0 (the head) and the two map flags may be set: C1h is head 1 with both maps,
        // while 02h is refused.
        if ((head_byte & 0x3E) != 0) return refuse(where + " has a bad head byte");
        int head = head_byte & 1;
        if (cylinder >= MAX_CYLINDERS) {
            return refuse(where + " names cylinder " + std::to_string(cylinder));
        }
        if (size_byte > MAX_IMD_SIZE_CODE && size_byte != SIZE_TABLE) {
            return refuse(where + " has sector size code " + std::to_string(size_byte));
        }
        where = "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
        int index = cylinder * HEADS + head;
        // Without this a later record would silently take the place of an earlier one. The mark is
        // set for a track with no sectors as well.
        if (seen[index]) return refuse(where + " is recorded twice");
        seen[index] = true;

        // One byte per sector for the numbers, one for each map flagged and two for the sizes.
        // Nine sectors with a cylinder map and a size table take 9 * (1 + 1 + 2) = 36 bytes.
        size_t maps = count * (1u + ((head_byte & CYLINDER_MAP) ? 1u : 0u) +
                               ((head_byte & HEAD_MAP) ? 1u : 0u) +
                               (size_byte == SIZE_TABLE ? 2u : 0u));
        if (!have(maps)) return refuse(where + " is truncated in its sector maps");
        const uint8_t* numbers = &bytes[at];
        const uint8_t* cylinders = numbers + count;
        // A map that is not flagged takes no bytes, so the next pointer lands on the same place.
        // With nine sectors and only a head map, cylinders and heads both point to offset 9 and
        // sizes to 18; the flags decide below which are read.
        const uint8_t* heads = cylinders + ((head_byte & CYLINDER_MAP) ? count : 0);
        const uint8_t* sizes = heads + ((head_byte & HEAD_MAP) ? count : 0);
        at += maps;

        Track track;
        track.formatted = true;
        track.rate = rate_of_mode(mode);
        for (int i = 0; i < count; ++i) {
            Sector sector;
            sector.r = numbers[i];
            // The maps hold what the address field says, which may differ from where the track
            // lies. Without a map the two are the same.
            sector.c = (head_byte & CYLINDER_MAP) ? cylinders[i] : cylinder;
            sector.h = (head_byte & HEAD_MAP) ? heads[i] : static_cast<uint8_t>(head);
            sector.fm = mode < 3;
            // Codes 0 to 6 pass the mask unchanged. FFh becomes 7, which keeps the shift small,
            // and the size from the table replaces the result.
            size_t size = size_t{128} << (size_byte & 7);
            if (size_byte == SIZE_TABLE) {
                size = get_le16(sizes + 2 * i);
                int code = size_code_of(size);
                // The size must have a code because the sector keeps only the code in n.
                if (code < 0) {
                    return refuse(where + " has a sector of " + std::to_string(size) + " bytes");
                }
                sector.n = static_cast<uint8_t>(code);
            } else {
                sector.n = size_byte;
            }
            if (!have(1)) return refuse(where + " is truncated at sector " + std::to_string(i + 1));
            uint8_t type = bytes[at++];
            if (type > 8) {
                return refuse(where + " has a sector record of unknown type " +
                              std::to_string(type));
            }
            if (type == 0) {
                // Type 0 is the type byte alone, so no data follows and sector.data stays empty.
                sector.error = SectorError::NO_DATA_MARK;
            } else {
                // Even types hold one byte that fills the sector, odd ones the full data. Type 6
                // is thus a filled sector with a CRC error, and type 8 is the same but deleted.
                bool compressed = type % 2 == 0;
                sector.deleted = type == 3 || type == 4 || type == 7 || type == 8;
                if (type >= 5) sector.error = SectorError::DATA_CRC;
                if (compressed) {
                    if (!have(1)) return refuse(where + " is truncated in sector " + std::to_string(i + 1));
                    sector.data.assign(size, bytes[at++]);
                } else {
                    if (!have(size)) {
                        return refuse(where + " is truncated in sector " + std::to_string(i + 1));
                    }
                    sector.data.assign(bytes.begin() + at, bytes.begin() + at + size);
                    at += size;
                }
            }
            track.sectors.push_back(std::move(sector));
        }
        // An empty track casts no vote on the density and is not put on the diskette.
        if (track.sectors.empty()) continue;
        ++rate_votes[static_cast<int>(track.rate)];
        tracks.emplace_back(index, std::move(track));
    }

    int slower = rate_votes[1] + rate_votes[2];
    // A tie goes to HD, and so does a file with no tracks: three tracks at 500 kbps against two at
    // 300 and one at 250 is 3 >= 3.
    Diskette diskette(rate_votes[0] >= slower ? Density::HD : Density::DD);
    for (auto& [index, track] : tracks) {
        diskette.set_track(index / HEADS, index % HEADS, std::move(track));
    }
    diskette.extras.imd_header = std::move(header);
    // Comes after the tracks and the header are in place, so that filling the diskette does not
    // count as a change to be saved.
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

// Looks at formatted tracks only and returns the first problem found, in track order. save_imd
// relies on it for its one-byte sector count and for size codes that load_imd accepts.
std::string imd_incompatibility(const Diskette& diskette) {
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = diskette.track(index);
        if (!track.formatted) continue;
        std::string where = "cylinder " + std::to_string(index / HEADS) + " head " +
                            std::to_string(index % HEADS);
        if (track.sectors.size() > MAX_IMD_SECTORS) {
            return where + " has " + std::to_string(track.sectors.size()) + " sectors";
        }
        for (const Sector& sector : track.sectors) {
            if (sector.n > MAX_IMD_SIZE_CODE) return where + " has a sector larger than 8192 bytes";
            // IMD records a sector by its data field only; one that is not
            // found by its address field would read as another error.
            if (sector.error == SectorError::ID_CRC || sector.error == SectorError::NO_ADDRESS_MARK) {
                return where + " sector " + std::to_string(sector.r) +
                       (sector.error == SectorError::ID_CRC ? " has an ID CRC error" : " has no address mark") +
                       ", which IMD cannot record";
            }
        }
    }
    return {};
}

Loaded<std::vector<uint8_t>> save_imd(const Diskette& diskette, const std::string& new_header) {
    if (std::string problem = imd_incompatibility(diskette); !problem.empty()) {
        return Loaded<std::vector<uint8_t>>::failure("not storable as IMD: " + problem);
    }
    // A header that came with the diskette is written back as it was, with its date and comment,
    // so that loading and saving keep it.
    const std::string& header =
        diskette.extras.imd_header.empty() ? new_header : diskette.extras.imd_header;
    std::vector<uint8_t> out(header.begin(), header.end());
    out.push_back(HEADER_END);
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = diskette.track(index);
        if (!track.formatted || track.sectors.empty()) continue;
        int cylinder = index / HEADS;
        int head = index % HEADS;
        bool cylinder_map = false;
        bool head_map = false;
        bool size_table = false;
        for (const Sector& sector : track.sectors) {
            // A map is written only when some sector differs from the track's own cylinder or
            // head, and a size table only when the sizes are mixed. Sectors of 512, 512 and 1024
            // bytes give size byte FFh and a table of six bytes.
            cylinder_map = cylinder_map || sector.c != cylinder;
            head_map = head_map || sector.h != head;
            size_table = size_table || sector.n != track.sectors.front().n;
        }
        // The track header, TRACK_MODE to TRACK_SIZE_CODE in order.
        out.push_back(mode_of(track));
        out.push_back(static_cast<uint8_t>(cylinder));
        // Head 1 with a cylinder map becomes 81h.
        out.push_back(static_cast<uint8_t>(head | (cylinder_map ? CYLINDER_MAP : 0) |
                                           (head_map ? HEAD_MAP : 0)));
        out.push_back(static_cast<uint8_t>(track.sectors.size()));
        out.push_back(size_table ? SIZE_TABLE : track.sectors.front().n);
        // Numbers, cylinders, heads, sizes: load_imd finds each table by the lengths of those
        // before it, so the order is fixed.
        for (const Sector& sector : track.sectors) out.push_back(sector.r);
        if (cylinder_map) for (const Sector& sector : track.sectors) out.push_back(sector.c);
        if (head_map) for (const Sector& sector : track.sectors) out.push_back(sector.h);
        if (size_table) {
            for (const Sector& sector : track.sectors) {
                out.resize(out.size() + 2);
                put_le16(&out[out.size() - 2], static_cast<uint32_t>(sector.nominal_size()));
            }
        }
        for (const Sector& sector : track.sectors) {
            // The record is the type byte alone, as load_imd expects; data bytes here would be
            // taken for the next sector's record.
            if (sector.error == SectorError::NO_DATA_MARK) {
                out.push_back(0);
                continue;
            }
            std::vector<uint8_t> data = sector.data;
            // The reader takes as many bytes as the size code says, so the data is brought to that
            // length: short data is filled with zeros and longer data cut. A record of another
            // length would shift all that follow.
            data.resize(sector.nominal_size(), 0);
            bool uniform = std::all_of(data.begin(), data.end(),
                                       [&](uint8_t b) { return b == data.front(); });
            // Builds the type that load_imd takes apart: a uniform, deleted sector with a CRC
            // error is 2 + 2 + 4 = 8, a plain one 1. A sector of 512 equal bytes shrinks to two
            // bytes, type and value.
            int type = (uniform ? 2 : 1) + (sector.deleted ? 2 : 0) +
                       (sector.error == SectorError::DATA_CRC ? 4 : 0);
            out.push_back(static_cast<uint8_t>(type));
            if (uniform) {
                out.push_back(data.front());
            } else {
                out.insert(out.end(), data.begin(), data.end());
            }
        }
    }
    return Loaded<std::vector<uint8_t>>::success(std::move(out));
}

std::string imd_header_now() { return imd_header_at(std::time(nullptr)); }

// Gives local time with the day first. The text must begin with "IMD ", or has_imd_signature would
// not know the saved file. tm_mon counts from 0 and tm_year from 1900, hence the sums: 0 and 100
// print as 01 and 2000.
std::string imd_header_at(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::snprintf(text, sizeof text, "IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\n", local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

}  // namespace platform::floppy
