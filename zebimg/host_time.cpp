/*
 * Gives the local date and time, of now or of SOURCE_DATE_EPOCH, held within the DOS years.
 */
#include "zebimg/host_time.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace zebimg {

platform::DateTime host_local_time() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // A value that is negative or has trailing text is ignored, and the clock counts.
        if (end && *end == '\0' && seconds >= 0) now = static_cast<std::time_t>(seconds);
    }
    std::tm local{};
    if (!localtime_r(&now, &local)) return {};
    platform::DateTime t;
    // DOS dates run from 1980 to 2107.
    t.year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // A year outside takes the nearest end: 1975 gives 1980-01-01 and 2110 gives 2107-12-31, at
    // midnight.
    if (t.year != local.tm_year + 1900) return {t.year, t.year == 1980 ? 1 : 12, t.year == 1980 ? 1 : 31, 0, 0, 0};
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = std::min(local.tm_sec, 59);
    return t;
}

}  // namespace zebimg
