// TeleDisk layout (docs/containers.md has the tables):
//
//   header, 12 bytes: "TD" or "td", volume sequence, check signature,
//     version, data rate (bits 0-1: 0 250, 1 300, 2 500 kbps; bit 7 FM),
//     drive type, stepping (bit 7: a comment follows), DOS allocation
//     flag, sides, CRC of the first 10 bytes
//   "td": everything from here on is compressed (teledisk_lzss.h)
//   comment: CRC, text length, year - 1900, month 0-11, day, hour,
//     minute, second, then the text, lines ending in 00h
//   per track: sector count (FFh ends the image), cylinder, head (bit 7:
//     FM), CRC low byte; per sector: C, H, R, N, flags, CRC low byte, then
//     unless flags 10h or 20h or N > 6 a data block: 2-byte length (the
//     method byte included), method 0 raw / 1 repeated 2-byte pattern /
//     2 run blocks
//
// Traps: the CRC polynomial is A097h, preset 0; flag 20h (no data field)
// and 10h (skipped by DOS allocation) sectors carry no data block; run
// block L > 0 repeats a pattern of 1 << L bytes; a "td" stream has no
// length and ends with the file.
#include "platform/floppy/teledisk_image.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/byte_order.h"
#include "platform/floppy/teledisk_lzss.h"

namespace platform::floppy {

namespace {

constexpr size_t SIGNATURE = 0x00;
constexpr size_t VERSION = 0x04;
constexpr size_t DATA_RATE = 0x05;
constexpr size_t DRIVE_TYPE = 0x06;
constexpr size_t STEPPING = 0x07;
constexpr size_t HEADER_CRC = 0x0A;
constexpr size_t HEADER_SIZE = 12;
constexpr uint8_t HAS_COMMENT = 0x80;
// Before version 2.0 "td" files were compressed another way (LZW).
constexpr uint8_t FIRST_LZSS_VERSION = 20;
constexpr uint8_t RATE_FM = 0x80;

constexpr size_t COMMENT_LENGTH = 0x02;
constexpr size_t COMMENT_DATE = 0x04;
constexpr size_t COMMENT_HEADER = 10;

constexpr uint8_t END_OF_IMAGE = 0xFF;
constexpr uint8_t TRACK_FM = 0x80;

constexpr uint8_t FLAG_DATA_CRC = 0x02;
constexpr uint8_t FLAG_DELETED = 0x04;
constexpr uint8_t FLAG_SKIPPED = 0x10;
constexpr uint8_t FLAG_NO_DATA = 0x20;
constexpr uint8_t FLAG_NO_ID = 0x40;

constexpr uint8_t METHOD_RAW = 0;
constexpr uint8_t METHOD_PATTERN = 1;
constexpr uint8_t METHOD_RUNS = 2;

// A diskette's worth and then some: a stream decoding past it is no TeleDisk file.
constexpr size_t EXPANDED_LIMIT = 16 << 20;

DataRate rate_of(uint8_t byte) {
    switch (byte & 3) {
    case 1: return DataRate::KBPS_300;
    case 2:
    case 3: return DataRate::KBPS_500;
    default: return DataRate::KBPS_250;
    }
}

// The sector's bytes from its data block; the error says what is wrong.
std::optional<std::vector<uint8_t>> decode_block(uint8_t method, std::span<const uint8_t> block, size_t size,
                                                 std::string& error) {
    std::vector<uint8_t> out;
    switch (method) {
    case METHOD_RAW: out.assign(block.begin(), block.end()); return out;
    case METHOD_PATTERN: {
        if (block.size() != 4) {
            error = "a repeated-pattern block of " + std::to_string(block.size()) + " bytes";
            return std::nullopt;
        }
        size_t count = get_le16(block.data());
        if (count * 2 > size) {
            error = "a pattern repeated past the sector's end";
            return std::nullopt;
        }
        for (size_t i = 0; i < count; ++i) out.insert(out.end(), block.begin() + 2, block.begin() + 4);
        return out;
    }
    case METHOD_RUNS: {
        size_t at = 0;
        while (at < block.size()) {
            if (block.size() - at < 2) {
                error = "a truncated run block";
                return std::nullopt;
            }
            uint8_t kind = block[at];
            size_t count = block[at + 1];
            at += 2;
            if (kind > 13) {
                error = "a run block of pattern length 2^" + std::to_string(kind);
                return std::nullopt;
            }
            size_t length = kind == 0 ? count : size_t{1} << kind;
            if (block.size() - at < length) {
                error = "a truncated run block";
                return std::nullopt;
            }
            size_t times = kind == 0 ? 1 : count;
            if (out.size() + length * times > size) {
                error = "run blocks past the sector's end";
                return std::nullopt;
            }
            for (size_t i = 0; i < times; ++i) out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
        return out;
    }
    default: error = "unknown data method " + std::to_string(method); return std::nullopt;
    }
}

std::string comment_text(std::span<const uint8_t> text) {
    std::string out;
    for (uint8_t byte : text) out += byte == 0 ? '\n' : static_cast<char>(byte);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

uint16_t teledisk_crc(std::span<const uint8_t> bytes, uint16_t crc) {
    for (uint8_t byte : bytes) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
        }
    }
    return crc;
}

bool has_teledisk_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < HEADER_SIZE) return false;
    bool plain = bytes[SIGNATURE] == 'T' && bytes[SIGNATURE + 1] == 'D';
    bool packed = bytes[SIGNATURE] == 't' && bytes[SIGNATURE + 1] == 'd';
    return (plain || packed) && teledisk_crc(bytes.first(HEADER_CRC)) == get_le16(bytes.data() + HEADER_CRC);
}

