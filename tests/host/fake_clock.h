#pragma once
#include "platform/clock.h"

// A clock the test moves by hand; sleeping moves it.
class FakeClock : public platform::Clock {
public:
    uint64_t now_ms() override { return now; }
    void sleep_ms(unsigned ms) override { now += ms; }
    platform::DateTime local_time() override { return {}; }
    uint64_t now = 1000;
};
