#pragma once
// SCP flux images, as flux capture hardware writes them. All fields
// little-endian except the flux words.
//
// Header, 16 bytes, then the track table:
//   00h 3  "SCP"
//   03h 1  version (high nibble major, low nibble minor)
//   04h 1  disk type
//   05h 1  revolutions per track
//   06h 1  first track, 07h 1 last track (track = cylinder x 2 + head)
//   08h 1  flags: bit 0 index-aligned, bit 1 96 tpi, bit 2 360 rpm, bit 3
//          normalised flux, bit 4 writable, bit 5 footer, bit 6 extended
//          (the track table starts at 80h instead of 10h)
//   09h 1  flux word width in bits, 0 meaning 16
//   0Ah 1  heads: 0 both, 1 head 0 only, 2 head 1 only
//   0Bh 1  resolution: a flux tick is 25 ns x (value + 1)
//   0Ch 4  32-bit sum of every byte from 10h to the end (0: not computed)
//   10h 168 x 4  offset of each track's header from the file start, 0: none
// Track header: "TRK", the track number, then per revolution 12 bytes:
//   index time (25 ns units), flux word count, offset of the revolution's
//   flux words from the track header. Flux words are 16-bit big-endian
//   tick counts between transitions; a word 0 adds 65536 ticks to the next.
//
// Each revolution's flux is decoded as MFM, the revolutions merged; the
// track's data rate follows from the cells a revolution holds, so media
// captured at another speed than they turn at still read. The file is
// read only: the diskette model keeps sectors, not flux.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

inline constexpr size_t SCP_REVOLUTIONS = 0x05;
inline constexpr size_t SCP_FIRST_TRACK = 0x06;
inline constexpr size_t SCP_LAST_TRACK = 0x07;
inline constexpr size_t SCP_FLAGS = 0x08;
inline constexpr size_t SCP_FLUX_WIDTH = 0x09;
inline constexpr size_t SCP_HEADS = 0x0A;
inline constexpr size_t SCP_RESOLUTION = 0x0B;
inline constexpr size_t SCP_CHECKSUM = 0x0C;
inline constexpr size_t SCP_TABLE = 0x10;
inline constexpr size_t SCP_TABLE_EXTENDED = 0x80;
inline constexpr uint8_t SCP_FLAG_EXTENDED = 0x40;
inline constexpr size_t SCP_TRACKS = 168;
inline constexpr size_t SCP_TRACK_HEADER = 4;
inline constexpr size_t SCP_REVOLUTION_ENTRY = 12;

// "SCP", 1 to 32 revolutions and a track table inside the file.
[[nodiscard]] bool has_scp_signature(std::span<const uint8_t> bytes);

[[nodiscard]] Loaded<Diskette> load_scp(std::span<const uint8_t> bytes, const std::string& name);

// What the file holds that the diskette model does not keep.
struct ScpFacts {
    int version = 0;
    int revolutions = 0;
    int resolution_ns = 25;
    int tracks = 0;           // track headers in the table
    double revolution_ms = 0;  // mean index time of the tracks' revolutions
    bool checksum_good = true;  // or not computed
};
[[nodiscard]] Loaded<ScpFacts> scp_facts(std::span<const uint8_t> bytes);

// A capture: per track index (cylinder x 2 + head) its revolutions' flux
// intervals in 25 ns ticks; an empty track is left out of the table. What
// tests and benchmarks read back; the system never writes flux files.
struct FluxTrack {
    int index = 0;
    std::vector<std::vector<uint32_t>> revolutions;
};
[[nodiscard]] std::vector<uint8_t> make_scp(std::span<const FluxTrack> tracks, int revolutions);

}  // namespace platform::floppy
