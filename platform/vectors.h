#pragma once
// The interrupt vectors the system reads and sets: INT 1Eh (the diskette
// parameter table the disk BIOS works with) and INT 24h (the DOS
// critical-error handler).
#include <cstdint>
#include <functional>

namespace platform {

inline constexpr int PARAMETER_TABLE_SIZE = 11;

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
