#pragma once
// Terminal input bytes to BIOS key words (scan code << 8 | character).
// Bytes and their arrival times come from outside, so the decoder is a pure
// function of what it was fed: an Esc byte is a key of its own only when no
// more of an escape sequence has followed within ESC_WAIT_MS.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host {

inline constexpr uint16_t KEY_WORD_F1 = 0x3B00;
inline constexpr uint16_t KEY_WORD_F12 = 0x8600;
inline constexpr uint16_t KEY_WORD_CTRL_RIGHT_BRACKET = 0x1B1D;  // Ctrl-]

class KeyDecoder {
public:
    static constexpr uint64_t ESC_WAIT_MS = 20;

    // Bytes read from the terminal at now_ms.
    void feed(std::string_view bytes, uint64_t now_ms);
    // The next key word decodable at now_ms, removed; nothing when the input
    // is used up or an escape sequence may still be incomplete.
    [[nodiscard]] std::optional<uint16_t> next_key(uint64_t now_ms);
    // When held-back input (a lone Esc, part of a sequence or of a UTF-8
    // character) is decided if nothing more arrives.
    [[nodiscard]] std::optional<uint64_t> deadline() const;

private:
    void decode(uint64_t now_ms);
    // Each returns false when it needs more input to decide.
    bool decode_escape(bool timed_out);
    bool decode_utf8(bool timed_out);
    void decode_control_or_ascii(uint8_t byte);

    std::string input_;
    uint64_t last_feed_ms_ = 0;
    std::deque<uint16_t> keys_;
};

}  // namespace platform::host
