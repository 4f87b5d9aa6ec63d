/*
 * Brings a terminal into full-screen mode for a UTF-8 ncurses program and collects what is needed
 * to leave it again. open_ncurses() runs in a fixed order: character type, saved terminal modes,
 * size, terminal type, then input modes and colours. Refusals after newterm() call endwin() first,
 * so the message meets a normal screen. The handle frees the screen on those paths.
 */
#include "platform/host/terminal_setup.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace platform::host {

namespace {

bool ctype_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string size_refusal(int rows, int columns) {
    return "The terminal is " + std::to_string(columns) + " x " + std::to_string(rows) +
           "; at least " + std::to_string(TERMINAL_MIN_COLUMNS) + " x " +
           std::to_string(TERMINAL_MIN_ROWS) + " (columns x rows) is needed.";
}

// A terminfo string without its padding marks ("$<5>").
std::string capability(const char* name) {
    // tigetstr() gives null for a capability the terminal lacks and -1 for a name that is no
    // string capability; both become an empty text. It needs the terminal description that
    // newterm() loads.
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    std::string out;
    for (const char* p = value; *p; ++p) {
        // "a$<5>b" becomes "ab"; a mark without its '>' is kept as text. The marks are
        // instructions to tputs() and would show up if written out directly.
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

ColourMode setup_colours() {
    if (!has_colors() || start_color() == ERR) return ColourMode::NONE;
    // Pair 0 is the terminal's default and cannot be used for this, so 16 x 16 pairs take the
    // numbers 1 to 256 and COLOR_PAIRS must be at least 257.
    if (COLORS >= 16 && COLOR_PAIRS > 256) {
        for (int bg = 0; bg < 16; ++bg)
            for (int fg = 0; fg < 16; ++fg) init_pair(static_cast<short>(1 + bg * 16 + fg), fg, bg);
        return ColourMode::COLOURS_16;
    }
    if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        // With just 64 pairs the numbers end at 63, so pair 64, white on white, is left out;
        // draw_glyph() handles its absence.
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (1 + bg * 8 + fg < COLOR_PAIRS) init_pair(static_cast<short>(1 + bg * 8 + fg), fg, bg);
        return ColourMode::COLOURS_8;
    }
    return ColourMode::NONE;
}

NcursesOpen refused(std::string why) { return {NcursesTerminal{}, std::move(why)}; }

}  // namespace

void ScreenDeleter::operator()(::screen* screen) const { delscreen(screen); }

bool ensure_utf8_ctype() {
    // The locale must both exist and use UTF-8: a plain "C" locale can be set but fails the second
    // test.
    if (std::setlocale(LC_CTYPE, "") && ctype_is_utf8()) return true;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) && ctype_is_utf8()) return true;
    }
    return false;
}

NcursesOpen open_ncurses(const TerminalOptions& options) {
    // Done before newterm(), as ncurses goes by the locale in force when it handles characters.
    if (!ensure_utf8_ctype()) return refused("No UTF-8 character set is available (the C.UTF-8 locale is missing).");
    TerminalRestoreInfo info;
    info.output_fd = fileno(options.output);
    info.input_fd = fileno(options.input);
    // Read before ncurses changes the modes. Input that is no terminal leaves has_termios false.
    info.has_termios = tcgetattr(info.input_fd, &info.termios) == 0;

    int rows = options.rows;
    int columns = options.columns;
    // A size given only in part counts as none. If the terminal does not tell its size either,
    // both stay 0 and ncurses decides below.
    if (rows <= 0 || columns <= 0) {
        rows = columns = 0;
        struct winsize size {};
        if (ioctl(info.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            rows = size.ws_row;
            columns = size.ws_col;
        }
    }
    // A size already known to be too small is refused before the screen is switched.
    if (rows > 0 && (rows < TERMINAL_MIN_ROWS || columns < TERMINAL_MIN_COLUMNS))
        return refused(size_refusal(rows, columns));

    const char* type = options.type.empty() ? std::getenv("TERM") : options.type.c_str();
    if (type == nullptr || *type == '\0') return refused("TERM is not set: the terminal type is unknown.");
    ScreenHandle screen(newterm(type, options.output, options.input));
    if (!screen) return refused(std::string("The terminal type \"") + type + "\" is unknown.");
    set_term(screen.get());
    // A terminal that cannot place the cursor would show nothing of the
    // screen while keys still act on it.
    if (capability("cup").empty()) {
        endwin();
        return refused(std::string("The terminal type \"") + type +
                       "\" cannot place the cursor: a full-screen terminal is needed.");
    }
    if (rows > 0) {
        if (rows != LINES || columns != COLS) resize_term(rows, columns);
    } else {
        rows = LINES;
        columns = COLS;
    }
    // Needed again for a size that only ncurses could supply.
    if (rows < TERMINAL_MIN_ROWS || columns < TERMINAL_MIN_COLUMNS) {
        endwin();
        return refused(size_refusal(rows, columns));
    }
    // Raw input: Ctrl-C reaches the system as a key. Keys are read and
    // decoded by our own keyboard, never by ncurses.
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    // Function and arrow keys stay as their raw byte sequences.
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    // The cursor must end up where wmove() put it, as the user sees it there.
    leaveok(stdscr, FALSE);
    // A glyph in the bottom right cell must not scroll the screen.
    scrollok(stdscr, FALSE);
    info.reset = capability("sgr0") + capability("cnorm") + capability("rmcup");

    NcursesTerminal terminal;
    terminal.screen = std::move(screen);
    terminal.rows = rows;
    terminal.columns = columns;
    terminal.output_is_tty = isatty(info.output_fd) != 0;
    terminal.colours = setup_colours();
    terminal.restore_info = std::move(info);
    return {std::move(terminal), {}};
}

}  // namespace platform::host
