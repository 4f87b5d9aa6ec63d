/*
 * Turns bytes from the terminal into key words for a caller that polls, and lets that polling wait
 * without spinning. read_input feeds the decoder, take_decoded_keys moves finished keys into the
 * queue or hands host keys to their hook, and peek_key shows the front of the queue, which
 * read_key_word removes. read_host_key takes keys straight from the same decoder, so a dialog run
 * from the hook gets its input while the queue stays untouched.
 */
#include "platform/host/host_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::host {

bool is_host_key(uint16_t key) {
    return key == KEY_WORD_F12 || key == KEY_WORD_CTRL_RIGHT_BRACKET || key == KEY_WORD_F1;
}

HostKeyboard::HostKeyboard(int input_fd, int wake_fd, platform::Clock& clock)
    : input_fd_(input_fd), wake_fd_(wake_fd), clock_(clock) {}

void HostKeyboard::read_input(int timeout_ms) {
    if (input_closed_) {
        // No more input will come: keep waits idle instead of spinning.
        if (timeout_ms > 0) clock_.sleep_ms(static_cast<unsigned>(timeout_ms));
        return;
    }
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int count = wake_fd_ >= 0 ? 2 : 1;
    int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready <= 0) return;  // time-out, or a signal (resize) cut the wait short
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // The hook empties the descriptor (and ends the program, or takes the
        // terminal back after a stop); without a hook stop watching it, so
        // waits do not spin on a descriptor that stays readable.
        if (hooks_.woken) hooks_.woken();
        else wake_fd_ = -1;
    }
    // A hang-up or an error also leads to the read, whose result then marks the input closed;
    // otherwise poll would return at once every time.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[256];
        ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)), clock_.now_ms());
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            input_closed_ = true;
        }
    }
}

// A deadline 4 ms ahead gives 4, one 50 ms ahead gives 10, so the decoder is asked again in time.
int HostKeyboard::wait_time_ms() const {
    auto deadline = decoder_.deadline();
    if (!deadline) return IDLE_WAIT_MS;
    uint64_t now = clock_.now_ms();
    // Tested before the subtraction, which is unsigned and would wrap for a deadline already past.
    if (*deadline <= now) return 0;
    return static_cast<int>(std::min<uint64_t>(*deadline - now, IDLE_WAIT_MS));
}

void HostKeyboard::take_decoded_keys() {
    while (auto key = decoder_.next_key(clock_.now_ms())) {
        if (!keys_seen()) continue;
        if (is_host_key(*key) && hooks_.host_key && !in_host_key_) {
            in_host_key_ = true;
            hooks_.host_key(*key);
            in_host_key_ = false;
            continue;
        }
        queue_.push_back(*key);
    }
}

std::optional<uint16_t> HostKeyboard::peek_key() {
    read_input(0);
    take_decoded_keys();
    if (queue_.empty()) {
        // The first empty check after work neither sleeps nor counts as waiting, so the idle time
        // starts afresh with the next one.
        if (active_) {
            active_ = false;
            waiting_ = false;
            if (hooks_.while_busy) hooks_.while_busy();
            return std::nullopt;
        }
        if (!waiting_) {
            waiting_ = true;
            idle_reported_ = false;
            waiting_since_ms_ = clock_.now_ms();
        }
        if (hooks_.before_wait) hooks_.before_wait();
        if (!idle_reported_ && clock_.now_ms() - waiting_since_ms_ >= IDLE_REPORT_MS) {
            idle_reported_ = true;
            if (hooks_.idle) hooks_.idle();
        }
        read_input(wait_time_ms());
        take_decoded_keys();
    }
    if (queue_.empty()) return std::nullopt;
    waiting_ = false;
    if (hooks_.key_ready) hooks_.key_ready();
    return queue_.front();
}

uint16_t HostKeyboard::read_key_word() {
    for (;;) {
        if (auto key = peek_key()) {
            queue_.pop_front();
            return *key;
        }
    }
}

uint16_t HostKeyboard::read_host_key() {
    for (;;) {
        read_input(0);
        // Asked before waiting, since one read may have brought several keys. A key that comes
        // while keys_seen is false is taken and dropped.
        if (auto key = decoder_.next_key(clock_.now_ms()); key && keys_seen()) return *key;
        if (hooks_.before_wait) hooks_.before_wait();
        read_input(wait_time_ms());
        if (auto key = decoder_.next_key(clock_.now_ms()); key && keys_seen()) return *key;
    }
}

}  // namespace platform::host
