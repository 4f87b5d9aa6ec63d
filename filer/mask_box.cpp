#include "filer/mask_box.h"

#include <cstring>
#include <span>

#include "filer/path_text.h"
#include "ui/dialogs.h"
#include "ui/line_editor.h"
#include "ui/widgets.h"

namespace filer {

namespace {

constexpr int BEEP_REFUSED = 0;

}  // namespace

void edit_mask(ui::Ui& ui, int x, int y, char* mask) {
    auto buffer = ui::rect_buffer(ui, x, y, x + 30, y + 2);
    if (!buffer) return;
    char before[FILER_MASK_SIZE] = {};
    std::memcpy(before, mask, FILER_MASK_SIZE - 1);
    auto& screen = ui.screen;
    screen.save_rect(x, y, x + 30, y + 2, std::span(buffer->data(), buffer->size()));
    screen.draw_box(x, y, x + 22, y + 2, ui::ATTR_FRAME);
    screen.put_text(x + 1, y + 1, 0x0F, "Mask [             ]");
    screen.set_cursor_shape(ui::CURSOR_FULL);
    (void)ui::edit_line(ui, x + 7, y + 1, mask, static_cast<int>(FILER_MASK_SIZE - 1),
                        static_cast<int>(std::strlen(mask)));
    screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    screen.restore_rect(x, y, x + 30, y + 2, std::span<const uint8_t>(buffer->data(), buffer->size()));
    // A mask with a path in it would list another directory under this
    // one's name, and the chosen paths would be wrong.
    if (!is_plain_mask(mask)) {
        ui::beep(ui, BEEP_REFUSED);
        std::memcpy(mask, before, FILER_MASK_SIZE);
    }
}

}  // namespace filer
