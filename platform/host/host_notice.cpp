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
    const int inner = width - 4;
    if (inner < 1) return;
    std::vector<std::string> lines = wrap(utf8_to_cells(text), static_cast<size_t>(inner), TEXT_LINES);
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    lines.emplace_back();
    lines.push_back(utf8_to_cells("Enter, Esc or any key: go on"));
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
