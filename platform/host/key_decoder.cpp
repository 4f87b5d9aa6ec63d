#include "platform/host/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/cp932.h"

namespace platform::host {

namespace {

constexpr uint8_t ESC = 0x1B;
// Input held back for an unfinished sequence never grows past this.
constexpr size_t MAX_HELD = 4096;

// Scan codes of the US keyboard for printable ASCII 20h-7Eh.
constexpr std::array<uint8_t, 95> ASCII_SCAN = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// An extended key with the scan codes it has plain, with Shift, Ctrl, Alt.
enum ExtendedKey {
    UP, DOWN, RIGHT, LEFT, HOME, END, PAGE_UP, PAGE_DOWN, INSERT, DELETE,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, EXTENDED_COUNT
};
struct Scans {
    uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<Scans, EXTENDED_COUNT> EXTENDED_SCANS = {{
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
}};

// xterm modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
uint16_t extended_word(ExtendedKey key, int modifier) {
    const Scans& s = EXTENDED_SCANS[key];
    int bits = modifier > 1 ? modifier - 1 : 0;
    uint8_t scan = (bits & 4) ? s.ctrl : (bits & 2) ? s.alt : (bits & 1) ? s.shift : s.plain;
    return static_cast<uint16_t>(scan << 8);
}

// The key of a final byte in CSI or SS3 form (A-D, H, F, P-S), if any.
std::optional<ExtendedKey> key_of_final(uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return std::nullopt;
    }
}

// The key of "ESC [ n ~" (vt220, xterm, rxvt, linux console).
std::optional<ExtendedKey> key_of_tilde(int n) {
    switch (n) {
    case 1: case 7: return HOME;
    case 2: return INSERT;
    case 3: return DELETE;
    case 4: case 8: return END;
    case 5: return PAGE_UP;
    case 6: return PAGE_DOWN;
    case 11: return F1;
    case 12: return F2;
    case 13: return F3;
    case 14: return F4;
    case 15: return F5;
    case 17: return F6;
    case 18: return F7;
    case 19: return F8;
    case 20: return F9;
    case 21: return F10;
    case 23: return F11;
    case 24: return F12;
    default: return std::nullopt;
    }
}

// Up to two numeric parameters of "n;m".
struct Parameters {
    int first = 0;
    int second = 0;
};
Parameters parse_parameters(std::string_view text) {
    Parameters p;
    int* target = &p.first;
    for (char c : text) {
        if (c == ';') {
            if (target == &p.second) break;
            target = &p.second;
        } else if (c >= '0' && c <= '9') {
            *target = std::min(*target * 10 + (c - '0'), 10000);
        }
    }
    return p;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, uint64_t now_ms) {
    if (bytes.empty()) return;
    input_.append(bytes);
    last_feed_ms_ = now_ms;
}

std::optional<uint64_t> KeyDecoder::deadline() const {
    if (input_.empty()) return std::nullopt;
    return last_feed_ms_ + ESC_WAIT_MS;
}

std::optional<uint16_t> KeyDecoder::next_key(uint64_t now_ms) {
    if (keys_.empty()) decode(now_ms);
    if (keys_.empty()) return std::nullopt;
    uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::decode(uint64_t now_ms) {
    bool timed_out = now_ms >= last_feed_ms_ + ESC_WAIT_MS;
    while (!input_.empty()) {
        uint8_t b = static_cast<uint8_t>(input_[0]);
        if (b == ESC) {
            if (!decode_escape(timed_out)) return;
        } else if (b >= 0x80) {
            if (!decode_utf8(timed_out)) return;
        } else {
            input_.erase(0, 1);
            decode_control_or_ascii(b);
        }
    }
}

void KeyDecoder::decode_control_or_ascii(uint8_t b) {
    switch (b) {
    case 0x00: keys_.push_back(0x0300); return;  // Ctrl-@
    case 0x08: case 0x7F: keys_.push_back(0x0E08); return;  // Backspace
    case 0x09: keys_.push_back(0x0F09); return;
    case 0x0A: keys_.push_back(0x1C0A); return;  // Ctrl-Enter / Ctrl-J
    case 0x0D: keys_.push_back(0x1C0D); return;
    case 0x1C: keys_.push_back(0x2B1C); return;
    case 0x1D: keys_.push_back(0x1B1D); return;
    case 0x1E: keys_.push_back(0x071E); return;
    case 0x1F: keys_.push_back(0x0C1F); return;
    default: break;
    }
    if (b < 0x20) {  // Ctrl-letter: the letter's scan code
        keys_.push_back(static_cast<uint16_t>(ASCII_SCAN['a' + b - 1 - 0x20] << 8 | b));
        return;
    }
    keys_.push_back(static_cast<uint16_t>(ASCII_SCAN[b - 0x20] << 8 | b));
}

bool KeyDecoder::decode_escape(bool timed_out) {
    if (input_.size() == 1) {
        if (!timed_out) return false;
        input_.clear();
        keys_.push_back(0x011B);
        return true;
    }
    uint8_t second = static_cast<uint8_t>(input_[1]);
    if (second != '[' && second != 'O') {
        uint8_t lower = (second >= 'A' && second <= 'Z') ? second + 0x20 : second;
        if ((lower >= 'a' && lower <= 'z')) {
            // Alt with a letter, as the terminal's meta key sends it.
            keys_.push_back(static_cast<uint16_t>(ASCII_SCAN[lower - 0x20] << 8));
            input_.erase(0, 2);
        } else {
            keys_.push_back(0x011B);
            input_.erase(0, 1);
        }
        return true;
    }
    // CSI "ESC [ params final" or SS3 "ESC O params final"; the linux
    // console sends F1-F5 as "ESC [ [ A".."ESC [ [ E".
    size_t start = 2;
    bool linux_function = second == '[' && input_.size() > 2 && input_[2] == '[';
    if (linux_function) start = 3;
    size_t i = start;
    while (i < input_.size()) {
        uint8_t c = static_cast<uint8_t>(input_[i]);
        if (linux_function) break;
        if (c >= 0x40 && c <= 0x7E) break;                  // final byte
        if (!(c >= 0x20 && c <= 0x3F)) {                    // not a sequence byte: drop what came
            input_.erase(0, i);
            return true;
        }
        ++i;
    }
    if (i >= input_.size()) {
        if (!timed_out && input_.size() < MAX_HELD) return false;
        input_.clear();  // a sequence that never ended
        return true;
    }
    uint8_t final_byte = static_cast<uint8_t>(input_[i]);
    std::string_view params(input_.data() + start, i - start);
    Parameters p = parse_parameters(params);
    std::optional<uint16_t> key;
    if (linux_function) {
        if (final_byte >= 'A' && final_byte <= 'E') key = extended_word(ExtendedKey(F1 + (final_byte - 'A')), 1);
    } else if (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@') {
        // rxvt marks Ctrl with '^', Shift with '$', both with '@'.
        int modifier = final_byte == '^' ? 5 : final_byte == '$' ? 2 : final_byte == '@' ? 6 : p.second;
        if (auto k = key_of_tilde(p.first)) key = extended_word(*k, modifier);
    } else if (final_byte == 'Z' && second == '[') {
        key = 0x0F00;  // Shift-Tab
    } else if (final_byte == 'M' && second == 'O') {
        key = 0x1C0D;  // keypad Enter
    } else if (auto k = key_of_final(final_byte)) {
        // "ESC [ 1 ; 5 H" and "ESC O 5 H" both carry the modifier last.
        key = extended_word(*k, p.second != 0 ? p.second : p.first);
    }
    input_.erase(0, i + 1);
    if (key) keys_.push_back(*key);
    return true;
}

bool KeyDecoder::decode_utf8(bool timed_out) {
    Utf8Char c = platform::decode_utf8(input_);
    if (c.length == 0) {
        if (!timed_out) return false;
        input_.clear();
        return true;
    }
    std::string character = input_.substr(0, c.length);
    input_.erase(0, c.length);
    if (c.value == REPLACEMENT_CHARACTER && c.length == 1) return true;
    std::optional<std::string> bytes = utf8_to_cp932(character);
    if (!bytes) return true;
    for (char byte : *bytes) {
        uint8_t value = static_cast<uint8_t>(byte);
        if (value < 0x20 || value == 0x7F) continue;
        keys_.push_back(value);  // scan code 0: a character from the input method
    }
    return true;
}

}  // namespace platform::host
