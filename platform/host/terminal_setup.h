#pragma once
// Setting up ncursesw on a terminal: a UTF-8 character type whatever the
// locale, the terminal type and size, raw input and the colour pairs.
#include <termios.h>

#include <cstdio>
#include <memory>
#include <string>

struct screen;  // ncurses' SCREEN

namespace platform::host {

inline constexpr int TERMINAL_MIN_ROWS = 25;
inline constexpr int TERMINAL_MIN_COLUMNS = 80;

struct TerminalOptions {
    FILE* output = stdout;
    FILE* input = stdin;
    std::string type;  // terminfo name; empty takes $TERM
    // Size to use instead of asking the terminal (tests write to a file).
    int rows = 0;
    int columns = 0;
};

// What a signal handler needs to put the terminal back without ncurses.
struct TerminalRestoreInfo {
    int output_fd = -1;
    int input_fd = -1;
    bool has_termios = false;
    struct termios termios {};
    std::string reset;  // attributes off, cursor shown, alternate screen left
};

// Frees an ncurses screen; leaving full-screen mode is the owner's part.
struct ScreenDeleter {
    void operator()(::screen* screen) const;
};
using ScreenHandle = std::unique_ptr<::screen, ScreenDeleter>;

// How PC colours reach the terminal: 16 x 16 pairs, 8 x 8 with bold for
// bright, or none (reverse for a background).
enum class ColourMode { COLOURS_16, COLOURS_8, NONE };

// A terminal in full-screen mode, its screen current.
struct NcursesTerminal {
    ScreenHandle screen;
    int rows = 0;
    int columns = 0;
    bool output_is_tty = false;
    ColourMode colours = ColourMode::NONE;
    TerminalRestoreInfo restore_info;
};

struct [[nodiscard]] NcursesOpen {
    NcursesTerminal terminal;
    std::string error;  // why the terminal cannot be used; empty on success
};

// Starts full-screen mode, or says why it cannot (too small, unknown
// terminal type, no UTF-8 locale, no cursor addressing).
NcursesOpen open_ncurses(const TerminalOptions& options);

// Makes the character type UTF-8 for ncursesw: the environment's locale when
// it is UTF-8, else C.UTF-8. False when neither is available.
[[nodiscard]] bool ensure_utf8_ctype();

}  // namespace platform::host
