#pragma once
// Text-mode video with a DOS/V shadow buffer: rows x columns cells of
// (character byte, attribute byte). The system writes cells and asks for
// them to be shown; a VideoSink (the host renderer, or nothing in tests)
// learns which cells changed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class VideoSink {
public:
    virtual ~VideoSink() = default;
    // Cells first .. first + count - 1 (row-major index) were shown.
    virtual void cells_shown(int first, int count) = 0;
    virtual void cursor_changed() = 0;
};

// Start/end scan lines of the cursor, as the video BIOS keeps them.
inline constexpr uint16_t CURSOR_LINES_HIDDEN = 0x2000;
inline constexpr uint16_t CURSOR_LINES_FULL = 0x0007;
inline constexpr uint16_t CURSOR_LINES_HALF = 0x0407;

class Video {
public:
    Video(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int cell_count() const { return rows_ * columns_; }

    // The shadow buffer: cell_count() * 2 bytes, character then attribute.
    uint8_t* cells() { return cells_.data(); }
    const uint8_t* cells() const { return cells_.data(); }
    uint8_t char_at(int x, int y) const { return cells_[static_cast<size_t>(index(x, y)) * 2]; }
    uint8_t attr_at(int x, int y) const { return cells_[static_cast<size_t>(index(x, y)) * 2 + 1]; }

    // Shows cells of the shadow buffer; the range is clipped to the buffer.
    void show_cells(int first, int count);

    void set_cursor(int x, int y);
    int cursor_x() const { return cursor_x_; }
    int cursor_y() const { return cursor_y_; }
    void set_cursor_lines(uint16_t lines);
    uint16_t cursor_lines() const { return cursor_lines_; }

    void set_sink(VideoSink* sink) { sink_ = sink; }

private:
    int index(int x, int y) const { return y * columns_ + x; }
    int rows_;
    int columns_;
    std::vector<uint8_t> cells_;
    int cursor_x_ = 0;
    int cursor_y_ = 0;
    uint16_t cursor_lines_ = CURSOR_LINES_FULL;
    VideoSink* sink_ = nullptr;
};

}  // namespace platform
