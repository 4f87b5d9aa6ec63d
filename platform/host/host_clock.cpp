/*
 * Gives the system elapsed milliseconds, sleeps and the local date. Elapsed time counts from
 * construction on the steady clock, so setting the host's date cannot shift it. A sleep polls the
 * wake descriptor, so the woken hook runs in the middle of it and may end it by throwing.
 */
#include "platform/host/host_clock.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

namespace platform::host {

HostClock::HostClock(int wake_fd) : wake_fd_(wake_fd), start_(std::chrono::steady_clock::now()) {}

void HostClock::set_hooks(std::function<void()> before_sleep, std::function<void()> woken) {
    before_sleep_ = std::move(before_sleep);
    woken_ = std::move(woken);
}

uint64_t HostClock::now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

void HostClock::sleep_ms(unsigned ms) {
    if (before_sleep_) before_sleep_();
    // The end is fixed once, so a wake does not lengthen the sleep: of 100 ms, a wake after 30
    // leaves a poll of 70.
    uint64_t end = now_ms() + ms;
    for (uint64_t now = now_ms(); now < end; now = now_ms()) {
        pollfd fd{wake_fd_, POLLIN, 0};
        int ready = ::poll(&fd, wake_fd_ >= 0 ? 1 : 0, static_cast<int>(end - now));
        if (ready > 0 && (fd.revents & POLLIN)) {
            // The hook empties the descriptor; without one, never spin on it.
            if (woken_) woken_();
            else wake_fd_ = -1;
        }
    }
}

platform::DateTime HostClock::local_time() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    platform::DateTime t;
    // A DOS date holds the years 1980 to 2107; a leap second (60) becomes 59 below.
    t.year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = std::min(tm.tm_sec, 59);
    return t;
}

}  // namespace platform::host
