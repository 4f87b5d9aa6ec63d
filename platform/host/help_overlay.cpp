/*
 * Draws a paged box over the screen and works it with keys until it is closed. The rows to explain
 * go through help_for_screen, which picks the table's entries; help_lines and add_pair turn these
 * into CP932 lines for the box's inner width, and the key loop shows one page of them at a time.
 * The rows must be read before the box is drawn, or the help would explain itself. The lines are
 * worked out once, so paging only changes a page number.
 */
#include "platform/host/help_overlay.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/help_table.h"
#include "platform/host/panel_text.h"

namespace platform::host {

namespace {

constexpr int MAX_WIDTH = 80;
constexpr int MAX_HEIGHT = 25;
constexpr size_t KEY_COLUMNS = 23;   // the keys, then what they do
constexpr size_t TEXT_COLUMNS = 26;  // a Japanese text, then its English
constexpr size_t LONG_INDENT = 6;    // what follows a text too wide for its column
constexpr uint8_t SCAN_F1 = 0x3B;
constexpr uint8_t SCAN_PAGE_UP = 0x49;
constexpr uint8_t SCAN_PAGE_DOWN = 0x51;

struct Line {
    std::string cells;  // CP932
    uint8_t attr = PANEL_ATTR;
};

}  // namespace

// One byte per cell, so a position in the string is a column and a double-byte character takes two
// places.
std::vector<std::string> screen_text_rows(const Video& video) {
    std::vector<std::string> rows;
    for (int y = 0; y < video.rows(); ++y) {
        std::string row;
        for (int x = 0; x < video.columns(); ++x) row.push_back(static_cast<char>(video.char_at(x, y)));
        rows.push_back(row);
    }
    return rows;
}

namespace {

// Cells with what follows them at a column of their own; when they are too
// wide for it, the rest goes on the lines below, less indented; what does
// not fit its line goes on the next.
void add_pair(std::vector<Line>& lines, const std::string& first, size_t column, const std::string& rest,
              size_t width) {
    // The head needs a blank after it: with 23 columns a key text of 20 bytes makes 22 and stays,
    // while one of 21 makes 23 and gets a line of its own.
    std::string head = "  " + first;
    if (head.size() + 1 > column) {
        lines.push_back({head});
        column = LONG_INDENT;
        head.clear();
    }
    head.resize(column, ' ');
    const std::string indent(column, ' ');
    // The sizes are unsigned, so without this test a box narrower than the column would give a
    // huge room.
    const size_t room = width > column ? width - column : 1;
    // Empty parts at the end are dropped, but one is kept so that the head is still written when
    // nothing follows it.
    std::vector<std::string> parts = wrap(rest, room, 4);
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    for (const std::string& part : parts) {
        lines.push_back({head + part});
        head = indent;
    }
}

std::vector<Line> help_lines(const HelpPage& page, size_t width) {
    std::vector<Line> lines;
    lines.push_back({utf8_to_cells(std::string("Keys (") + help_screen_name(page.front) + ")"), ERROR_ATTR});
    for (const HelpEntry* key : page.keys)
        add_pair(lines, utf8_to_cells(key->key), KEY_COLUMNS, utf8_to_cells(key->english), width);
    if (page.texts.empty()) return lines;
    lines.push_back({});
    lines.push_back({utf8_to_cells("On the screen"), ERROR_ATTR});
    for (const HelpEntry* text : page.texts) {
        std::string shown(text->text);
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        add_pair(lines, utf8_to_cells(shown), TEXT_COLUMNS, utf8_to_cells(text->english), width);
    }
    return lines;
}

}  // namespace

void run_help_overlay(platform::Video& video, const std::function<uint16_t()>& read_key) {
    run_help_overlay(video, read_key, screen_text_rows(video));
}

void run_help_overlay(platform::Video& video, const std::function<uint16_t()>& read_key,
                      const std::vector<std::string>& explained_rows) {
    SavedScreen saved(video);
    const int width = std::min(MAX_WIDTH, video.columns());
    const int height = std::min(MAX_HEIGHT, video.rows());
    const int x0 = (video.columns() - width) / 2;
    const int y0 = (video.rows() - height) / 2;
    const int inner = width - 4;
    const int shown_lines = height - 2;
    if (inner < 1 || shown_lines < 1) return;
    const std::vector<Line> lines = help_lines(help_for_screen(explained_rows), static_cast<size_t>(inner));
    // Rounded up: 50 lines at 23 a page give (50 + 22) / 23 = 3 pages. There is at least one, as
    // help_lines starts with a heading.
    const int pages = (static_cast<int>(lines.size()) + shown_lines - 1) / shown_lines;

    video.set_cursor_lines(CURSOR_LINES_HIDDEN);
    int page = 0;
    for (;;) {
        std::string title = " Help: Esc closes ";
        if (pages > 1) title += "- page " + std::to_string(page + 1) + " of " + std::to_string(pages) + ", PgDn PgUp ";
        put_frame(video, x0, y0, width, height, title);
        for (int row = 0; row < shown_lines; ++row) {
            const size_t index = static_cast<size_t>(page * shown_lines + row);
            const Line line = index < lines.size() ? lines[index] : Line{};
            const int y = y0 + 1 + row;
            put_text(video, x0 + 1, y, 1, " ", PANEL_ATTR);
            put_text(video, x0 + 2, y, inner, line.cells, line.attr);
            put_text(video, x0 + width - 2, y, 1, " ", PANEL_ATTR);
        }
        video.show_cells(y0 * video.columns(), height * video.columns());

        const uint16_t key = read_key();
        const uint8_t scan = scan_of(key);
        if (is_escape(key) || (scan == SCAN_F1 && char_of(key) == 0)) return;
        // The character must be 0 too, since a keypad 3 typed as a digit shares its scan code with
        // PgDn.
        if (scan == SCAN_PAGE_DOWN && char_of(key) == 0 && page + 1 < pages) ++page;
        if (scan == SCAN_PAGE_UP && char_of(key) == 0 && page > 0) --page;
    }
}

}  // namespace platform::host
