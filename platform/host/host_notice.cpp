/*
 * Draws host messages straight into the video cells, two bytes to a cell. The box is modal: it is
 * laid out, shown and held until read_key returns, and the key is dropped. LineNotice returns at
 * once instead and keeps two copies of the bottom row, as it was and as drawn, which take_down()
 * needs to tell its own cells from later output.
 */
#include "platform/host/host_notice.h"

#include <algorithm>

#include "platform/host/panel_text.h"

namespace platform::host {

namespace {

constexpr int MAX_WIDTH = 76;
constexpr int TEXT_LINES = 4;

}  // namespace

void run_notice_box(platform::Video& video, const std::function<uint16_t()>& read_key, const std::string& text) {
    SavedScreen saved(video);
    const int width = std::min(MAX_WIDTH, video.columns());
    // A frame column and a blank on either side take four columns: an 80-column screen gives width
    // 76 and inner 72. Below five columns the call returns without waiting for a key.
    const int inner = width - 4;
    if (inner < 1) return;
    std::vector<std::string> lines = wrap(utf8_to_cells(text), static_cast<size_t>(inner), TEXT_LINES);
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    lines.emplace_back();
    lines.push_back(utf8_to_cells("Enter, Esc or any key: go on"));
    // One text line, the blank, the hint and the frame make 5 rows. On a shorter screen the last
    // lines drop out, the hint first.
    const int height = std::min(static_cast<int>(lines.size()) + 2, video.rows());
    const int x0 = (video.columns() - width) / 2;
    const int y0 = (video.rows() - height) / 2;
    put_frame(video, x0, y0, width, height, " Host drives ");
    for (int row = 1; row < height - 1; ++row) {
        const bool message = row - 1 < static_cast<int>(lines.size()) - 2;
        put_text(video, x0 + 1, y0 + row, 1, " ", PANEL_ATTR);
        put_text(video, x0 + 2, y0 + row, inner, lines[static_cast<size_t>(row - 1)],
                 message ? ERROR_ATTR : PANEL_ATTR);
        put_text(video, x0 + width - 2, y0 + row, 1, " ", PANEL_ATTR);
    }
    video.set_cursor_lines(CURSOR_LINES_HIDDEN);
    video.show_cells(y0 * video.columns(), height * video.columns());
    (void)read_key();
}

}  // namespace platform::host

namespace platform::host {

void LineNotice::show(const std::string& text) {
    // Has to come first, or under_ would save the old notice as the system's text.
    take_down();
    row_ = video_.rows() - 1;
    const int columns = video_.columns();
    uint8_t* row = video_.cells() + static_cast<size_t>(row_) * columns * 2;
    under_.assign(row, row + columns * 2);
    std::string cells = " " + utf8_to_cells(text) + " ";
    const int x = std::max(0, (columns - static_cast<int>(cells.size())) / 2);
    put_text(video_, 0, row_, columns, "", ERROR_ATTR);
    put_text(video_, x, row_, columns - x, cells, ERROR_ATTR);
    drawn_.assign(row, row + columns * 2);
    video_.show_cells(row_ * columns, columns);
}

void LineNotice::take_down() {
    if (!shown()) return;
    const int columns = video_.columns();
    uint8_t* row = video_.cells() + static_cast<size_t>(row_) * columns * 2;
    for (size_t i = 0; i + 1 < under_.size(); i += 2) {
        if (row[i] != drawn_[i] || row[i + 1] != drawn_[i + 1]) continue;
        row[i] = under_[i];
        row[i + 1] = under_[i + 1];
    }
    // An empty under_ makes shown() false, so a repeated call does nothing.
    under_.clear();
    drawn_.clear();
    video_.show_cells(row_ * columns, columns);
}

std::string swap_notice_text(char letter, const platform::floppy::DiskDrive& drive) {
    const std::string head = std::string(1, letter) + ": no change of diskette seen - ";
    if (drive.holds_device()) return head + "swap the diskette in " + drive.path();
    return head + "F12 or Ctrl-] swaps the diskette";
}

}  // namespace platform::host
