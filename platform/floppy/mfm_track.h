#pragma once
// Facts of the standard MFM track shared by the encoder and the decoder:
// the marks, the field CRC and the track's length in cells. A track's cells
// are one byte each (0 or 1), clock and data cells alternating, clock first.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/floppy/diskette.h"

namespace platform::floppy {

using Cells = std::vector<uint8_t>;

// A1 with the clock between its data bits 4 and 5 missing, and C2 with the
// one between bits 3 and 4 missing: no data byte encodes to these.
inline constexpr uint16_t MFM_SYNC_A1 = 0x4489;
inline constexpr uint16_t MFM_SYNC_C2 = 0x5224;

inline constexpr uint8_t MARK_INDEX = 0xFC;
inline constexpr uint8_t MARK_ID = 0xFE;
inline constexpr uint8_t MARK_DATA = 0xFB;
inline constexpr uint8_t MARK_DELETED = 0xF8;

// CRC-CCITT (x^16 + x^12 + x^5 + 1), preset FFFFh, most significant bit
// first; a field's CRC runs over its three A1 sync bytes, its mark and its
// bytes.
[[nodiscard]] uint16_t mfm_crc(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);
// The CRC after the three A1 sync bytes.
inline constexpr uint16_t CRC_AFTER_SYNC = 0xCDB4;

// Rates in kbit/s of data bits; a cell is half a data bit.
[[nodiscard]] int kbps_of(DataRate rate);
[[nodiscard]] DataRate rate_of_kbps(int kbps);

// The speed the track turns at: 360 rpm for the 1.2 MB family (and the
// 300 kbit/s rate of double-density media in a 360-rpm drive), else 300.
[[nodiscard]] int rpm_of(const Track& track);

// bit rate x 2 x 60 / rpm.
[[nodiscard]] size_t cells_per_revolution(int kbps, int rpm);

}  // namespace platform::floppy
