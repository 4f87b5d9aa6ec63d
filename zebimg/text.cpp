/*
 * Converts CP932 text to UTF-8 in a strict and a lenient way, and quotes UTF-8 for JSON. Both
 * conversions step through the bytes with next_char; exact_utf8 gives up at the first failure,
 * while shown_utf8 writes the byte as hex and goes on.
 */
#include "zebimg/text.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp932.h"

namespace zebimg {

namespace {

// The character at text[i] and the bytes it takes; nothing for a byte (or a
// lead byte with its trail) that is no character.
std::optional<char32_t> next_char(std::string_view text, size_t i, size_t& length) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    length = 1;
    if (platform::is_cp932_lead(b)) {
        // A lead byte that ends the text has no trail to read; length stays 1.
        if (i + 1 >= text.size()) return std::nullopt;
        length = 2;
        return platform::cp932_pair_to_unicode(b, static_cast<uint8_t>(text[i + 1]));
    }
    return platform::cp932_single_to_unicode(b);
}

std::string hex_byte(uint8_t b) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
    return buffer;
}

}  // namespace

std::optional<std::string> exact_utf8(std::string_view cp932) {
    std::string out;
    for (size_t i = 0; i < cp932.size();) {
        size_t length = 0;
        const std::optional<char32_t> c = next_char(cp932, i, length);
        if (!c) return std::nullopt;
        platform::append_utf8(out, *c);
        i += length;
    }
    return out;
}

std::string shown_utf8(std::string_view cp932) {
    std::string out;
    for (size_t i = 0; i < cp932.size();) {
        size_t length = 0;
        const std::optional<char32_t> c = next_char(cp932, i, length);
        // Control bytes would steer the terminal they are shown on.
        if (c && *c >= 0x20 && *c != 0x7F) {
            platform::append_utf8(out, *c);
            i += length;
        } else {
            // Only one byte is consumed even when a pair failed, so the second is tried again by
            // itself: 81h 39h shows as \x81 followed by the digit 9.
            out += hex_byte(static_cast<uint8_t>(cp932[i]));
            ++i;
        }
    }
    return out;
}

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        // Unsigned, since a UTF-8 byte from 80h up could be negative as a char and be taken for a
        // control byte; such bytes pass through unchanged.
        const uint8_t b = static_cast<uint8_t>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", b);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace zebimg
