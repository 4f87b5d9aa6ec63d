#pragma once
// Real time for the system on the host. Sleeps show the screen first and
// tell the host when it is woken (an ending signal, or a continue after a
// stop), which may end them by throwing.
#include <chrono>
#include <functional>

#include "platform/clock.h"

namespace platform::host {

class HostClock : public platform::Clock {
public:
    explicit HostClock(int wake_fd = -1);

    // before_sleep: flush the screen; woken: the wake descriptor is readable
    // (the hook empties it).
    void set_hooks(std::function<void()> before_sleep, std::function<void()> woken);

    uint64_t now_ms() override;
    void sleep_ms(unsigned ms) override;
    platform::DateTime local_time() override;

private:
    int wake_fd_;
    std::chrono::steady_clock::time_point start_;
    std::function<void()> before_sleep_;
    std::function<void()> woken_;
};

}  // namespace platform::host
