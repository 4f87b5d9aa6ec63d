#pragma once
// The shadow screen and text output of both programs. Text is CP932 bytes;
// columns and lengths count bytes. Coordinates are (x, y) = (column, row).
// Every write is clipped to the shadow buffer.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/machine.h"

namespace ui {

inline constexpr int CURSOR_HIDDEN = 0;
inline constexpr int CURSOR_FULL = 1;
inline constexpr int CURSOR_HALF = 2;

// Attributes the toolkit and its dialogs use.
inline constexpr uint8_t ATTR_ERASE = 0x00;
inline constexpr uint8_t ATTR_FRAME = 0x0A;
inline constexpr uint8_t ATTR_TITLE = 0x0B;
inline constexpr uint8_t ATTR_HOTKEY = 0x0C;
inline constexpr uint8_t ATTR_NOTICE = 0x0E;
inline constexpr uint8_t ATTR_TEXT = 0x0F;
inline constexpr uint8_t ATTR_EDIT_LABEL = 0x9F;
inline constexpr uint8_t ATTR_HOTKEY_HIGHLIGHT = 0xC0;
inline constexpr uint8_t ATTR_HIGHLIGHT = 0xF0;
inline constexpr uint8_t ATTR_CONFIRM = 0xFC;

inline constexpr int PRINT_BUFFER_SIZE = 130;

struct ShadowScreen {
    int16_t rows = 25;
    int16_t columns = 80;
    uint16_t default_attr = 15;
};

// Bytes a saved rectangle takes: 2 per cell.
[[nodiscard]] size_t rect_bytes(int x1, int y1, int x2, int y2);

class Screen {
public:
    explicit Screen(platform::Machine& machine);

    void screen_init();
    const ShadowScreen& shadow() const { return shadow_; }
    int rows() const { return shadow_.rows; }
    int columns() const { return shadow_.columns; }
    // Left column of the 64-column work area: columns / 2 - 32.
    int ui_left() const { return shadow_.columns / 2 - 32; }

    void clear_screen();
    void refresh_cells(int first, int count);
    void put_text(int x, int y, uint8_t attr, const char* text);
    void put_text_at_cursor(const char* text);
    void print_at(int x, int y, uint8_t attr, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void put_hotkey_text(int x, int y, uint8_t first_attr, uint8_t rest_attr, const char* text);
    void teletype_char(uint8_t c);
    void put_spaces(int n);
    void console_print(const char* text);
    void set_attr_span(int x, int y, int n, uint8_t attr);
    void set_hotkey_attr_span(int x, int y, int n, uint8_t first_attr, uint8_t rest_attr);
    void draw_box(int x1, int y1, int x2, int y2, uint8_t attr);
    // The buffer holds rows of cells (char, attr); nothing past its end is
    // read or written.
    void save_rect(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer);
    void restore_rect(int x1, int y1, int x2, int y2, std::span<const uint8_t> buffer);
    void scroll_up_line(int x1, int y1, int x2, int y2);
    void scroll_down_line(int x1, int y1, int x2, int y2);
    void scroll_region_up(int x1, int y1, int x2, int y2);
    void set_cursor_shape(int kind);
    void save_cursor_shape();
    void restore_cursor_shape();
    void set_cursor(int x, int y);
    int cursor_row() const;

private:
    void write_string(int x, int y, int attr, const uint8_t* text);

    platform::Machine& machine_;
    ShadowScreen shadow_;
    uint16_t saved_cursor_lines_ = platform::CURSOR_LINES_FULL;
};

}  // namespace ui
