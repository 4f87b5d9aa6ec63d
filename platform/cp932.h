#pragma once
// Code page 932 (Shift-JIS as DOS/V uses it) to and from UTF-8, with a table
// of our own: the host's locale and iconv play no part at run time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lead bytes 81h-9Fh and E0h-FCh; trail bytes 40h-7Eh and 80h-FCh.
[[nodiscard]] constexpr bool is_cp932_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
[[nodiscard]] constexpr bool is_cp932_trail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The Unicode character of a single byte as text: ASCII (control bytes kept)
// and half-width katakana A1h-DFh; nothing for 80h, A0h and FDh-FFh.
[[nodiscard]] std::optional<char32_t> cp932_single_to_unicode(uint8_t byte);
// The Unicode character of a double-byte character; nothing when the pair
// is not one.
[[nodiscard]] std::optional<char32_t> cp932_pair_to_unicode(uint8_t lead, uint8_t trail);

// The glyph a single-byte cell shows on the DOS/V screen: the line-drawing
// and arrow glyphs of the control bytes, code page 437 for the other control
// bytes, ASCII, half-width katakana; U+FFFD where the byte shows nothing.
[[nodiscard]] char32_t cell_glyph(uint8_t byte);

// Text (names, messages, console output) to UTF-8: control bytes stay as
// they are; a byte or pair that is no character becomes U+FFFD.
[[nodiscard]] std::string cp932_to_utf8(std::string_view text);

// A run of screen cells to UTF-8 as the screen shows it: control bytes as
// their glyphs, a lead byte without its trail as a space.
[[nodiscard]] std::string cp932_cells_to_utf8(std::string_view cells);

// UTF-8 to CP932; nothing when the text is not valid UTF-8 or a character has
// no CP932 form.
[[nodiscard]] std::optional<std::string> utf8_to_cp932(std::string_view text);

// Decodes one UTF-8 character from the front of text. Returns its length and
// value; length 0 when more bytes are needed, and the value U+FFFD with
// length 1 for a byte that cannot start or continue a character.
struct Utf8Char {
    size_t length = 0;
    char32_t value = 0;
};
[[nodiscard]] Utf8Char decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t value);

}  // namespace platform
