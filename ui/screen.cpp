/*
 * Draws text, boxes, colour runs and scrolling windows straight into the cell memory of
 * machine_.video, two bytes a cell: character, then attribute. The text methods other than
 * console_print end in write_string, which handles control bytes, double-byte pairs and wrapping.
 * Changing cell memory is only half of a write: the changed range must then go to show_cells,
 * through refresh_cells or show_window. The cursor position is kept by the video object, and
 * write_string leaves it after the last character, so calls that start at the cursor continue one
 * another. Rectangles are given by inclusive corners and clipped to the screen.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/keys.h"

namespace ui {

namespace {

// Colour of the row a window scroll opens up; a line feed on the bottom row takes the cursor
// cell's colour instead.
constexpr uint8_t SCROLL_FILL_ATTR = 0x07;
// The bell of the write-string service: a short tone.
constexpr int BELL_HZ = 1000;
constexpr int BELL_MS = 100;

// Cells touched by one write, shown together at its end.
struct Damage {
    int first = -1;
    int last = -1;
    // Keeps one range from lowest to highest index, so cells skipped in between, after a carriage
    // return for example, are shown again too.
    void add(int index) {
        if (first < 0 || index < first) first = index;
        if (index > last) last = index;
    }
};

}  // namespace

// Bytes save_rect needs for the rectangle, both corners included: (0,0) to (79,24) gives 80 * 25 *
// 2 = 4000. Reversed corners give 0.
size_t rect_bytes(int x1, int y1, int x2, int y2) {
    if (x2 < x1 || y2 < y1) return 0;
    return static_cast<size_t>(x2 - x1 + 1) * static_cast<size_t>(y2 - y1 + 1) * 2;
}

Screen::Screen(platform::Machine& machine) : machine_(machine) { screen_init(); }

// Sets default_attr, which clear_screen and put_text_at_cursor use. The drawing methods ask the
// video for its size each time and do not rely on the rows and columns stored here.
void Screen::screen_init() {
    shadow_.rows = static_cast<int16_t>(machine_.video.rows());
    shadow_.columns = static_cast<int16_t>(machine_.video.columns());
    shadow_.default_attr = 15;
}

void Screen::clear_screen() {
    uint8_t* cells = machine_.video.cells();
    const int count = machine_.video.cell_count();
    for (int i = 0; i < count; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = static_cast<uint8_t>(shadow_.default_attr);
    }
    refresh_cells(0, count);
    set_cursor(0, 0);
}

void Screen::refresh_cells(int first, int count) { machine_.video.show_cells(first, count); }

// The write-string service: bytes go into consecutive cells from (x, y),
// wrapping at the right edge onto the next row and dropped past the last
// cell; 07h, 08h, 0Ah and 0Dh act as bell, backspace, line feed and carriage
// return. attr < 0 keeps each cell's attribute (teletype output).
void Screen::write_string(int x, int y, int attr, const uint8_t* text) {
    platform::Video& video = machine_.video;
    const int columns = video.columns();
    const int rows = video.rows();
    uint8_t* cells = video.cells();
    Damage damage;
    bool scrolled = false;

    auto put = [&](uint8_t c) {
        if (x >= 0 && x < columns && y >= 0 && y < rows) {
            const int index = y * columns + x;
            cells[index * 2] = c;
            if (attr >= 0) cells[index * 2 + 1] = static_cast<uint8_t>(attr);
            damage.add(index);
        }
        ++x;
        // On the bottom row x is left equal to columns, and that makes the range test above drop
        // the bytes that follow.
        if (x >= columns && y + 1 < rows) {
            x = 0;
            ++y;
        }
        // Without the cap x would count every dropped byte, and a later backspace would no longer
        // return to the last column.
        if (x > columns) x = columns;  // past the last cell: stays there
    };

    while (*text) {
        const uint8_t c = *text++;
        switch (c) {
        case 0x07:
            // Sounds while the string is still being processed, before its cells are shown by the
            // refresh at the end.
            machine_.speaker.tone(BELL_HZ, BELL_MS);
            break;
        case 0x08:
            if (x > 0) --x;
            break;
        case 0x0A:
            if (y + 1 < rows) {
                ++y;
            } else {
                // Teletype line feed at the bottom row: the whole screen
                // moves up and the new row takes the cursor cell's colour.
                const int cx = std::clamp(x, 0, columns - 1);
                // The clamp covers x equal to columns, which a filled bottom row leaves behind.
                // The colour must be read before the loop below overwrites that row.
                const uint8_t fill = cells[((rows - 1) * columns + cx) * 2 + 1];
                std::memmove(cells, cells + columns * 2, static_cast<size_t>(rows - 1) * columns * 2);
                for (int i = 0; i < columns; ++i) {
                    cells[((rows - 1) * columns + i) * 2] = ' ';
                    cells[((rows - 1) * columns + i) * 2 + 1] = fill;
                }
                scrolled = true;
            }
            break;
        case 0x0D:
            x = 0;
            break;
        default:
            // A lead byte at the very end of the text is put alone; taking a trail there would
            // step over the terminating NUL. The trail is not checked for control codes.
            if (is_key_lead_byte(c) && *text) {
                const uint8_t trail = *text++;
                if (x == columns - 1) {
                    // The pair would cross the right edge: it shows as blanks.
                    put(' ');
                    // With 80 columns and x = 79 the first blank fills column 79 and this one
                    // column 0 of the next row, so the pair still advances two cells. On the
                    // bottom row it is dropped.
                    put(' ');
                } else {
                    put(c);
                    put(trail);
                }
            } else {
                put(c);
            }
        }
    }
    // A scroll moves every row, so the indexes collected before it no longer cover what changed.
    if (scrolled) {
        refresh_cells(0, video.cell_count());
    } else if (damage.first >= 0) {
        refresh_cells(damage.first, damage.last - damage.first + 1);
    }
    set_cursor(std::min(x, columns - 1), y);
}

void Screen::put_text(int x, int y, uint8_t attr, const char* text) {
    write_string(x, y, attr, reinterpret_cast<const uint8_t*>(text));
}

// Colours the cells with default_attr, whereas teletype_char leaves the colours already there.
void Screen::put_text_at_cursor(const char* text) {
    write_string(machine_.video.cursor_x(), machine_.video.cursor_y(), shadow_.default_attr,
                 reinterpret_cast<const uint8_t*>(text));
}

// Output longer than the buffer is cut to PRINT_BUFFER_SIZE - 1 bytes, because vsnprintf keeps
// room for the NUL.
void Screen::print_at(int x, int y, uint8_t attr, const char* format, ...) {
    char buffer[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    put_text(x, y, attr, buffer);
}

void Screen::put_hotkey_text(int x, int y, uint8_t first_attr, uint8_t rest_attr, const char* text) {
    if (!text || !*text) return;
    // The hot key is one character: two bytes when it is a double-byte one.
    const size_t first = (is_key_lead_byte(static_cast<uint8_t>(text[0])) && text[1]) ? 2 : 1;
    // Room for two bytes and the NUL that put_text needs.
    char head[3] = {};
    std::memcpy(head, text, first);
    put_text(x, y, first_attr, head);
    put_text(x + static_cast<int>(first), y, rest_attr, text + first);
}

// Each call is a string of its own, so a lead byte sent this way takes one cell and is not joined
// with the byte of the next call. A zero byte writes nothing.
void Screen::teletype_char(uint8_t c) {
    const uint8_t text[2] = {c, 0};
    write_string(machine_.video.cursor_x(), machine_.video.cursor_y(), -1, text);
}

// Blanks n cells from the cursor in their existing colours and moves the cursor past them;
// edit_line uses it to wipe the tail left by a deletion.
void Screen::put_spaces(int n) {
    for (int i = 0; i < n; ++i) teletype_char(' ');
}

// Hands the bytes to the machine's console one by one, bypassing write_string and its damage
// range.
void Screen::console_print(const char* text) {
    for (const char* p = text; *p; ++p) machine_.console.put_byte(static_cast<uint8_t>(*p));
}

void Screen::set_attr_span(int x, int y, int n, uint8_t attr) {
    const int columns = machine_.video.columns();
    if (x < 0) {
        // The part left of the screen is taken off the length: x = -2 with n = 5 colours three
        // cells from column 0.
        n += x;
        x = 0;
    }
    if (n <= 0 || x >= columns) return;
    // The run may continue over row ends, never past the last cell.
    const int begin = std::max(y * columns + x, 0);
    // With 80 columns, x = 78 and n = 5 colour two cells here and three on the next row.
    const int end = std::min(y * columns + x + n, machine_.video.cell_count());
    if (begin >= end) return;
    uint8_t* cells = machine_.video.cells();
    for (int i = begin; i < end; ++i) cells[i * 2 + 1] = attr;
    refresh_cells(begin, end - begin);
}

// The hot key counts as one cell here, while put_hotkey_text gives a double-byte hot key two.
void Screen::set_hotkey_attr_span(int x, int y, int n, uint8_t first_attr, uint8_t rest_attr) {
    set_attr_span(x, y, 1, first_attr);
    set_attr_span(x + 1, y, n - 1, rest_attr);
}

// Also fills the inside with blanks in attr, so whatever lay beneath is lost unless save_rect was
// called first. A box needs at least two columns and two rows.
void Screen::draw_box(int x1, int y1, int x2, int y2, uint8_t attr) {
    if (x2 <= x1 || y2 <= y1) return;
    const int columns = machine_.video.columns();
    const int rows = machine_.video.rows();
    uint8_t* cells = machine_.video.cells();
    // Each row is clipped to the screen; a frame never wraps onto the next row.
    for (int y = std::max(y1, 0); y <= std::min(y2, rows - 1); ++y) {
        const bool top = y == y1;
        const bool bottom = y == y2;
        const int from = std::max(x1, 0);
        const int to = std::min(x2, columns - 1);
        for (int x = from; x <= to; ++x) {
            uint8_t c = ' ';
            // Compared with the unclipped edges, so a side lying off the screen is left out and
            // not redrawn at the border.
            if (x == x1) {
                c = top ? 0x01 : bottom ? 0x03 : 0x05;
            } else if (x == x2) {
                c = top ? 0x02 : bottom ? 0x04 : 0x05;
            } else if (top || bottom) {
                c = 0x06;
            }
            cells[(y * columns + x) * 2] = c;
            cells[(y * columns + x) * 2 + 1] = attr;
        }
        if (from <= to) refresh_cells(y * columns + from, to - from + 1);
    }
    // As after writing the bottom row.
    if (x2 + 1 < columns) {
        set_cursor(x2 + 1, y2);
    } else if (y2 + 1 < rows) {
        set_cursor(0, y2 + 1);
    } else {
        set_cursor(columns - 1, y2);
    }
}

// Stores the cells row by row at their place in the unclipped rectangle: in one three cells wide,
// the cell one right and two down from the corner goes to offset (2 * 3 + 1) * 2 = 14. Cells off
// the screen keep their slot but leave it unwritten, and a short buffer ends the copy.
void Screen::save_rect(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer) {
    if (x2 < x1 || y2 < y1) return;
    const int columns = machine_.video.columns();
    const int rows = machine_.video.rows();
    const uint8_t* cells = machine_.video.cells();
    const size_t width = static_cast<size_t>(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            const size_t offset = ((static_cast<size_t>(y - y1) * width) + static_cast<size_t>(x - x1)) * 2;
            if (offset + 2 > buffer.size()) return;
            if (x < 0 || x >= columns || y < 0 || y >= rows) continue;
            buffer[offset] = cells[(y * columns + x) * 2];
            buffer[offset + 1] = cells[(y * columns + x) * 2 + 1];
        }
    }
}

// Must get the same corners as save_rect, since the offsets are computed from them. Slots for
// cells off the screen are skipped here as well.
void Screen::restore_rect(int x1, int y1, int x2, int y2, std::span<const uint8_t> buffer) {
    if (x2 < x1 || y2 < y1) return;
    const int columns = machine_.video.columns();
    const int rows = machine_.video.rows();
    uint8_t* cells = machine_.video.cells();
    const size_t width = static_cast<size_t>(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y) {
        int shown_from = -1;
        int shown_to = -1;
        bool buffer_ended = false;
        for (int x = x1; x <= x2; ++x) {
            const size_t offset = ((static_cast<size_t>(y - y1) * width) + static_cast<size_t>(x - x1)) * 2;
            if (offset + 2 > buffer.size()) {
                // Leaves only the inner loop, so the cells already restored in this row are still
                // shown before returning.
                buffer_ended = true;
                break;
            }
            if (x < 0 || x >= columns || y < 0 || y >= rows) continue;
            cells[(y * columns + x) * 2] = buffer[offset];
            cells[(y * columns + x) * 2 + 1] = buffer[offset + 1];
            if (shown_from < 0) shown_from = x;
            shown_to = x;
        }
        if (shown_from >= 0) refresh_cells(y * columns + shown_from, shown_to - shown_from + 1);
        if (buffer_ended) return;
    }
}

namespace {

struct Window {
    int x1, y1, x2, y2;
    bool empty() const { return x2 < x1 || y2 < y1; }
};

// A window wholly off the screen comes out with reversed corners, which empty() reports; callers
// test that before touching cells.
Window clip_window(const platform::Video& video, int x1, int y1, int x2, int y2) {
    return {std::max(x1, 0), std::max(y1, 0), std::min(x2, video.columns() - 1), std::min(y2, video.rows() - 1)};
}

void copy_row(platform::Video& video, const Window& w, int from_y, int to_y) {
    uint8_t* cells = video.cells();
    const int columns = video.columns();
    std::memmove(cells + (to_y * columns + w.x1) * 2, cells + (from_y * columns + w.x1) * 2,
                 static_cast<size_t>(w.x2 - w.x1 + 1) * 2);
}

void blank_row(platform::Video& video, const Window& w, int y) {
    uint8_t* cells = video.cells();
    const int columns = video.columns();
    for (int x = w.x1; x <= w.x2; ++x) {
        cells[(y * columns + x) * 2] = ' ';
        cells[(y * columns + x) * 2 + 1] = SCROLL_FILL_ATTR;
    }
}

void show_window(platform::Video& video, const Window& w) {
    for (int y = w.y1; y <= w.y2; ++y) video.show_cells(y * video.columns() + w.x1, w.x2 - w.x1 + 1);
}

}  // namespace

void Screen::scroll_up_line(int x1, int y1, int x2, int y2) {
    const Window w = clip_window(machine_.video, x1, y1, x2, y2);
    if (w.empty()) return;
    // Goes from the top down, so each row is copied before it is overwritten.
    for (int y = w.y1; y < w.y2; ++y) copy_row(machine_.video, w, y + 1, y);
    blank_row(machine_.video, w, w.y2);
    show_window(machine_.video, w);
}

void Screen::scroll_down_line(int x1, int y1, int x2, int y2) {
    const Window w = clip_window(machine_.video, x1, y1, x2, y2);
    if (w.empty()) return;
    // Goes from the bottom up for the same reason; the other direction would repeat the top row
    // all the way down.
    for (int y = w.y2; y > w.y1; --y) copy_row(machine_.video, w, y - 1, y);
    blank_row(machine_.video, w, w.y1);
    show_window(machine_.video, w);
}

// Scrolls one line fewer than the region has rows, showing every step. For rows 5 to 8 that is
// three scrolls: the old row 8 ends in row 5 and rows 6 to 8 are blank.
void Screen::scroll_region_up(int x1, int y1, int x2, int y2) {
    for (int i = 0; i < y2 - y1; ++i) scroll_up_line(x1, y1, x2, y2);
}

void Screen::set_cursor_shape(int kind) {
    switch (kind) {
    case CURSOR_HIDDEN:
        machine_.video.set_cursor_lines(platform::CURSOR_LINES_HIDDEN);
        break;
    case CURSOR_FULL:
        machine_.video.set_cursor_lines(platform::CURSOR_LINES_FULL);
        break;
    case CURSOR_HALF:
        machine_.video.set_cursor_lines(platform::CURSOR_LINES_HALF);
        break;
    default:
        break;
    }
}

// There is one slot, so a second save before the restore replaces the first.
void Screen::save_cursor_shape() { saved_cursor_lines_ = machine_.video.cursor_lines(); }

void Screen::restore_cursor_shape() { machine_.video.set_cursor_lines(saved_cursor_lines_); }

void Screen::set_cursor(int x, int y) { machine_.video.set_cursor(x, y); }

int Screen::cursor_row() const { return machine_.video.cursor_y(); }

}  // namespace ui
