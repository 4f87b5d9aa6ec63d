/*
 * Shows a video's character cells on an ncurses screen and rewrites just what changed.
 * Terminal::open() checks locale, size and terminal type before it hands out an object; attach()
 * then takes a first copy of the cells, and cells_shown() updates that copy and marks the cells
 * touched. flush() turns each visible row into glyphs, compares them with what was last drawn,
 * draws the differences, then adds status line and cursor. Three dirty flags tell flush() whether
 * there is work. After restore() the object stays inactive for good, and drawing calls return at
 * once.
 */
#include "platform/host/terminal.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "platform/cp932.h"

namespace platform::host {

namespace {

// UNKNOWN is not produced by any row layout. Stored in drawn_ it differs from every new glyph,
// which is how a full redraw is forced. WIDE_TAIL is the second column of a wide character and is
// drawn together with its lead.
enum GlyphKind : uint8_t { NARROW, WIDE_LEAD, WIDE_TAIL, UNKNOWN };
// How a cell's byte was taken at the last flush.
enum CellRole : uint8_t { SINGLE, LEAD, TRAIL, ORPHAN };

// Status line: black on light grey.
constexpr uint8_t STATUS_ATTR = 0x70;

// Reports the codeset of the locale now in force, so setlocale has to be called first.
bool ctype_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Takes rows first but prints columns first: (24, 80) reads "80 x 24".
std::string size_refusal(int rows, int columns) {
    return "The terminal is " + std::to_string(columns) + " x " + std::to_string(rows) +
           "; at least " + std::to_string(Terminal::MIN_COLUMNS) + " x " +
           std::to_string(Terminal::MIN_ROWS) + " (columns x rows) is needed.";
}

// A terminfo string without its padding marks ("$<5>").
std::string capability(const char* name) {
    // Looks the name up in the current terminal's entry, so newterm must have succeeded before.
    const char* value = tigetstr(const_cast<char*>(name));
    // tigetstr returns null for an absent capability and -1 for a name that is not a string
    // capability; both become an empty string.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    std::string out;
    for (const char* p = value; *p; ++p) {
        // Moves p to the '>' and lets the loop step past it, so "ab$<5>c" gives "abc". A "$<" that
        // is not closed is copied as it stands.
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// PC colour order (blue = 1, red = 4) to ANSI (red = 1, blue = 4).
int ansi_colour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// wcwidth depends on the LC_CTYPE locale. It gives 0 for combining characters and -1 for
// unprintable ones, so callers have to allow for both.
int columns_of(char32_t ch) { return ::wcwidth(static_cast<wchar_t>(ch)); }

}  // namespace

// Changes the locale of the whole process, for character types alone. A locale may load and still
// not be UTF-8, so each is tested after it is set.
bool ensure_utf8_ctype() {
    if (std::setlocale(LC_CTYPE, "") && ctype_is_utf8()) return true;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) && ctype_is_utf8()) return true;
    }
    return false;
}

