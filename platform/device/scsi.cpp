/*
 * Builds command blocks for a SCSI transport to send and decodes the bytes that come back; nothing
 * here talks to a device or keeps state. Builders start from a zeroed block and fill in big-endian
 * fields. Parsers check how much of an answer arrived before reading it, and report missing fields
 * as empty or zero. cdb_lba and cdb_blocks go the other way, reading address and count back out of
 * a command block.
 */
#include "platform/device/scsi.h"

#include <algorithm>

namespace platform::device {

namespace {

// No bounds check: callers make sure at + 3 is inside data. Widening before the shift matters,
// since a byte of 80h or more promoted to int would shift into the sign bit.
uint32_t be32(std::span<const uint8_t> data, size_t at) {
    return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
}

uint32_t be24(std::span<const uint8_t> data, size_t at) {
    return uint32_t{data[at]} << 16 | uint32_t{data[at + 1]} << 8 | data[at + 2];
}

void put_be32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

void put_be16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// Zeroing covers the bytes a builder leaves alone, and pads the 6- and 10-byte commands out to the
// 12-byte block.
Cdb with_opcode(uint8_t opcode) {
    Cdb cdb{};
    cdb[0] = opcode;
    return cdb;
}

// The opcode's block count field: 16 bits at byte 7 for the 10-byte
// commands, 32 bits at byte 6 for the 12-byte ones.
Cdb transfer12(uint8_t opcode, uint32_t lba, uint32_t blocks) {
    Cdb cdb = with_opcode(opcode);
    put_be32(&cdb[2], lba);
    put_be32(&cdb[6], blocks);
    return cdb;
}

// Padding is trimmed before unprintable bytes are replaced; the other way round, trailing NULs
// would turn into question marks.
std::string trimmed(std::span<const uint8_t> data, size_t from, size_t to) {
    if (to > data.size()) to = data.size();
    if (from >= to) return {};
    std::string text(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    // The fields are ASCII; a broken device's other bytes reach no screen.
    for (char& c : text)
        if (c < 0x20 || c > 0x7E) c = '?';
    return text;
}

}  // namespace

Cdb test_unit_ready_cdb() { return with_opcode(OP_TEST_UNIT_READY); }

Cdb request_sense_cdb(uint8_t length) {
    Cdb cdb = with_opcode(OP_REQUEST_SENSE);
    cdb[4] = length;
    return cdb;
}

Cdb inquiry_cdb(uint8_t length) {
    Cdb cdb = with_opcode(OP_INQUIRY);
    cdb[4] = length;
    return cdb;
}

Cdb read_format_capacities_cdb(uint16_t length) {
    Cdb cdb = with_opcode(OP_READ_FORMAT_CAPACITIES);
    put_be16(&cdb[7], length);
    return cdb;
}

Cdb read_capacity_cdb() { return with_opcode(OP_READ_CAPACITY); }

Cdb mode_sense_cdb(uint16_t length) {
    Cdb cdb = with_opcode(OP_MODE_SENSE_10);
    cdb[2] = 0x3F;  // every page, current values
    put_be16(&cdb[7], length);
    return cdb;
}

Cdb read12_cdb(uint32_t lba, uint32_t blocks) { return transfer12(OP_READ_12, lba, blocks); }

Cdb write12_cdb(uint32_t lba, uint32_t blocks) { return transfer12(OP_WRITE_12, lba, blocks); }

Cdb read10_cdb(uint32_t lba, uint16_t blocks) {
    Cdb cdb = with_opcode(OP_READ_10);
    put_be32(&cdb[2], lba);
    put_be16(&cdb[7], blocks);
    return cdb;
}

Cdb format_track_cdb(uint8_t track) {
    // Byte 1: FmtData and CmpList with the defect list format 7; byte 8 the
    // parameter list length.
    Cdb cdb = with_opcode(OP_FORMAT_UNIT);
    cdb[1] = 0x17;
    cdb[2] = track;
    cdb[8] = FORMAT_PARAMETERS_SIZE;
    return cdb;
}

std::array<uint8_t, FORMAT_PARAMETERS_SIZE> format_track_parameters(uint8_t side, uint32_t blocks,
                                                                    uint32_t block_length) {
    // Defect list header: format options valid, disable certification,
    // single track; the side in bit 0; then one format descriptor.
    std::array<uint8_t, FORMAT_PARAMETERS_SIZE> list{};
    // The mask keeps a stray side value out of the flag bits: side 0 gives B0h, side 1 gives B1h.
    list[1] = static_cast<uint8_t>(0xB0 | (side & 1));
    list[3] = 0x08;
    put_be32(&list[4], blocks);
    // Three bytes, big-endian: 512 becomes 00 02 00.
    list[9] = static_cast<uint8_t>(block_length >> 16);
    list[10] = static_cast<uint8_t>(block_length >> 8);
    list[11] = static_cast<uint8_t>(block_length);
    return list;
}

Sense parse_sense(std::span<const uint8_t> data) {
    if (data.empty()) return {};
    // Bit 7 is a validity flag beside the response code, so F0h counts as 70h.
    const uint8_t code = data[0] & 0x7F;
    if (code == 0x70 || code == 0x71) {
        if (data.size() < 3) return {};
        Sense sense;
        sense.key = data[2] & 0x0F;
        // Byte 7 says how much follows it: a short answer holds the key only.
        const size_t valid = data.size() < 8 ? data.size() : std::min(data.size(), size_t{8} + data[7]);
        // With 10 in byte 7, up to 18 bytes are valid and both codes can be read; with 4, no more
        // than 12 are, and both stay 0.
        if (valid > 12) sense.asc = data[12];
        if (valid > 13) sense.ascq = data[13];
        return sense;
    }
    if (code == 0x72 || code == 0x73) {
        if (data.size() < 4) return {};
        return Sense{static_cast<uint8_t>(data[1] & 0x0F), data[2], data[3]};
    }
    return {};
}

std::optional<FormatCapacities> parse_format_capacities(std::span<const uint8_t> data) {
    constexpr size_t HEADER = 4;
    constexpr size_t DESCRIPTOR = 8;
    if (data.size() < HEADER + DESCRIPTOR) return std::nullopt;
    const size_t list_length = data[3];
    if (list_length < DESCRIPTOR) return std::nullopt;
    const uint8_t code = data[8] & 0x03;
    // Zero has no MediumState value, so it must not reach the cast below.
    if (code == 0) return std::nullopt;

    FormatCapacities capacities;
    capacities.state = static_cast<MediumState>(code);
    capacities.current = {be32(data, 4), be24(data, 9)};
    // What the list length promises and the answer holds, whichever is less.
    const size_t end = std::min(HEADER + list_length, data.size());
    // The first descriptor is the current capacity; the formattable ones follow it. A list length
    // of 16 ends at byte 20, giving one entry at 12; a partial last descriptor is dropped.
    for (size_t at = HEADER + DESCRIPTOR; at + DESCRIPTOR <= end; at += DESCRIPTOR)
        capacities.formattable.push_back({be32(data, at), be24(data, at + 5)});
    return capacities;
}

std::optional<Capacity> parse_read_capacity(std::span<const uint8_t> data) {
    if (data.size() < 8) return std::nullopt;
    const uint32_t last = be32(data, 0);
    // FFFFFFFFh sends the caller to READ CAPACITY(16); no diskette is that big.
    if (last == 0xFFFFFFFF) return std::nullopt;
    // The device reports the last address, so 2879 means 2880 blocks; the check above keeps the
    // sum from wrapping to 0.
    return Capacity{last + 1, be32(data, 4)};
}

Identity parse_inquiry(std::span<const uint8_t> data) {
    return Identity{trimmed(data, 8, 16), trimmed(data, 16, 32)};
}

// An answer too short to hold byte 3 counts as not protected.
bool mode_sense_write_protected(std::span<const uint8_t> data) { return data.size() > 3 && (data[3] & 0x80); }

// Bytes 2 to 5 hold the address in both the 10- and 12-byte transfers. The opcode isn't looked at,
// so other commands give whatever those bytes contain.
uint32_t cdb_lba(std::span<const uint8_t> cdb) { return cdb.size() < 6 ? 0 : be32(cdb, 2); }

// A result of 0 can also mean a truncated block or an opcode that isn't a listed transfer.
uint32_t cdb_blocks(std::span<const uint8_t> cdb) {
    if (cdb.empty()) return 0;
    switch (cdb[0]) {
    case OP_READ_10:
    case OP_WRITE_10:
        return cdb.size() < 9 ? 0 : uint32_t{cdb[7]} << 8 | cdb[8];
    case OP_READ_12:
    case OP_WRITE_12:
        return cdb.size() < 10 ? 0 : be32(cdb, 6);
    default:
        return 0;
    }
}

}  // namespace platform::device
