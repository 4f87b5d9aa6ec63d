#pragma once
// The keyboard BIOS over the terminal's input: bytes read from a file
// descriptor, decoded into BIOS key words. F12 and Ctrl-] (the drive panel)
// and F1 (the help) belong to the host and never reach the system.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/host/key_decoder.h"
#include "platform/keyboard.h"

namespace platform::host {

struct KeyboardHooks {
    std::function<void()> before_wait;  // the screen is flushed before any wait
    // A key of the host's (is_host_key); its dialog reads keys with read_host_key.
    std::function<void(uint16_t key)> host_key;
    std::function<void()> woken;        // the wake descriptor became readable: empty it and act
    std::function<void()> while_busy;   // a key check between pieces of other work
    std::function<void()> idle;         // the system has waited for a key for a while
    // False while nothing of the screen can be seen: keys typed then are
    // dropped, never taken as answers to what the user cannot see.
    std::function<bool()> keys_seen;
    std::function<void()> key_ready;  // a key waits for the system: its wait is over
};

// F12 and Ctrl-] (for terminals that keep F12) open the drive panel, F1 the
// help; the system has no use for any of them.
[[nodiscard]] bool is_host_key(uint16_t key);

class HostKeyboard : public platform::Keyboard {
public:
    static constexpr int IDLE_WAIT_MS = 10;
    static constexpr unsigned IDLE_REPORT_MS = 300;

    // input_fd: the terminal; wake_fd: readable when the host must act (or -1).
    HostKeyboard(int input_fd, int wake_fd, platform::Clock& clock);

    void set_hooks(KeyboardHooks hooks) { hooks_ = std::move(hooks); }

    std::optional<uint16_t> peek_key() override;
    uint16_t read_key_word() override;
    // For the host's own dialogs: the next key, F12 included, bypassing the
    // system's queue.
    [[nodiscard]] uint16_t read_host_key();
    // The system did other work (a disk call) since its last key check: the
    // next empty check returns at once, so work between checks runs at full
    // speed; only checks in a row, a polling wait, sleep.
    void note_activity() { active_ = true; }

private:
    // Waits up to timeout_ms for input and feeds what arrives to the decoder.
    void read_input(int timeout_ms);
    int wait_time_ms() const;
    void take_decoded_keys();
    bool keys_seen() const { return !hooks_.keys_seen || hooks_.keys_seen(); }

    int input_fd_;
    int wake_fd_;
    platform::Clock& clock_;
    KeyboardHooks hooks_;
    KeyDecoder decoder_;
    std::deque<uint16_t> queue_;
    bool input_closed_ = false;
    bool in_host_key_ = false;
    bool active_ = false;
    bool waiting_ = false;        // empty checks in a row
    bool idle_reported_ = false;
    uint64_t waiting_since_ms_ = 0;
};

}  // namespace platform::host
