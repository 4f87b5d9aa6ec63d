#include "ops/track_progress.h"

#include <algorithm>

namespace ops {

namespace {

constexpr uint8_t ATTR_STATUS = 0x0B;
constexpr uint8_t ATTR_PERCENT = 0x0E;

}  // namespace

TrackProgress::TrackProgress(ui::Screen& screen, const disk::CurrentFormat& format, int x, int y, uint8_t blank_attr,
                             uint8_t cell_attr)
    : screen_(screen), format_(format), x_(x), y_(y), cell_attr_(cell_attr) {
    screen_.set_cursor_shape(ui::CURSOR_HIDDEN);
    screen_.put_text(x_, y_ + 1, blank_attr, format_.bar_blank);
}

void TrackProgress::show(int t, int status_x, const char* status_format, int shown, const char* percent_format) {
    screen_.print_at(status_x, y_, ATTR_STATUS, status_format, shown);
    const unsigned last = format_.last_track > 0 ? static_cast<unsigned>(format_.last_track) : 1;
    screen_.print_at(x_ + 17, y_, ATTR_PERCENT, percent_format, static_cast<unsigned>(t) * 100 / last);
    if (t % 4 == 0) screen_.put_text(x_ + cells_++, y_ + 1, cell_attr_, " ");
}

int bar_cells(int length, int percent) { return std::clamp(length * percent / 100, 1, std::max(length, 1)); }

}  // namespace ops
