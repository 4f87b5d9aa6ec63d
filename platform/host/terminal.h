#pragma once
// Drawing the system's text screen on a Linux terminal through ncursesw:
// only the cells that changed since the last update are drawn. Cells reach
// the terminal only when the system shows them; changes are gathered and
// written in one terminal update when the system waits for a key, and at
// most 60 times a second while it works.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host/glyph_layout.h"
#include "platform/host/terminal_setup.h"
#include "platform/video.h"

namespace platform::host {

class Terminal;

struct [[nodiscard]] TerminalOpen {
    std::unique_ptr<Terminal> terminal;
    std::string error;  // why the terminal cannot be used, when terminal is empty
};

class Terminal : public platform::VideoSink {
public:
    static constexpr int MIN_ROWS = TERMINAL_MIN_ROWS;
    static constexpr int MIN_COLUMNS = TERMINAL_MIN_COLUMNS;
    static constexpr uint64_t MIN_FLUSH_INTERVAL_MS = 16;

    // Starts full-screen mode, or says why it cannot (too small, unknown
    // terminal type, no UTF-8 locale).
    static TerminalOpen open(const TerminalOptions& options, platform::Clock& clock);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The rows the system gets: all of them, less the status line when the
    // terminal has more than MIN_ROWS.
    int video_rows() const { return video_rows_; }
    int video_columns() const { return video_columns_; }

    // Renders this video from now on (its current cells are drawn at the
    // next flush).
    void attach(platform::Video& video);

    void cells_shown(int first, int count) override;
    void cursor_changed() override;

    // Writes every pending change in one terminal update.
    void flush();
    // Flushes when the last flush is at least MIN_FLUSH_INTERVAL_MS ago.
    void flush_if_due();
    // The host status line below the system's rows (UTF-8).
    void set_status_text(std::string utf8);
    const std::string& status_text() const { return status_text_; }
    // Takes a new terminal size and redraws everything from what was shown.
    void resize(int rows, int columns);
    // False while the terminal is too small to show the screen (it shows
    // "Terminal too small" instead); the size is looked at first.
    bool shows_screen();
    void bell();

    // Leaves full-screen mode; the terminal is as it was. Idempotent.
    void restore();
    // Full screen again after the process was stopped and continued (the
    // terminal was given back to the shell meanwhile): everything redrawn.
    void resume();
    const TerminalRestoreInfo& restore_info() const { return restore_info_; }

private:
    Terminal(platform::Clock& clock, NcursesTerminal terminal, FILE* output);
    void check_terminal_size();
    void draw_glyph(int y, int x, const Glyph& glyph);
    void draw_status();
    void place_cursor();

    platform::Clock& clock_;
    ScreenHandle screen_;
    FILE* output_;
    bool active_ = true;
    bool output_is_tty_ = false;
    TerminalRestoreInfo restore_info_;
    ColourMode colour_mode_ = ColourMode::NONE;
    int term_rows_;
    int term_columns_;
    int video_rows_;
    int video_columns_;
    platform::Video* video_ = nullptr;
    std::vector<uint8_t> shown_;  // the cells as last shown: byte, attribute
    std::vector<Glyph> drawn_;    // what the terminal holds, per cell
    std::vector<uint8_t> role_;   // per cell: single, lead, trail or orphaned trail
    std::vector<uint8_t> touched_;  // shown since the last flush
    bool cells_dirty_ = false;
    bool cursor_dirty_ = false;
    bool status_dirty_ = false;
    std::string status_text_;
    int cursor_visibility_ = -1;
    uint64_t last_flush_ms_ = 0;
};

}  // namespace platform::host