Loaded<Diskette> load_teledisk(std::span<const uint8_t> bytes, const std::string& name) {
    auto refuse = [&](const std::string& why) { return Loaded<Diskette>::failure(name + ": " + why); };
    if (!has_teledisk_header(bytes)) return refuse("not a TeleDisk file (no TD or td header with its CRC)");
    const bool packed = bytes[SIGNATURE] == 't';
    std::vector<uint8_t> expanded;
    std::span<const uint8_t> body = bytes.subspan(HEADER_SIZE);
    if (packed && bytes[VERSION] < FIRST_LZSS_VERSION) {
        return refuse("compressed by TeleDisk " + std::to_string(bytes[VERSION] / 10) + "." +
                      std::to_string(bytes[VERSION] % 10) + "'s older method, which is not read");
    }
    if (packed) {
        std::optional<std::vector<uint8_t>> out = teledisk_expand(body, EXPANDED_LIMIT);
        if (!out) return refuse("its compressed data expands past " + std::to_string(EXPANDED_LIMIT) + " bytes");
        expanded = std::move(*out);
        body = expanded;
    }
    size_t at = 0;
    auto have = [&](size_t n) { return body.size() - at >= n; };

    Diskette diskette;
    std::vector<std::pair<std::string, std::string>> facts;
    facts.emplace_back("teledisk_compression", packed ? "advanced (td)" : "none (TD)");
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d", bytes[VERSION] / 10, bytes[VERSION] % 10);
    facts.emplace_back("teledisk_version", text);
    facts.emplace_back("teledisk_drive_type", std::to_string(bytes[DRIVE_TYPE]));
    if (bytes[STEPPING] & HAS_COMMENT) {
        if (!have(COMMENT_HEADER)) return refuse("truncated comment header");
        size_t length = get_le16(&body[at + COMMENT_LENGTH]);
        if (!have(COMMENT_HEADER + length)) return refuse("truncated comment");
        const uint8_t* date = &body[at + COMMENT_DATE];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1900 + date[0], date[1] + 1, date[2],
                      date[3], date[4], date[5]);
        facts.emplace_back("teledisk_date", text);
        facts.emplace_back("teledisk_comment", comment_text(body.subspan(at + COMMENT_HEADER, length)));
        at += COMMENT_HEADER + length;
    }

    const bool all_fm = (bytes[DATA_RATE] & RATE_FM) != 0;
    const DataRate rate = rate_of(bytes[DATA_RATE]);
    std::array<bool, MAX_TRACKS> seen{};
    bool ended = false;
    while (have(1)) {
        uint8_t count = body[at];
        if (count == END_OF_IMAGE) {
            ended = true;
            break;
        }
        if (!have(4)) return refuse("track header at offset " + std::to_string(at) + " is truncated");
        uint8_t cylinder = body[at + 1];
        uint8_t head_byte = body[at + 2];
        at += 4;
        int head = head_byte & 0x7F;
        std::string where = "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
        if (!Diskette::valid_position(cylinder, head)) return refuse("a track at " + where);
        int index = cylinder * HEADS + head;
        if (seen[index]) return refuse(where + " is recorded twice");
        seen[index] = true;
        Track track;
        track.formatted = true;
        track.rate = rate;
        for (int i = 0; i < count; ++i) {
            std::string sector_at = where + " sector " + std::to_string(i + 1);
            if (!have(6)) return refuse(sector_at + " is truncated");
            Sector sector;
            sector.c = body[at];
            sector.h = body[at + 1];
            sector.r = body[at + 2];
            sector.n = body[at + 3];
            uint8_t flags = body[at + 4];
            at += 6;
            sector.fm = all_fm || (head_byte & TRACK_FM) != 0;
            sector.deleted = (flags & FLAG_DELETED) != 0;
            if (flags & FLAG_DATA_CRC) sector.error = SectorError::DATA_CRC;
            if (flags & FLAG_NO_ID) sector.error = SectorError::NO_ADDRESS_MARK;
            if ((flags & (FLAG_SKIPPED | FLAG_NO_DATA)) || sector.n > 6) {
                if (flags & FLAG_NO_DATA || sector.n > 6) {
                    sector.error = SectorError::NO_DATA_MARK;
                } else {
                    // Not read because DOS did not use it: what a format leaves.
                    sector.data.assign(sector.nominal_size(), 0);
                }
                track.sectors.push_back(std::move(sector));
                continue;
            }
            if (!have(3)) return refuse(sector_at + " is truncated in its data header");
            size_t length = get_le16(&body[at]);
            if (length == 0 || !have(2 + length)) return refuse(sector_at + " is truncated in its data");
            std::string error;
            std::optional<std::vector<uint8_t>> data =
                decode_block(body[at + 2], body.subspan(at + 3, length - 1), sector.nominal_size(), error);
            if (!data) return refuse(sector_at + " has " + error);
            sector.data = std::move(*data);
            at += 2 + length;
            track.sectors.push_back(std::move(sector));
        }
        if (!track.sectors.empty()) diskette.set_track(cylinder, head, std::move(track));
    }
    if (!ended) return refuse("truncated: no end-of-image mark after the last track");
    diskette.set_density(density_of(rate));
    diskette.extras.file_facts = std::move(facts);
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

}  // namespace platform::floppy
