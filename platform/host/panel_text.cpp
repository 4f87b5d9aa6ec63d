/*
 * Answers questions about key words and prepares and draws the text of the host's boxes. Two
 * encodings meet here: names and status text are UTF-8, while the screen takes CP932 cells, so
 * utf8_to_cells has to come before put_text for text that is not plain ASCII. Wrapping and
 * conversion step by whole characters, which keeps a two-byte character together. put_frame draws
 * through put_text, which writes straight into the video cells.
 */
#include "platform/host/panel_text.h"

#include <algorithm>
#include <optional>

#include "platform/cp932.h"

namespace platform::host {

namespace {

constexpr uint8_t SCAN_INSERT = 0x52;
constexpr uint8_t SCAN_F12 = 0x86;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;

}  // namespace


uint8_t char_of(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
uint8_t scan_of(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
bool is_escape(uint16_t key) { return char_of(key) == 0x1B; }
bool is_f12(uint16_t key) { return scan_of(key) == SCAN_F12 && char_of(key) == 0; }
// The scan code alone would also match the digit 0 of the numeric keypad, 0x5230, so the low byte
// has to be 0 or 0xE0.
bool is_insert(uint16_t key) {
    return scan_of(key) == SCAN_INSERT && (char_of(key) == 0 || char_of(key) == 0xE0);
}
bool is_enter(uint16_t key) { return char_of(key) == 0x0D; }
bool is_backspace(uint16_t key) {
    return char_of(key) == 0x08 || char_of(key) == 0x7F ||
           (scan_of(key) == SCAN_BACKSPACE && char_of(key) == 0);
}
bool is_tab(uint16_t key) { return char_of(key) == 0x09; }
char letter_of(uint16_t key) {
    uint8_t c = char_of(key);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
    return 0;
}

std::vector<size_t> character_starts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        // A lead byte at the very end has no partner and counts as a single cell.
        bool pair = is_cp932_lead(static_cast<uint8_t>(text[i])) && i + 1 < text.size();
        i += pair ? 2 : 1;
    }
    return starts;
}

// With width 10, "insert disk now" gives "insert " and "disk now": ten cells reach into "disk", so
// the line goes back to just after its last space. A word longer than the line is cut at the
// width. Once the text is used up, the remaining lines are empty strings.
std::vector<std::string> wrap(std::string_view text, size_t width, int count) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (int line = 0; line < count; ++line) {
        size_t end = at;
        size_t last_space = std::string::npos;
        while (end < text.size()) {
            bool pair = is_cp932_lead(static_cast<uint8_t>(text[end])) && end + 1 < text.size();
            size_t length = pair ? 2 : 1;
            if (end + length - at > width) break;
            if (text[end] == ' ') last_space = end;
            end += length;
        }
        if (end < text.size() && last_space != std::string::npos) end = last_space + 1;
        lines.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string printable_utf8(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        Utf8Char ch = decode_utf8(text);
        // On a length of 0 the whole rest becomes one '?', which also ends the loop.
        size_t length = ch.length == 0 ? text.size() : ch.length;
        bool control = ch.value < 0x20 || (ch.value >= 0x7F && ch.value < 0xA0);
        if (ch.length == 0 || ch.value == REPLACEMENT_CHARACTER || control) {
            out += '?';
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string cut_name(const std::string& name, size_t columns) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < name.size();) {
        starts.push_back(i);
        const Utf8Char c = decode_utf8(std::string_view(name).substr(i));
        i += c.length == 0 ? 1 : c.length;
    }
    // With 10 columns, a name of 14 characters keeps its last 7, from starts[14 - 7], after the 3
    // dots. At 3 columns or fewer the dots would leave no room, so the name is returned uncut.
    if (starts.size() <= columns || columns <= 3) return name;
    return "..." + name.substr(starts[starts.size() - (columns - 3)]);
}

std::string utf8_to_cells(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        Utf8Char ch = decode_utf8(text);
        size_t length = ch.length == 0 ? text.size() : ch.length;
        std::optional<std::string> cells;
        if (ch.length != 0 && ch.value >= 0x20 && ch.value != 0x7F &&
            ch.value != REPLACEMENT_CHARACTER) {
            cells = utf8_to_cp932(text.substr(0, length));
        }
        out += cells ? *cells : std::string("?");
        text.remove_prefix(length);
    }
    return out;
}

// A cell is two bytes, character then attribute. Rows off the screen are ignored and the right
// edge is clipped, but x has to be 0 or more.
void put_text(Video& video_, int x, int y, int width, std::string_view cells, uint8_t attr) {
    if (y < 0 || y >= video_.rows()) return;
    uint8_t* row = video_.cells() + static_cast<size_t>(y) * video_.columns() * 2;
    int end = std::min(x + width, video_.columns());
    int column = x;
    size_t i = 0;
    while (column < end && i < cells.size()) {
        uint8_t b = static_cast<uint8_t>(cells[i]);
        bool pair = is_cp932_lead(b) && i + 1 < cells.size();
        // In a width of 3, a second double-width character would need a fourth column: it is
        // dropped, and the loop below blanks the third.
        if (pair && column + 1 >= end) break;  // half a character is not shown
        row[column * 2] = b;
        row[column * 2 + 1] = attr;
        ++column;
        if (pair) {
            row[column * 2] = static_cast<uint8_t>(cells[i + 1]);
            row[column * 2 + 1] = attr;
            ++column;
        }
        i += pair ? 2 : 1;
    }
    for (; column < end; ++column) {
        row[column * 2] = ' ';
        row[column * 2 + 1] = attr;
    }
}

// Draws the border only; the inside keeps its old cells. width has to be at least 2, as the title
// goes in at index 2.
void put_frame(Video& video, int x, int y, int width, int height, const std::string& title) {
    std::string border(static_cast<size_t>(width), BOX_HORIZONTAL);
    border.front() = BOX_TOP_LEFT;
    border.back() = BOX_TOP_RIGHT;
    // As many bytes go in as come out, so the border keeps its length; at width 10 the title gets
    // at most 6.
    border.replace(2, std::min(title.size(), static_cast<size_t>(std::max(width - 4, 0))), title, 0,
                   static_cast<size_t>(std::max(width - 4, 0)));
    put_text(video, x, y, width, border, PANEL_ATTR);
    for (int row = 1; row < height - 1; ++row) {
        put_text(video, x, y + row, 1, std::string(1, BOX_VERTICAL), PANEL_ATTR);
        put_text(video, x + width - 1, y + row, 1, std::string(1, BOX_VERTICAL), PANEL_ATTR);
    }
    std::string bottom(static_cast<size_t>(width), BOX_HORIZONTAL);
    bottom.front() = BOX_BOTTOM_LEFT;
    bottom.back() = BOX_BOTTOM_RIGHT;
    put_text(video, x, y + height - 1, width, bottom, PANEL_ATTR);
}

}  // namespace platform::host
