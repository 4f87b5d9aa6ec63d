#pragma once
// What the host's own boxes (the drive panel, notices) are made of: keys
// read as BIOS key words, CP932 text laid out over lines of cells, text put
// on the screen, and the system's screen saved and put back.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace platform::host {

inline constexpr uint8_t PANEL_ATTR = 0x1F;     // white on blue
inline constexpr uint8_t SELECTED_ATTR = 0x71;  // blue on white: the selected drive
inline constexpr uint8_t ERROR_ATTR = 0x1E;     // yellow on blue
inline constexpr uint8_t INPUT_ATTR = 0x70;     // black on white: the text field

// DOS/V line-drawing bytes.
inline constexpr char BOX_TOP_LEFT = 0x01;
inline constexpr char BOX_TOP_RIGHT = 0x02;
inline constexpr char BOX_BOTTOM_LEFT = 0x03;
inline constexpr char BOX_BOTTOM_RIGHT = 0x04;
inline constexpr char BOX_VERTICAL = 0x05;
inline constexpr char BOX_HORIZONTAL = 0x06;

[[nodiscard]] uint8_t char_of(uint16_t key);
[[nodiscard]] uint8_t scan_of(uint16_t key);
[[nodiscard]] bool is_escape(uint16_t key);
[[nodiscard]] bool is_f12(uint16_t key);
[[nodiscard]] bool is_insert(uint16_t key);
[[nodiscard]] bool is_enter(uint16_t key);
[[nodiscard]] bool is_backspace(uint16_t key);
[[nodiscard]] bool is_tab(uint16_t key);
// The letter of a key, upper case; 0 for anything else.
[[nodiscard]] char letter_of(uint16_t key);

// Cell offsets at which a character of CP932 text starts.
[[nodiscard]] std::vector<size_t> character_starts(std::string_view text);
// CP932 text over exactly `count` lines of `width` cells, broken after a
// space where one is at hand; what does not fit is left out.
[[nodiscard]] std::vector<std::string> wrap(std::string_view text, size_t width, int count);
// Replaces what a terminal would take as control: the host status line
// goes to the terminal as it stands.
[[nodiscard]] std::string printable_utf8(std::string_view text);
// A UTF-8 name cut to `columns` characters, keeping its end (the file's own
// name) after "...".
[[nodiscard]] std::string cut_name(const std::string& name, size_t columns);
// UTF-8 text as screen cells (CP932); characters without a CP932 form,
// control characters and broken bytes become '?'.
[[nodiscard]] std::string utf8_to_cells(std::string_view text);

// CP932 cells at (x, y) over `width` columns, the rest of them blank;
// half a double-width character is never shown.
void put_text(Video& video, int x, int y, int width, std::string_view cells, uint8_t attr);
// A box frame with a title in its top border.
void put_frame(Video& video, int x, int y, int width, int height, const std::string& title);

// The system's screen and cursor, put back however the panel ends.
class SavedScreen {
public:
    explicit SavedScreen(Video& video)
        : video_(video),
          cells_(video.cells(), video.cells() + video.cell_count() * 2),
          cursor_x_(video.cursor_x()),
          cursor_y_(video.cursor_y()),
          cursor_lines_(video.cursor_lines()) {}
    ~SavedScreen() {
        std::memcpy(video_.cells(), cells_.data(), cells_.size());
        video_.set_cursor(cursor_x_, cursor_y_);
        video_.set_cursor_lines(cursor_lines_);
        video_.show_cells(0, video_.cell_count());
    }
    SavedScreen(const SavedScreen&) = delete;
    SavedScreen& operator=(const SavedScreen&) = delete;

private:
    Video& video_;
    std::vector<uint8_t> cells_;
    int cursor_x_;
    int cursor_y_;
    uint16_t cursor_lines_;
};


}  // namespace platform::host
