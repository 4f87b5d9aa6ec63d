#pragma once
// Time: every pause of the system goes through here, so tests never sleep.
#include <cstdint>

namespace platform {

struct DateTime {
    int year = 1980;   // 1980..2107
    int month = 1;     // 1..12
    int day = 1;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_ms() = 0;
    virtual void sleep_ms(unsigned ms) = 0;
    virtual DateTime local_time() = 0;
};

}  // namespace platform
