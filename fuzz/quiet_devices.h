#pragma once

// A clock that stands still and a console that shows nothing: the DOS
// layer needs both, the fuzz targets watch neither.

#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"

namespace fuzz {

class NoClock : public platform::Clock {
public:
    uint64_t now_ms() override { return 0; }
    void sleep_ms(unsigned) override {}
    platform::DateTime local_time() override { return {}; }
};

class NoConsole : public platform::Console {
public:
    void put_byte(uint8_t) override {}
};

}  // namespace fuzz
