/*
 * Shows a one-letter field that starts with the current drive, then selects the drive typed.
 * Without a buffer for the screen beneath it, nothing is drawn or changed.
 */
#include "filer/drive_box.h"

#include <span>

#include "filer/path_text.h"
#include "ui/line_editor.h"
#include "ui/widgets.h"

namespace filer {

void choose_drive(ui::Ui& ui, int x, int y) {
    auto& dos = ui.machine.dos;
    char letter[2] = {static_cast<char>('A' + dos.current_drive()), 0};
    auto buffer = ui::rect_buffer(ui, x, y, x + 30, y + 2);
    if (!buffer) return;
    auto& screen = ui.screen;
    screen.save_rect(x, y, x + 30, y + 2, std::span(buffer->data(), buffer->size()));
    screen.draw_box(x, y, x + 22, y + 2, ui::ATTR_FRAME);
    screen.set_cursor_shape(ui::CURSOR_FULL);
    screen.put_text(x + 1, y + 1, 0x0F, "Drive[ ]");
    (void)ui::edit_line(ui, x + 7, y + 1, letter, 1, 0);
    screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    char upper = static_cast<char>(upper_case(letter)[0]);
    // The result of the edit is ignored, so the letter left in the field counts however editing
    // ended.
    if (upper >= 'A' && upper <= 'Z') (void)dos.select_drive(upper - 'A');
    screen.restore_rect(x, y, x + 30, y + 2, std::span<const uint8_t>(buffer->data(), buffer->size()));
}

}  // namespace filer
