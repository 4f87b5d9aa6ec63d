/*
 * Plays a tone as a clock wait of its length, ringing the bell only when a new beep starts.
 */
#include "platform/host/host_speaker.h"

namespace platform::host {

HostSpeaker::HostSpeaker(platform::Clock& clock, std::function<void()> bell)
    : clock_(clock), bell_(std::move(bell)) {}

void HostSpeaker::tone(int frequency_hz, int duration_ms) {
    (void)frequency_hz;
    uint64_t now = clock_.now_ms();
    // The gap runs from the end of the last tone, not its start.
    if (bell_ && (!sounded_ || now >= last_end_ms_ + BEEP_GAP_MS)) bell_();
    sounded_ = true;
    unsigned duration = duration_ms > 0 ? static_cast<unsigned>(duration_ms) : 0;
    clock_.sleep_ms(duration);
    last_end_ms_ = clock_.now_ms();
}

}  // namespace platform::host
