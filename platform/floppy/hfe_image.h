#pragma once
// HFE bitstream images, as floppy emulators take them: version 1
// ("HXCPICFE", read and written) and version 3 ("HXCHFEV3", read only).
// All fields little-endian.
//
// Header, 512 bytes (the rest FFh):
//   00h 8  signature
//   08h 1  format revision (0)
//   09h 1  tracks (cylinders)
//   0Ah 1  sides
//   0Bh 1  track encoding: 0 ISO MFM, 1 Amiga MFM, 2 ISO FM, 3 emulator FM
//   0Ch 2  bit rate in kbit/s (of data bits: cells come at twice it)
//   0Eh 2  rpm
//   10h 1  interface mode: 0 IBM PC DD, 1 IBM PC HD, ... 
//   11h 1  unused
//   12h 2  track list offset in 512-byte blocks
//   14h 1  write allowed: 00h protected, FFh writable
//   15h 1  single step (FFh) or double step (00h)
//   16h-19h alternative encodings of track 0, sides 0 and 1 (FFh: none)
// Track list, 4 bytes per track: offset of its data in 512-byte blocks,
// its length in bytes (both sides together). A track's data are 512-byte
// blocks, the first 256 bytes of each side 0, the next 256 side 1; each
// byte holds eight cells, the first in bit 0.
//
// Version 3 puts opcodes among the bytes of a side (a byte F0h-F4h: four
// cells in a row set, which no MFM byte holds): F0h NOP (nothing), F1h
// SETINDEX (the index is here), F2h SETBITRATE (the next byte is the new
// rate), F3h SKIPBITS (the next byte n, then a byte whose first n cells are
// left out), F4h RAND (a byte of weak bits, read as no flux).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

inline constexpr size_t HFE_BLOCK = 512;
inline constexpr size_t HFE_SIDE_BLOCK = 256;
inline constexpr size_t HFE_REVISION = 0x08;
inline constexpr size_t HFE_TRACKS = 0x09;
inline constexpr size_t HFE_SIDES = 0x0A;
inline constexpr size_t HFE_ENCODING = 0x0B;
inline constexpr size_t HFE_BIT_RATE = 0x0C;
inline constexpr size_t HFE_RPM = 0x0E;
inline constexpr size_t HFE_INTERFACE = 0x10;
inline constexpr size_t HFE_TRACK_LIST = 0x12;
inline constexpr size_t HFE_WRITE_ALLOWED = 0x14;
inline constexpr size_t HFE_SINGLE_STEP = 0x15;
inline constexpr size_t HFE_ALT_ENCODINGS = 0x16;
inline constexpr uint8_t HFE_ISO_MFM = 0;
inline constexpr uint8_t HFE_IBM_PC_DD = 0;
inline constexpr uint8_t HFE_IBM_PC_HD = 1;
inline constexpr uint8_t HFE_NOP = 0xF0;
inline constexpr uint8_t HFE_SETINDEX = 0xF1;
inline constexpr uint8_t HFE_SETBITRATE = 0xF2;
inline constexpr uint8_t HFE_SKIPBITS = 0xF3;
inline constexpr uint8_t HFE_RAND = 0xF4;

// 1 or 3 for a file whose signature and track list fit it; 0 otherwise.
[[nodiscard]] int hfe_version(std::span<const uint8_t> bytes);

[[nodiscard]] Loaded<Diskette> load_hfe(std::span<const uint8_t> bytes, const std::string& name);

// What the header holds that the diskette model does not keep.
struct HfeFacts {
    int version = 1;
    int tracks = 0;
    int sides = 0;
    int bit_rate_kbps = 0;
    int rpm = 0;
    int encoding = 0;
    int interface_mode = 0;
};
[[nodiscard]] Loaded<HfeFacts> hfe_facts(std::span<const uint8_t> bytes);

// Why the diskette cannot be written as HFE v1 (tracks of different data
// rates, FM sectors, sectors an MFM track cannot hold as they are); empty
// when it can.
[[nodiscard]] std::string hfe_incompatibility(const Diskette& diskette);
// Version 1, every track MFM-encoded in the standard layout at its speed
// (360 rpm for the 1.2 MB family, else 300); refused with the reason of
// hfe_incompatibility.
[[nodiscard]] Loaded<std::vector<uint8_t>> save_hfe(const Diskette& diskette);

}  // namespace platform::floppy
