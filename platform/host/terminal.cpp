/*
 * Keeps a copy of the cells the system has shown and brings an ncurses screen up to date with it.
 * Notifications from the attached video only copy cells and set dirty flags; flush() lays the
 * cells out as glyphs, compares them with what was last drawn and sends the differences. Glyphs
 * marked UNKNOWN force a redraw after attaching, resizing or resuming. Once restore() has cleared
 * active_, the methods that draw return at once.
 */
#include "platform/host/terminal.h"

#include <ncursesw/curses.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "platform/host/status_line.h"

namespace platform::host {

namespace {

// PC colour order (blue = 1, red = 4) to ANSI (red = 1, blue = 4).
int ansi_colour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

}  // namespace

TerminalOpen Terminal::open(const TerminalOptions& options, platform::Clock& clock) {
    NcursesOpen opened = open_ncurses(options);
    if (!opened.error.empty()) return {nullptr, std::move(opened.error)};
    return {std::unique_ptr<Terminal>(new Terminal(clock, std::move(opened.terminal), options.output)), {}};
}

// With 50 terminal rows the system gets 49 and the last is for the status line; with exactly
// MIN_ROWS it gets all of them and no status line is drawn. The video size stays as set here when
// the terminal is resized later.
Terminal::Terminal(platform::Clock& clock, NcursesTerminal terminal, FILE* output)
    : clock_(clock),
      screen_(std::move(terminal.screen)),
      output_(output),
      output_is_tty_(terminal.output_is_tty),
      restore_info_(std::move(terminal.restore_info)),
      colour_mode_(terminal.colours),
      term_rows_(terminal.rows),
      term_columns_(terminal.columns),
      video_rows_(terminal.rows > MIN_ROWS ? terminal.rows - 1 : terminal.rows),
      video_columns_(terminal.columns) {
    last_flush_ms_ = clock_.now_ms();
}

// endwin() has to run while the ncurses screen still exists; screen_ is freed only after this
// body.
Terminal::~Terminal() { restore(); }

void Terminal::attach(platform::Video& video) {
    video_ = &video;
    video.set_sink(this);
    size_t cells = static_cast<size_t>(video.cell_count());
    // Two bytes per cell, character and attribute, in the order of the video's own cells.
    shown_.assign(video.cells(), video.cells() + cells * 2);
    drawn_.assign(cells, Glyph{0, 0, UNKNOWN});
    role_.assign(cells, SINGLE);
    touched_.assign(cells, 1);
    cells_dirty_ = cursor_dirty_ = status_dirty_ = true;
}

void Terminal::cells_shown(int first, int count) {
    if (!video_ || count <= 0) return;
    // Only the cells reported are copied, so a redraw from shown_ does not reveal changes in the
    // video that have not been shown yet. The range is not checked: first + count must stay within
    // the attached video's cells.
    std::memcpy(shown_.data() + static_cast<size_t>(first) * 2, video_->cells() + static_cast<size_t>(first) * 2,
                static_cast<size_t>(count) * 2);
    std::fill_n(touched_.begin() + first, count, 1);
    cells_dirty_ = true;
    flush_if_due();
}

void Terminal::cursor_changed() {
    cursor_dirty_ = true;
}

void Terminal::set_status_text(std::string utf8) {
    status_text_ = std::move(utf8);
    status_dirty_ = true;
}

void Terminal::bell() {
    if (!active_) return;
    // ncurses calls act on its current screen, so this one is selected before each use.
    set_term(screen_.get());
    beep();
}

void Terminal::flush_if_due() {
    // After a flush at 1000 ms, calls up to 1015 leave the changes pending and one at 1016 writes
    // them.
    if (clock_.now_ms() - last_flush_ms_ >= MIN_FLUSH_INTERVAL_MS) flush();
}

void Terminal::check_terminal_size() {
    struct winsize size {};
    // Output that is no terminal keeps the size it was opened with.
    if (!output_is_tty_ || ioctl(restore_info_.output_fd, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row > 0 && size.ws_col > 0 && (size.ws_row != term_rows_ || size.ws_col != term_columns_))
        resize(size.ws_row, size.ws_col);
}

bool Terminal::shows_screen() {
    if (!active_) return true;
    set_term(screen_.get());
    check_terminal_size();
    return term_rows_ >= MIN_ROWS && term_columns_ >= MIN_COLUMNS;
}

void Terminal::resize(int rows, int columns) {
    if (!active_) return;
    set_term(screen_.get());
    resize_term(rows, columns);
    // Set before flush(), which looks at the size again: it then finds no difference and does not
    // come back here.
    term_rows_ = rows;
    term_columns_ = columns;
    werase(stdscr);
    // The terminal may have moved its text about on its own, so the next update clears it and
    // paints from nothing.
    clearok(curscr, TRUE);
    std::fill(drawn_.begin(), drawn_.end(), Glyph{0, 0, UNKNOWN});
    cells_dirty_ = cursor_dirty_ = status_dirty_ = true;
    flush();
}

void Terminal::draw_glyph(int y, int x, const Glyph& glyph) {
    int fg = glyph.attr & 0x0F;
    int bg = (glyph.attr >> 4) & 0x0F;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    switch (colour_mode_) {
    case ColourMode::COLOURS_16:
        // The numbers must match the pairs made by setup_colours(). Attribute 0x1F, white on blue,
        // gives 1 + 4 * 16 + 15 = 80.
        pair = static_cast<short>(1 + ansi_colour(bg) * 16 + ansi_colour(fg));
        break;
    case ColourMode::COLOURS_8: {
        // Bright colours share the pair of their dark ones: 0x1F gives 1 + 4 * 8 + 7 = 40, and
        // bold stands for the bright foreground. A bright background is shown dark.
        int index = 1 + ansi_colour(bg & 7) * 8 + ansi_colour(fg & 7);
        if (index >= COLOR_PAIRS) {  // the last pair is missing: same colours, so text is unseen
            index = 1 + ansi_colour(bg & 7) * 8;
            attrs |= A_INVIS;
        }
        pair = static_cast<short>(index);
        if (fg & 8) attrs |= A_BOLD;
        break;
    }
    case ColourMode::NONE:
        if (bg != 0) attrs |= A_REVERSE;
        if (fg & 8) attrs |= A_BOLD;
        break;
    }
    char32_t ch = glyph.ch;
    // The second half would fall outside the terminal, so a space takes its place.
    if (glyph.kind == WIDE_LEAD && x + 1 >= term_columns_) ch = U' ';
    wchar_t text[2] = {static_cast<wchar_t>(ch), 0};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cell);
}

void Terminal::draw_status() {
    int y = term_rows_ - 1;
    // No row is left below the system's, for example when a terminal of 50 rows shrinks to 49.
    if (y < video_rows_) return;
    std::vector<Glyph> line(static_cast<size_t>(std::max(term_columns_, 0)));
    layout_status_line(status_text_, line);
    for (int x = 0; x < term_columns_; ++x) {
        // The lead already covers both columns; writing the tail cell would destroy it.
        if (line[static_cast<size_t>(x)].kind != WIDE_TAIL) draw_glyph(y, x, line[static_cast<size_t>(x)]);
    }
}

void Terminal::place_cursor() {
    if (!video_) return;
    uint16_t lines = video_->cursor_lines();
    int x = video_->cursor_x();
    int y = video_->cursor_y();
    int visibility = 1;
    // The high byte holds the first scan line, and its bit 0x20 hides the cursor. So 0x0607 gives
    // the normal cursor, 0x0007 a block and 0x2000 none.
    if ((lines & 0x2000) || x >= term_columns_ || y >= std::min(video_rows_, term_rows_))
        visibility = 0;
    else if (((lines >> 8) & 0x1F) == 0)
        visibility = 2;  // a block from the top line
    if (visibility != cursor_visibility_) {
        curs_set(visibility);
        cursor_visibility_ = visibility;
    }
    if (visibility != 0) wmove(stdscr, y, x);
}

void Terminal::flush() {
    if (!active_) return;
    set_term(screen_.get());
    // A changed size redraws everything from inside this call; the rest then usually finds nothing
    // left to do.
    check_terminal_size();
    last_flush_ms_ = clock_.now_ms();
    if (term_rows_ < MIN_ROWS || term_columns_ < MIN_COLUMNS) {
        // Until it is large enough again; resize() then redraws everything.
        werase(stdscr);
        const std::string notice = "Terminal too small: " + std::to_string(term_columns_) + " x " +
                                   std::to_string(term_rows_) + ", needs " + std::to_string(MIN_COLUMNS) +
                                   " x " + std::to_string(MIN_ROWS);
        mvaddnstr(0, 0, notice.c_str(), term_columns_);
        curs_set(0);
        cursor_visibility_ = 0;
        wnoutrefresh(stdscr);
        doupdate();
        std::fflush(output_);
        return;
    }
    if (!cells_dirty_ && !cursor_dirty_ && !status_dirty_) return;
    if (cells_dirty_ && video_) {
        std::vector<Glyph> row(static_cast<size_t>(video_columns_));
        // The result of one row goes into the layout of the next, so the rows are laid out from
        // the top, untouched ones included.
        bool carry = false;
        int visible_rows = std::min(video_rows_, term_rows_);
        int visible_columns = std::min(video_columns_, term_columns_);
        for (int y = 0; y < visible_rows; ++y) {
            const size_t base = static_cast<size_t>(y) * video_columns_;
            const size_t columns = static_cast<size_t>(video_columns_);
            carry = layout_row(std::span<const uint8_t>(shown_).subspan(base * 2, columns * 2),
                               std::span<uint8_t>(role_).subspan(base, columns),
                               std::span<const uint8_t>(touched_).subspan(base, columns), carry, row);
            Glyph* drawn = drawn_.data() + static_cast<size_t>(y) * video_columns_;
            int drawn_until = 0;
            for (int x = 0; x < visible_columns; ++x) {
                if (row[x] == drawn[x]) continue;
                // Either half of a wide character changed: draw it whole.
                int at = row[x].kind == WIDE_TAIL ? x - 1 : x;
                // When both halves of a wide character at columns 10 and 11 changed, x = 10 draws
                // it and sets drawn_until to 12, so x = 11 is passed over. A change in the tail
                // alone still draws from column 10.
                if (at < drawn_until) continue;
                draw_glyph(y, at, row[at]);
                drawn_until = at + (row[at].kind == WIDE_LEAD ? 2 : 1);
            }
            std::copy(row.begin(), row.end(), drawn);
        }
        std::fill(touched_.begin(), touched_.end(), 0);
    }
    if (status_dirty_) draw_status();
    // Comes after all drawing, because each glyph written moves the ncurses cursor.
    place_cursor();
    cells_dirty_ = cursor_dirty_ = status_dirty_ = false;
    wnoutrefresh(stdscr);
    doupdate();
    std::fflush(output_);
}

void Terminal::resume() {
    if (!active_) return;
    set_term(screen_.get());
    // The signal handler gave the shell its modes back behind ncurses' back:
    // let ncurses leave and enter again, then draw every cell.
    endwin();
    refresh();
    clearok(curscr, TRUE);
    std::fill(drawn_.begin(), drawn_.end(), Glyph{0, 0, UNKNOWN});
    // Matches no real visibility, so place_cursor() sets the cursor again.
    cursor_visibility_ = -1;
    cells_dirty_ = cursor_dirty_ = status_dirty_ = true;
    flush();
}

void Terminal::restore() {
    if (!active_) return;
    set_term(screen_.get());
    endwin();
    std::fflush(output_);
    // Makes a second call, such as the destructor's, do nothing.
    active_ = false;
}

}  // namespace platform::host
