/*
 * Holds the shadow buffer and cursor, and passes changes to the sink when one is set. Writes to
 * cells stay unannounced until show_cells is called.
 */
#include "platform/video.h"

#include <algorithm>

namespace platform {

Video::Video(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows) * columns * 2) {
    for (size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = 0x07;
    }
}

void Video::show_cells(int first, int count) {
    int begin = std::max(first, 0);
    // The end is counted from the unclipped first: first -2 and count 5 show cells 0 to 2.
    int end = std::min(first + std::max(count, 0), cell_count());
    if (begin < end && sink_) sink_->cells_shown(begin, end - begin);
}

void Video::set_cursor(int x, int y) {
    cursor_x_ = std::clamp(x, 0, columns_ - 1);
    cursor_y_ = std::clamp(y, 0, rows_ - 1);
    if (sink_) sink_->cursor_changed();
}

void Video::set_cursor_lines(uint16_t lines) {
    cursor_lines_ = lines;
    if (sink_) sink_->cursor_changed();
}

}  // namespace platform
