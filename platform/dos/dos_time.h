#pragma once
// DOS packed time and date (directory entries, find results).
#include <cstdint>

#include "platform/clock.h"

namespace platform::dos {

struct PackedTime {
    uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
    uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Dates outside 1980..2107 are held at the nearest end of that range.
PackedTime pack_time(const DateTime& when);
// The host's local time of a file time (seconds since 1970, UTC).
DateTime local_date_time(int64_t unix_seconds);

}  // namespace platform::dos
