/*
 * Converts text between code page 932 and UTF-8 one character at a time, using two tables from the
 * included file: one indexed by lead and trail byte, the other searched by Unicode value. UTF-8 is
 * read by decode_utf8 and written by append_utf8. Towards UTF-8 a bad byte is replaced and the
 * text goes on; towards CP932 the first bad character ends the conversion without a result.
 */
#include "platform/cp932.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// A row of UNICODE_TO_CP932, declared before the include that needs it. Rows must rise by unicode
// for the binary search; a code above FFh holds a lead and a trail byte.
struct Cp932Pair {
    uint16_t unicode;
    uint16_t code;
};

#include "platform/cp932_table.inc"

constexpr int TRAILS_PER_LEAD = 188;

// Closes the gap between the lead ranges: 9Fh gives 30 and E0h gives 31. Neither index function
// checks its byte, so callers must do so first.
int lead_index(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }
int trail_index(uint8_t trail) { return trail <= 0x7E ? trail - 0x40 : trail - 0x80 + 63; }

// Code page 437 glyphs of 00h-1Fh, with the DOS/V line-drawing and arrow
// glyphs where DOS/V replaces them; 00h shows blank.
constexpr char32_t CONTROL_GLYPHS[32] = {
    U' ',     U'\u250C', U'\u2510', U'\u2514', U'\u2518', U'\u2502', U'\u2500', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u253C', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u2534', U'\u252C', U'\u2524',
    U'\u2191', U'\u251C', U'\u2192', U'\u21B5', U'\u2191', U'\u2194', U'\u25B2', U'\u25BC',
};

}  // namespace

std::optional<char32_t> cp932_single_to_unicode(uint8_t byte) {
    if (byte < 0x80) return byte;
    // Both codes list these katakana in the same order, so an offset is enough: B1h gives FF61h +
    // 10h = U+FF71.
    if (byte >= 0xA1 && byte <= 0xDF) return char32_t{0xFF61} + (byte - 0xA1);
    return std::nullopt;
}

std::optional<char32_t> cp932_pair_to_unicode(uint8_t lead, uint8_t trail) {
    if (!is_cp932_lead(lead) || !is_cp932_trail(trail)) return std::nullopt;
    // For 82h A0h the row is 1 and the column 95, so the index is 188 + 95 = 283. An entry of 0
    // marks a pair without a character.
    uint16_t value = CP932_TO_UNICODE[lead_index(lead) * TRAILS_PER_LEAD + trail_index(trail)];
    if (value == 0) return std::nullopt;
    return value;
}

char32_t cell_glyph(uint8_t byte) {
    if (byte < 0x20) return CONTROL_GLYPHS[byte];
    if (byte == 0x7F) return U'\u2302';
    return cp932_single_to_unicode(byte).value_or(REPLACEMENT_CHARACTER);
}

std::string cp932_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (is_cp932_lead(b)) {
            // A valid trail is consumed even if the pair has no character, giving one U+FFFD for
            // both bytes. Otherwise only the lead is used up: 81h 20h gives U+FFFD and a space.
            if (i + 1 < text.size() && is_cp932_trail(static_cast<uint8_t>(text[i + 1]))) {
                append_utf8(out, cp932_pair_to_unicode(b, static_cast<uint8_t>(text[i + 1]))
                                     .value_or(REPLACEMENT_CHARACTER));
                ++i;
            } else {
                append_utf8(out, REPLACEMENT_CHARACTER);
            }
            continue;
        }
        append_utf8(out, cp932_single_to_unicode(b).value_or(REPLACEMENT_CHARACTER));
    }
    return out;
}

std::string cp932_cells_to_utf8(std::string_view cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(cells[i]);
        if (is_cp932_lead(b)) {
            if (i + 1 < cells.size() && is_cp932_trail(static_cast<uint8_t>(cells[i + 1]))) {
                append_utf8(out, cp932_pair_to_unicode(b, static_cast<uint8_t>(cells[i + 1]))
                                     .value_or(REPLACEMENT_CHARACTER));
                ++i;
            } else {
                out += ' ';
            }
            continue;
        }
        append_utf8(out, cell_glyph(b));
    }
    return out;
}

std::optional<std::string> utf8_to_cp932(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        Utf8Char c = decode_utf8(text);
        // Checked before the prefix is removed, since length 0 would leave text unchanged and the
        // loop would not end. A genuine U+FFFD in the text is refused too.
        if (c.length == 0 || c.value == REPLACEMENT_CHARACTER) return std::nullopt;
        text.remove_prefix(c.length);
        if (c.value < 0x80) {
            out += static_cast<char>(c.value);
            continue;
        }
        auto it = std::lower_bound(std::begin(UNICODE_TO_CP932), std::end(UNICODE_TO_CP932), c.value,
                                   [](const Cp932Pair& p, char32_t v) { return p.unicode < v; });
        // lower_bound may stop at the next higher character, so the match must be confirmed.
        if (it == std::end(UNICODE_TO_CP932) || it->unicode != c.value) return std::nullopt;
        if (it->code > 0xFF) out += static_cast<char>(it->code >> 8);
        out += static_cast<char>(it->code & 0xFF);
    }
    return out;
}

Utf8Char decode_utf8(std::string_view text) {
    constexpr Utf8Char INVALID{1, REPLACEMENT_CHARACTER};
    if (text.empty()) return {};
    uint8_t b0 = static_cast<uint8_t>(text[0]);
    if (b0 < 0x80) return {1, b0};
    size_t extra;
    char32_t value;
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return INVALID;
    }
    // For E3h 81h 82h the value goes from 3 to C1h to 3042h, with length 3. A wrong byte gives
    // length 1, so the caller resumes right after the first byte.
    for (size_t i = 1; i <= extra; ++i) {
        if (i >= text.size()) return {};
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return INVALID;
        value = value << 6 | (b & 0x3F);
    }
    return {extra + 1, value};
}

// The first byte carries the highest bits and each later one six more: U+3042 becomes E3h 81h 82h.
// Expects a value up to U+10FFFF.
void append_utf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | value >> 6);
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | value >> 12);
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | value >> 18);
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace platform
