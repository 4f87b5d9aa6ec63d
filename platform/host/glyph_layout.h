#pragma once
// Where the glyphs of a row of shadow-buffer cells land on the terminal's
// grid: CP932 pairs as one character at the lead cell, one-column
// double-byte characters padded to two cells, halves of cut pairs blank.
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::host {

enum GlyphKind : uint8_t { NARROW, WIDE_LEAD, WIDE_TAIL, UNKNOWN };
// How a cell's byte was taken at the last layout.
enum CellRole : uint8_t { SINGLE, LEAD, TRAIL, ORPHAN };

struct Glyph {
    char32_t ch = 0;
    uint8_t attr = 0;
    uint8_t kind = 0;
    bool operator==(const Glyph&) const = default;
};

// Terminal columns of a character (wcwidth under a UTF-8 character type).
[[nodiscard]] int glyph_columns(char32_t ch);
// Terminal columns of a UTF-8 text.
[[nodiscard]] int text_columns(std::string_view text);

// Lays out one row. cells holds (byte, attribute) per cell; roles carries
// each cell's role from the last layout to this one; touched marks the
// cells written since. starts_with_trail: the row before ended in a lead
// byte. Fills row (one glyph per cell) and returns whether this row ends
// in a lead byte.
[[nodiscard]] bool layout_row(std::span<const uint8_t> cells, std::span<uint8_t> roles,
                              std::span<const uint8_t> touched, bool starts_with_trail, std::span<Glyph> row);

}  // namespace platform::host
