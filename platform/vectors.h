#pragma once
// The interrupt vectors the system reads and sets: INT 1Eh (the diskette
// parameter table the disk BIOS works with) and INT 24h (the DOS
// critical-error handler).
#include <cstdint>
#include <functional>

namespace platform {

inline constexpr int PARAMETER_TABLE_SIZE = 11;
// The bytes of the table a drive reads: the sector size code, the last
// sector of a track, the gap lengths of transfers and formats, the
// format's fill byte.
inline constexpr int PARAMETER_SIZE_CODE = 3;
inline constexpr int PARAMETER_LAST_SECTOR = 4;
inline constexpr int PARAMETER_GAP = 5;
inline constexpr int PARAMETER_FORMAT_GAP = 7;
inline constexpr int PARAMETER_FILL_BYTE = 8;

// Answer of a critical-error handler to DOS: 0 ignore, 1 retry, 2 abort
// (the system's own handler never answers 2: it unwinds instead), 3 fail.
using CriticalErrorHandler =
    std::function<int(uint8_t code, uint16_t ax, uint16_t bp, uint16_t si)>;

// Where a far pointer to a parameter table would point: 11 bytes.
using ParameterTable = const uint8_t*;

struct InterruptVectors {
    ParameterTable diskette_parameters = nullptr;
    CriticalErrorHandler critical_error;
};

}  // namespace platform
