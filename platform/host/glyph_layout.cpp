#include "platform/host/glyph_layout.h"

#include <algorithm>
#include <cwchar>

#include "platform/cp932.h"

namespace platform::host {

int glyph_columns(char32_t ch) { return ::wcwidth(static_cast<wchar_t>(ch)); }

int text_columns(std::string_view text) {
    int columns = 0;
    while (!text.empty()) {
        Utf8Char c = decode_utf8(text);
        if (c.length == 0) break;
        text.remove_prefix(c.length);
        columns += std::max(glyph_columns(c.value), 0);
    }
    return columns;
}

// A lead byte with its trail is one character at the lead cell; a lead byte
// without a trail (also one at the right edge, whose trail would open the
// next row) is blank. The trail of a pair whose lead was overwritten is
// blank too, until that cell is written itself: it never pairs with what
// follows, so a pop-up's edge cutting a character does not garble the rest
// of the row.
bool layout_row(std::span<const uint8_t> cells, std::span<uint8_t> roles, std::span<const uint8_t> touched,
                bool starts_with_trail, std::span<Glyph> row) {
    const int columns = static_cast<int>(row.size());
    auto byte = [&](int x) { return cells[static_cast<size_t>(x) * 2]; };
    auto attr = [&](int x) { return cells[static_cast<size_t>(x) * 2 + 1]; };
    auto blank = [&](int x, uint8_t new_role) {
        row[static_cast<size_t>(x)] = Glyph{U' ', attr(x), NARROW};
        roles[static_cast<size_t>(x)] = new_role;
    };
    bool ends_with_lead = false;
    int x = 0;
    if (starts_with_trail && columns > 0 && is_cp932_trail(byte(0))) {
        blank(0, ORPHAN);
        x = 1;
    }
    while (x < columns) {
        const size_t at = static_cast<size_t>(x);
        uint8_t b = byte(x);
        if ((roles[at] == TRAIL || roles[at] == ORPHAN) && !touched[at]) {
            blank(x, ORPHAN);  // its lead is gone
            ++x;
            continue;
        }
        if (!is_cp932_lead(b)) {
            char32_t ch = cell_glyph(b);
            row[at] = Glyph{glyph_columns(ch) == 1 ? ch : U'?', attr(x), NARROW};
            roles[at] = SINGLE;
            ++x;
            continue;
        }
        if (x + 1 >= columns) {
            blank(x, SINGLE);
            ends_with_lead = true;
            ++x;
            continue;
        }
        if (!is_cp932_trail(byte(x + 1))) {
            blank(x, SINGLE);
            ++x;
            continue;
        }
        char32_t ch = cp932_pair_to_unicode(b, byte(x + 1)).value_or(REPLACEMENT_CHARACTER);
        int width = glyph_columns(ch);
        if (width == 2) {
            row[at] = Glyph{ch, attr(x), WIDE_LEAD};
            row[at + 1] = Glyph{0, attr(x), WIDE_TAIL};
        } else {
            // One column wide (the box pieces, Greek, ...): glyph and space.
            row[at] = Glyph{width == 1 ? ch : REPLACEMENT_CHARACTER, attr(x), NARROW};
            row[at + 1] = Glyph{U' ', attr(x + 1), NARROW};
        }
        roles[at] = LEAD;
        roles[at + 1] = TRAIL;
        x += 2;
    }
    return ends_with_lead;
}

}  // namespace platform::host
