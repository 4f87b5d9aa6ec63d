/*
 * Breaks a host file time into local calendar fields and packs such fields into the two 16-bit
 * words of a DOS directory entry.
 */
#include "platform/dos/dos_time.h"

#include <ctime>

namespace platform::dos {

PackedTime pack_time(const DateTime& when) {
    DateTime t = when;
    if (t.year < 1980) t = DateTime{1980, 1, 1, 0, 0, 0};
    if (t.year > 2107) t = DateTime{2107, 12, 31, 23, 59, 58};
    PackedTime out;
    // Five bits hold half the seconds, so odd seconds round down: 13:45:31 gives 26624 + 1440 + 15
    // = 28079, read back as 13:45:30.
    out.time = static_cast<uint16_t>(((t.hour & 31) << 11) | ((t.minute & 63) << 5) | ((t.second & 63) / 2));
    out.date = static_cast<uint16_t>(((t.year - 1980) << 9) | ((t.month & 15) << 5) | (t.day & 31));
    return out;
}

DateTime local_date_time(int64_t unix_seconds) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
    std::tm broken{};
    if (const std::tm* local = std::localtime(&seconds)) broken = *local;
    else return DateTime{};
    return DateTime{broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday,
                    broken.tm_hour, broken.tm_min, broken.tm_sec};
}

}  // namespace platform::dos
