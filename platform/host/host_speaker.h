#pragma once
// The PC speaker on the host: the tone lasts its time through the clock;
// the terminal bell rings once per beep (a run of tones) unless quiet.
#include <functional>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace platform::host {

class HostSpeaker : public platform::Speaker {
public:
    // Tones closer together than this belong to one beep.
    static constexpr uint64_t BEEP_GAP_MS = 100;

    // bell: rings the terminal bell; empty for silence.
    HostSpeaker(platform::Clock& clock, std::function<void()> bell);

    void tone(int frequency_hz, int duration_ms) override;

private:
    platform::Clock& clock_;
    std::function<void()> bell_;
    bool sounded_ = false;
    uint64_t last_end_ms_ = 0;
};

}  // namespace platform::host
