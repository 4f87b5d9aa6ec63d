/*
 * Shows a few lines of text in a box sized to fit them, waits for the user to confirm, and then
 * restores the screen beneath.
 */
#include "ops/notice.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "ui/dialogs.h"
#include "ui/screen.h"

namespace ops {

namespace {

constexpr uint8_t ATTR_NOTICE_BOX = 0x0C;

}  // namespace

void show_notice(ui::Ui& ui, int x, int y, std::initializer_list<const char*> lines) {
    int width = 0;
    for (const char* line : lines) width = std::max(width, static_cast<int>(std::strlen(line)));
    // Text starts at x + 2, so a longest line of 10 puts the right border at x + 14.
    const int x2 = x + width + 4;
    const int y2 = y + static_cast<int>(lines.size()) + 1;
    std::optional<platform::Block> saved = ui::rect_buffer(ui, x, y, x2, y2);
    if (saved) ui.screen.save_rect(x, y, x2, y2, std::span<uint8_t>(saved->data(), saved->size()));
    ui.screen.draw_box(x, y, x2, y2, ATTR_NOTICE_BOX);
    int row = y + 1;
    for (const char* line : lines) ui.screen.put_text(x + 2, row++, ATTR_NOTICE_BOX, line);
    ui::pause_confirm(ui, x2 + 2, y);
    // Without memory for the copy the notice still appears, but its box stays on the screen.
    if (saved) ui.screen.restore_rect(x, y, x2, y2, std::span<const uint8_t>(saved->data(), saved->size()));
}

}  // namespace ops
