#pragma once
// PC speaker: a square-wave tone of a frequency for a duration (the call
// lasts that long, through the machine's clock); silent afterwards.
namespace platform {

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(int frequency_hz, int duration_ms) = 0;
};

}  // namespace platform
