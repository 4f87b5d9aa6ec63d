#pragma once
// Devices for a machine no one watches (a command-line tool, a fuzz
// target): a clock that stands still at one time and never pauses, a
// console and a speaker that give nothing out.
#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/speaker.h"

namespace platform {

class StillClock final : public Clock {
public:
    explicit StillClock(DateTime at = {}) : at_(at) {}
    uint64_t now_ms() override { return 0; }
    void sleep_ms(unsigned) override {}
    DateTime local_time() override { return at_; }

private:
    DateTime at_;
};

class SilentConsole final : public Console {
public:
    void put_byte(uint8_t) override {}
};

class SilentSpeaker final : public Speaker {
public:
    void tone(int, int) override {}
};

}  // namespace platform