TerminalOpen Terminal::open(const TerminalOptions& options, platform::Clock& clock) {
    if (!ensure_utf8_ctype())
        return {nullptr, "No UTF-8 character set is available (the C.UTF-8 locale is missing)."};
    TerminalRestoreInfo info;
    info.output_fd = fileno(options.output);
    info.input_fd = fileno(options.input);
    // Saved before newterm changes the terminal's modes. It fails when the input is not a
    // terminal, and has_termios then stays false.
    info.has_termios = tcgetattr(info.input_fd, &info.termios) == 0;

    int rows = options.rows;
    int columns = options.columns;
    // A given size counts when both numbers are positive; otherwise both are zeroed and the
    // terminal is asked. Zero after this block means the size is still unknown.
    if (rows <= 0 || columns <= 0) {
        rows = columns = 0;
        struct winsize size {};
        if (ioctl(info.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            rows = size.ws_row;
            columns = size.ws_col;
        }
    }
    // Refusing before newterm leaves the terminal untouched. An unknown size passes here and is
    // tested again once ncurses has found one.
    if (rows > 0 && (rows < MIN_ROWS || columns < MIN_COLUMNS)) return {nullptr, size_refusal(rows, columns)};

    const char* type = options.type.empty() ? std::getenv("TERM") : options.type.c_str();
    if (type == nullptr || *type == '\0') return {nullptr, "TERM is not set: the terminal type is unknown."};
    ::screen* screen = newterm(type, options.output, options.input);
    if (screen == nullptr) return {nullptr, std::string("The terminal type \"") + type + "\" is unknown."};
    // ncurses functions act on the current screen, which is why this class selects its own before
    // it draws.
    set_term(screen);
    // A terminal that cannot place the cursor would show nothing of the
    // screen while keys still act on it.
    if (capability("cup").empty()) {
        // endwin leaves full-screen mode and needs the screen, so it comes before delscreen frees
        // it.
        endwin();
        delscreen(screen);
        return {nullptr, std::string("The terminal type \"") + type + "\" cannot place the cursor: a full-screen terminal is needed."};
    }
    // With a known size ncurses is made to agree with it; without one, the size ncurses worked out
    // is taken.
    if (rows > 0) {
        if (rows != LINES || columns != COLS) resize_term(rows, columns);
    } else {
        rows = LINES;
        columns = COLS;
    }
    if (rows < MIN_ROWS || columns < MIN_COLUMNS) {
        endwin();
        delscreen(screen);
        return {nullptr, size_refusal(rows, columns)};
    }
    // Raw input: Ctrl-C reaches the system as a key. Keys are read and
    // decoded by our own keyboard, never by ncurses.
    raw();
    noecho();
    // Enter arrives as a carriage return instead of being turned into a newline.
    nonl();
    meta(stdscr, TRUE);
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    // The real cursor must end where wmove puts it, because the user sees it as the system's
    // cursor.
    leaveok(stdscr, FALSE);
    // Without this, writing the bottom right cell could scroll the screen.
    scrollok(stdscr, FALSE);
    // Built now, while terminfo can be queried, so that a signal handler has finished bytes to
    // write.
    info.reset = capability("sgr0") + capability("cnorm") + capability("rmcup");

    // The constructor is private, which rules out make_unique.
    std::unique_ptr<Terminal> terminal(new Terminal(clock, screen, options.output, rows, columns));
    terminal->output_is_tty_ = isatty(info.output_fd) != 0;
    terminal->restore_info_ = std::move(info);
    return {std::move(terminal), {}};
}

// The status line takes the last row if there is one to spare: 25 rows give the system 25, 30 rows
// give it 29. The screen must already be current, since the colours are set up here.
Terminal::Terminal(platform::Clock& clock, ::screen* screen, FILE* output, int rows, int columns)
    : clock_(clock),
      screen_(screen),
      output_(output),
      term_rows_(rows),
      term_columns_(columns),
      video_rows_(rows > MIN_ROWS ? rows - 1 : rows),
      video_columns_(columns) {
    setup_colours();
    last_flush_ms_ = clock_.now_ms();
}

// restore() does nothing if it ran earlier, while the screen is freed in either case.
Terminal::~Terminal() {
    restore();
    delscreen(screen_);
}

void Terminal::setup_colours() {
    // Without colour support the mode stays COLOURS_NONE and attributes become reverse and bold.
    if (!has_colors() || start_color() == ERR) return;
    // Pair 0 is reserved for the default colours, so the 256 combinations use pairs 1 to 256 and
    // need at least 257.
    if (COLORS >= 16 && COLOR_PAIRS > 256) {
        colour_mode_ = COLOURS_16;
        for (int bg = 0; bg < 16; ++bg)
            for (int fg = 0; fg < 16; ++fg) init_pair(static_cast<short>(1 + bg * 16 + fg), fg, bg);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        // 64 pairs end at number 63, one short of the 64 needed here after pair 0. The loop skips
        // the missing one and draw_glyph() works around it.
        colour_mode_ = COLOURS_8;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (1 + bg * 8 + fg < COLOR_PAIRS) init_pair(static_cast<short>(1 + bg * 8 + fg), fg, bg);
    }
}

// Keeps a pointer, so the video must outlive later flushes. Its rows must be video_columns() wide
// and there must be at least video_rows() of them, because the layout indexes these buffers by
// that geometry.
void Terminal::attach(platform::Video& video) {
    video_ = &video;
    video.set_sink(this);
    size_t cells = static_cast<size_t>(video.cell_count());
    shown_.assign(video.cells(), video.cells() + cells * 2);
    drawn_.assign(cells, Glyph{0, 0, UNKNOWN});
    role_.assign(cells, SINGLE);
    // Every cell counts as just written, so the first layout judges the bytes alone and not roles
    // from an earlier video.
    touched_.assign(cells, 1);
    cells_dirty_ = cursor_dirty_ = status_dirty_ = true;
}

// Copies the given cells, two bytes each, so later writes to the video stay unseen until they are
// shown too. The range is not checked and must lie within the attached video. A cell is marked
// touched even if its bytes did not change.
void Terminal::cells_shown(int first, int count) {
    if (!video_ || count <= 0) return;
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
    set_term(screen_);
    beep();
}

// After a flush at 1000 ms, a change at 1015 waits and one at 1016 is written. A change that waits
// stays marked until a later flush.
void Terminal::flush_if_due() {
    if (clock_.now_ms() - last_flush_ms_ >= MIN_FLUSH_INTERVAL_MS) flush();
}

// Asks the terminal instead of relying on a signal. Output that is not a terminal keeps the size
// it was opened with, and a reported size of zero is ignored.
void Terminal::check_terminal_size() {
    struct winsize size {};
    if (!output_is_tty_ || ioctl(restore_info_.output_fd, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row > 0 && size.ws_col > 0 && (size.ws_row != term_rows_ || size.ws_col != term_columns_))
        resize(size.ws_row, size.ws_col);
}

bool Terminal::shows_screen() {
    // After restore() there is no screen to judge, so the answer is true.
    if (!active_) return true;
    set_term(screen_);
    check_terminal_size();
    return term_rows_ >= MIN_ROWS && term_columns_ >= MIN_COLUMNS;
}

// The system's own rows and columns stay as they were at the start: a smaller terminal shows their
// upper left part. The new size is stored before flush(), whose own size check then finds no
// difference and the recursion ends.
void Terminal::resize(int rows, int columns) {
    if (!active_) return;
    set_term(screen_);
    resize_term(rows, columns);
    term_rows_ = rows;
    term_columns_ = columns;
    werase(stdscr);
    clearok(curscr, TRUE);
    // The erased window no longer holds what drawn_ records, so without this unchanged cells would
    // stay blank.
    std::fill(drawn_.begin(), drawn_.end(), Glyph{0, 0, UNKNOWN});
    cells_dirty_ = cursor_dirty_ = status_dirty_ = true;
    flush();
}

// The glyphs of one row as DOS/V shows its cells: a lead byte with its trail
// is one character at the lead cell; a lead byte without a trail (also one
// at the right edge, whose trail would open the next row) is blank. The
// trail of a pair whose lead was overwritten is blank too, until that cell
// is written itself: it never pairs with what follows, so a pop-up's edge
// cutting a character does not garble the rest of the row.
void Terminal::layout_row(int y, bool starts_with_trail, std::vector<Glyph>& row, bool& ends_with_lead) {
    size_t base = static_cast<size_t>(y) * video_columns_;
    const uint8_t* cells = shown_.data() + base * 2;
    uint8_t* role = role_.data() + base;
    const uint8_t* touched = touched_.data() + base;
    auto byte = [&](int x) { return cells[x * 2]; };
    auto attr = [&](int x) { return cells[x * 2 + 1]; };
    auto blank = [&](int x, uint8_t new_role) {
        row[x] = Glyph{U' ', attr(x), NARROW};
        role[x] = new_role;
    };
    ends_with_lead = false;
    int x = 0;
    // The row above ended in a lead byte, so a trail here is its other half. It is blanked and
    // kept from pairing with column 1.
    if (starts_with_trail && is_cp932_trail(byte(0))) {
        blank(0, ORPHAN);
        x = 1;
    }
    while (x < video_columns_) {
        uint8_t b = byte(x);
        // Reaching this cell means no lead to its left claimed it. If it was a trail at the last
        // flush and has not been written since, it is half of a broken pair. A trail can have a
        // lead's value, 0x83 for one, and would otherwise pair with its neighbour and shift the
        // rest of the row.
        if ((role[x] == TRAIL || role[x] == ORPHAN) && !touched[x]) {
            blank(x, ORPHAN);  // its lead is gone
            ++x;
            continue;
        }
        if (!is_cp932_lead(b)) {
            char32_t ch = cell_glyph(b);
            // A glyph that is not exactly one column wide would push the following cells aside, so
            // '?' stands in.
            row[x] = Glyph{columns_of(ch) == 1 ? ch : U'?', attr(x), NARROW};
            role[x] = SINGLE;
            ++x;
            continue;
        }
        // Tells the caller to treat the next row's first cell as this byte's trail.
        if (x + 1 >= video_columns_) {
            blank(x, SINGLE);
            ends_with_lead = true;
            ++x;
            continue;
        }
        // Just the lead is consumed; the next cell is then judged by itself.
        if (!is_cp932_trail(byte(x + 1))) {
            blank(x, SINGLE);
            ++x;
            continue;
        }
        char32_t ch = cp932_pair_to_unicode(b, byte(x + 1)).value_or(REPLACEMENT_CHARACTER);
        int width = columns_of(ch);
        if (width == 2) {
            row[x] = Glyph{ch, attr(x), WIDE_LEAD};
            // A wide character has one attribute on the terminal, so the tail takes the lead's and
            // a differing one in its cell is not shown.
            row[x + 1] = Glyph{0, attr(x), WIDE_TAIL};
        } else {
            // One column wide (the box pieces, Greek, ...): glyph and space.
            row[x] = Glyph{width == 1 ? ch : REPLACEMENT_CHARACTER, attr(x), NARROW};
            row[x + 1] = Glyph{U' ', attr(x + 1), NARROW};
        }
        // Roles follow the bytes, not the width drawn, so a narrow box piece also leaves an orphan
        // when its lead is overwritten.
        role[x] = LEAD;
        role[x + 1] = TRAIL;
        x += 2;
    }
}

void Terminal::draw_glyph(int y, int x, const Glyph& glyph) {
    int fg = glyph.attr & 0x0F;
    int bg = (glyph.attr >> 4) & 0x0F;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    switch (colour_mode_) {
    case COLOURS_16:
        // Attribute 0x1E has background 1 and foreground 14, which become 4 and 11 in ANSI order:
        // pair 1 + 4 * 16 + 11 = 76.
        pair = static_cast<short>(1 + ansi_colour(bg) * 16 + ansi_colour(fg));
        break;
    case COLOURS_8: {
        int index = 1 + ansi_colour(bg & 7) * 8 + ansi_colour(fg & 7);
        // With 64 pairs, attribute 0x77 gives 1 + 7 * 8 + 7 = 64, which does not exist. Pair 57
        // has the same background, and A_INVIS hides the text.
        if (index >= COLOR_PAIRS) {  // the last pair is missing: same colours, so text is unseen
            index = 1 + ansi_colour(bg & 7) * 8;
            attrs |= A_INVIS;
        }
        pair = static_cast<short>(index);
        // Eight colours have no bright half: a bright foreground becomes bold and a bright
        // background is dropped.
        if (fg & 8) attrs |= A_BOLD;
        break;
    }
    case COLOURS_NONE:
        if (bg != 0) attrs |= A_REVERSE;
        if (fg & 8) attrs |= A_BOLD;
        break;
    }
    char32_t ch = glyph.ch;
    // A terminal narrower than the video can cut a wide character in half at its last column.
    if (glyph.kind == WIDE_LEAD && x + 1 >= term_columns_) ch = U' ';
    wchar_t text[2] = {static_cast<wchar_t>(ch), 0};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cell);
}

namespace {

// Cells a UTF-8 text takes.
int text_columns(std::string_view text) {
    int columns = 0;
    while (!text.empty()) {
        Utf8Char c = decode_utf8(text);
        // A length of 0 would remove nothing and loop forever.
        if (c.length == 0) break;
        text.remove_prefix(c.length);
        columns += std::max(columns_of(c.value), 0);
    }
    return columns;
}

// The first characters of a UTF-8 text that fit the columns.
std::string fitting_start(std::string_view text, int columns) {
    std::string out;
    while (!text.empty()) {
        Utf8Char c = decode_utf8(text);
        if (c.length == 0) break;
        const int width = std::max(columns_of(c.value), 0);
        // A wide character that would overrun is left out whole, so the result may be one column
        // short. A negative width gives an empty string at once.
        if (width > columns) break;
        columns -= width;
        out.append(text.substr(0, c.length));
        text.remove_prefix(c.length);
    }
    return out;
}

}  // namespace

void Terminal::draw_status() {
    int y = term_rows_ - 1;
    // There is no status row when the terminal has no line below the system's rows, as with 25
    // rows or after shrinking.
    if (y < video_rows_) return;
    // A long line keeps its last part (the panel key) whole; the parts
    // before it share the rest of the row, each cut short with "...".
    std::string shown = status_text_;
    if (text_columns(shown) > term_columns_) {
        std::vector<std::string> parts;
        for (size_t from = 0;;) {
            const size_t bar = shown.find(" | ", from);
            parts.push_back(shown.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 3;
        }
        // A line without separators is not shortened here; the drawing loop cuts it at the right
        // edge.
        if (parts.size() > 1) {
            const int shared = static_cast<int>(parts.size()) - 1;
            // Each shared part is followed by a three-column separator. With 80 columns, a last
            // part of 15 and two others, each gets (80 - 15 - 6) / 2 = 29: 26 columns of text and
            // "...".
            const int share = (term_columns_ - text_columns(parts.back()) - 3 * shared) / shared;
            std::string line;
            for (int i = 0; i < shared; ++i) {
                const std::string& part = parts[static_cast<size_t>(i)];
                line += (text_columns(part) > share ? fitting_start(part, share - 3) + "..." : part) + " | ";
            }
            shown = line + parts.back();
        }
    }
    std::string_view text = shown;
    int x = 0;
    while (!text.empty() && x < term_columns_) {
        Utf8Char c = decode_utf8(text);
        if (c.length == 0) break;
        text.remove_prefix(c.length);
        int width = columns_of(c.value);
        // Combining and unprintable characters are skipped, as they have no cell of their own.
        if (width < 1) continue;
        if (x + width > term_columns_) break;
        draw_glyph(y, x, Glyph{c.value, STATUS_ATTR, width == 2 ? WIDE_LEAD : NARROW});
        x += width;
    }
    // Fills the row to its end so that nothing remains of a longer earlier text.
    for (; x < term_columns_; ++x) draw_glyph(y, x, Glyph{U' ', STATUS_ATTR, NARROW});
}

void Terminal::place_cursor() {
    if (!video_) return;
    uint16_t lines = video_->cursor_lines();
    int x = video_->cursor_x();
    int y = video_->cursor_y();
    int visibility = 1;
    // Bit 0x2000 hides the cursor, as does a position outside the visible rows or columns.
    // Otherwise the low five bits of the high byte choose the shape: 0x0607 gives the normal
    // cursor, 0x0007 the block.
    if ((lines & 0x2000) || x >= term_columns_ || y >= std::min(video_rows_, term_rows_))
        visibility = 0;
    else if (((lines >> 8) & 0x1F) == 0)
        visibility = 2;  // a block from the top line
    if (visibility != cursor_visibility_) {
        curs_set(visibility);
        cursor_visibility_ = visibility;
    }
    // Drawing moves the ncurses cursor, so this has to follow all cell and status output.
    if (visibility != 0) wmove(stdscr, y, x);
}

void Terminal::flush() {
    if (!active_) return;
    set_term(screen_);
    // Comes first because a new size redraws everything through resize(). This call then usually
    // finds the flags clear and returns below.
    check_terminal_size();
    last_flush_ms_ = clock_.now_ms();
    if (term_rows_ < MIN_ROWS || term_columns_ < MIN_COLUMNS) {
        // Until it is large enough again; resize() then redraws everything.
        werase(stdscr);
        const std::string notice = "Terminal too small: " + std::to_string(term_columns_) + " x " +
                                   std::to_string(term_rows_) + ", needs " + std::to_string(MIN_COLUMNS) +
                                   " x " + std::to_string(MIN_ROWS);
        // The notice is cut to the columns there are. The dirty flags stay set on this path.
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
        // Carries a lead byte at one row's right edge to the next row, so rows must be laid out
        // from top to bottom.
        bool carry = false;
        int visible_rows = std::min(video_rows_, term_rows_);
        int visible_columns = std::min(video_columns_, term_columns_);
        for (int y = 0; y < visible_rows; ++y) {
            bool ends_with_lead = false;
            layout_row(y, carry, row, ends_with_lead);
            carry = ends_with_lead;
            Glyph* drawn = drawn_.data() + static_cast<size_t>(y) * video_columns_;
            int drawn_until = 0;
            for (int x = 0; x < visible_columns; ++x) {
                if (row[x] == drawn[x]) continue;
                // Either half of a wide character changed: draw it whole.
                int at = row[x].kind == WIDE_TAIL ? x - 1 : x;
                // For a new wide character at columns 10 and 11 both cells differ. Column 10 draws
                // it and sets drawn_until to 12, so column 11, which points back to 10, is
                // skipped.
                if (at < drawn_until) continue;
                draw_glyph(y, at, row[at]);
                drawn_until = at + (row[at].kind == WIDE_LEAD ? 2 : 1);
            }
            // Columns past the terminal's edge are recorded as drawn too; resize() forgets them
            // all before they can come into view.
            std::copy(row.begin(), row.end(), drawn);
        }
        // Cleared after the last row, because layout_row() reads the marks to tell fresh bytes
        // from orphaned trails.
        std::fill(touched_.begin(), touched_.end(), 0);
    }
    if (status_dirty_) draw_status();
    place_cursor();
    cells_dirty_ = cursor_dirty_ = status_dirty_ = false;
    // The two calls send the gathered changes as one update, and fflush pushes them out of the
    // stream's buffer.
    wnoutrefresh(stdscr);
    doupdate();
    std::fflush(output_);
}

void Terminal::resume() {
    if (!active_) return;
    set_term(screen_);
    // The signal handler gave the shell its modes back behind ncurses' back:
    // let ncurses leave and enter again, then draw every cell.
    endwin();
    // A refresh after endwin puts ncurses back into full-screen mode.
    refresh();
    clearok(curscr, TRUE);
    std::fill(drawn_.begin(), drawn_.end(), Glyph{0, 0, UNKNOWN});
    // The shell may have changed the cursor, so the remembered state is dropped and place_cursor()
    // sets it again.
    cursor_visibility_ = -1;
    cells_dirty_ = cursor_dirty_ = status_dirty_ = true;
    flush();
}

void Terminal::restore() {
    if (!active_) return;
    set_term(screen_);
    endwin();
    std::fflush(output_);
    // Nothing sets this back to true, so a restored Terminal cannot be resumed.
    active_ = false;
}

}  // namespace platform::host
