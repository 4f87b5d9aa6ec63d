#pragma once
// Notices the user confirms with a key, shown over an operation dialog. The
// rows a notice takes are cleared across the dialog first, so no line of
// the screen before shows beside it, and everything under it comes back
// when it goes.
#include <initializer_list>
#include <string_view>

#include "ui/ui.h"

namespace ops {

// The box of the dialog a notice is shown over.
struct Frame {
    int x1;
    int y1;
    int x2;
    int y2;
};

// Where a notice of a fixed layout goes: its box, the column of its lines
// (from the row under the top border on) and the corner of its " 確認 " box.
struct NoticePlace {
    int x1;
    int y1;
    int x2;
    int y2;
    int text_x;
    int confirm_x;
    int confirm_y;
};

void show_notice_at(ui::Ui& ui, const Frame& dialog, const NoticePlace& place,
                    std::initializer_list<std::string_view> lines);

// A notice of our own: near (x, y), moved so that it stays inside the
// dialog and the screen, lines too wide for the dialog wrapped, and the
// " 確認 " box in its lower right corner.
void show_notice(ui::Ui& ui, const Frame& dialog, int x, int y, std::initializer_list<std::string_view> lines);

}  // namespace ops
