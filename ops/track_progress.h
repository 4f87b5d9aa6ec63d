#pragma once
// The progress lines of the loops that go through a diskette track by
// track: a status line with the track and percentage, and the bar under
// it, which gains a cell every fourth track; and the rule of a bar filled
// by a percentage.
#include <cstdint>

#include "disk/disk_state.h"
#include "ui/screen.h"

namespace ops {

class TrackProgress {
public:
    // The status line at row y, the bar from (x, y + 1) in the current
    // format's blank, shown now with the cursor hidden.
    TrackProgress(ui::Screen& screen, const disk::CurrentFormat& format, int x, int y, uint8_t blank_attr,
                  uint8_t cell_attr);

    // Track t (from 0): status_format with `shown` at (status_x, y), the
    // percentage of the last track at (x + 17, y), and a bar cell when t
    // is a multiple of four.
    void show(int t, int status_x, const char* status_format, int shown, const char* percent_format = "(%3u%%)");

private:
    ui::Screen& screen_;
    const disk::CurrentFormat& format_;
    int x_;
    int y_;
    uint8_t cell_attr_;
    int cells_ = 0;
};

// The cells of a bar `length` long at `percent`: rounded down, but at least
// one, and never past its end.
[[nodiscard]] int bar_cells(int length, int percent);

}  // namespace ops
