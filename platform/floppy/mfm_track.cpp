/*
 * Computes field CRCs from a table built at compile time, and converts between data rates, speeds
 * and track lengths.
 */
#include "platform/floppy/mfm_track.h"

#include <array>

namespace platform::floppy {

namespace {

constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        // Entry i is what i in the register's high byte leaves after eight shifts; entry 1 is
        // 1021h.
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CRC_TABLE = make_crc_table();

}  // namespace

uint16_t mfm_crc(std::span<const uint8_t> bytes, uint16_t crc) {
    for (uint8_t byte : bytes)
        crc = static_cast<uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

int kbps_of(DataRate rate) {
    switch (rate) {
    case DataRate::KBPS_300: return 300;
    case DataRate::KBPS_250: return 250;
    case DataRate::KBPS_500: break;
    }
    return 500;
}

DataRate rate_of_kbps(int kbps) {
    // The limits lie midway between the rates, so a number goes to the nearest one, and up on a
    // tie.
    if (kbps >= 400) return DataRate::KBPS_500;
    return kbps >= 275 ? DataRate::KBPS_300 : DataRate::KBPS_250;
}

int rpm_of(const Track& track) {
    if (track.rate == DataRate::KBPS_300 || needs_360_rpm(track)) return 360;
    return 300;
}

size_t cells_per_revolution(int kbps, int rpm) {
    // Multiplying before dividing leaves one truncation, at the end: 500 kbit/s at 360 rpm gives
    // 166666. The rpm must not be 0.
    return static_cast<size_t>(kbps) * 1000 * 2 * 60 / static_cast<size_t>(rpm);
}

}  // namespace platform::floppy
