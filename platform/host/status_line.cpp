/*
 * Cuts a UTF-8 text to a number of terminal columns and turns it into glyph cells.
 * layout_status_line() takes the text through fit_status_text(), which shortens the leading parts,
 * then decodes it character by character into the row. Widths are counted in columns, not bytes,
 * since a character may take two cells or none.
 */
#include "platform/host/status_line.h"

#include <algorithm>
#include <vector>

#include "platform/cp932.h"

namespace platform::host {

namespace {

// The first characters of a UTF-8 text that fit the columns.
std::string fitting_start(std::string_view text, int columns) {
    // Negative columns give an empty text, since even a width of 0 is larger. Characters without
    // width cost nothing and stay with the one before them.
    std::string out;
    while (!text.empty()) {
        Utf8Char c = decode_utf8(text);
        if (c.length == 0) break;
        const int width = std::max(glyph_columns(c.value), 0);
        if (width > columns) break;
        columns -= width;
        out.append(text.substr(0, c.length));
        text.remove_prefix(c.length);
    }
    return out;
}

}  // namespace

std::string fit_status_text(std::string_view text, int columns) {
    std::string shown(text);
    if (text_columns(shown) <= columns) return shown;
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t bar = shown.find(" | ", from);
        parts.push_back(shown.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 3;
    }
    if (parts.size() < 2) return shown;
    const int shared = static_cast<int>(parts.size()) - 1;
    // Each leading part gets an equal share after the last part and the 3-column separators. With
    // 44 columns and parts of 30, 10 and 8, the share is (44 - 8 - 6) / 2 = 15: the first is cut
    // to 12 plus "...", the second stays as it is.
    const int share = (columns - text_columns(parts.back()) - 3 * shared) / shared;
    std::string line;
    for (int i = 0; i < shared; ++i) {
        const std::string& part = parts[static_cast<size_t>(i)];
        line += (text_columns(part) > share ? fitting_start(part, share - 3) + "..." : part) + " | ";
    }
    return line + parts.back();
}

void layout_status_line(std::string_view text, std::span<Glyph> row) {
    const int columns = static_cast<int>(row.size());
    const std::string shown = fit_status_text(text, columns);
    std::string_view rest = shown;
    int x = 0;
    while (!rest.empty() && x < columns) {
        Utf8Char c = decode_utf8(rest);
        if (c.length == 0) break;
        rest.remove_prefix(c.length);
        const int width = glyph_columns(c.value);
        if (width < 1) continue;
        // A wide character is not split at the right edge; the padding below fills the column it
        // leaves.
        if (x + width > columns) break;
        row[static_cast<size_t>(x)] = Glyph{c.value, STATUS_ATTR, width == 2 ? WIDE_LEAD : NARROW};
        if (width == 2) row[static_cast<size_t>(x) + 1] = Glyph{0, STATUS_ATTR, WIDE_TAIL};
        x += width;
    }
    for (; x < columns; ++x) row[static_cast<size_t>(x)] = Glyph{U' ', STATUS_ATTR, NARROW};
}

}  // namespace platform::host
