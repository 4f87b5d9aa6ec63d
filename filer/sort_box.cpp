/*
 * Runs a modal box with two option fields and folds both choices into one sort code. The screen
 * area is saved before anything is drawn, then a loop edits one field at a time until
 * navigate_fields clears running. Only after that are the caller's code and the memory written and
 * the screen put back.
 */
#include "filer/sort_box.h"

#include <algorithm>
#include <span>

#include "types/sort_code.h"
#include "ui/dialogs.h"
#include "ui/widgets.h"

namespace filer {

void choose_sort(ui::Ui& ui, SortMemory& memory, int x, int y, int& sort_code) {
    ui::OptionSelector key;
    key.count = 5;
    key.item_width = 4;
    key.label_width = 5;
    // The clamp keeps the starting choice within the five items, whatever the memory holds.
    key.selected = std::clamp<int16_t>(memory.last_sort_key, 0, 4);
    key.label = "SORT ";
    key.items[0] = "Off ";
    key.items[1] = "Name";
    key.items[2] = "Ext ";
    key.items[3] = "Size";
    key.items[4] = "Date";
    ui::OptionSelector direction;
    direction.count = 2;
    direction.item_width = 7;
    direction.label_width = 10;
    direction.selected = std::clamp<int16_t>(memory.last_sort_direction, 0, 1);
    direction.label = "DIRECTION ";
    direction.items[0] = "Ascend ";
    direction.items[1] = "Descend";

    auto buffer = ui::rect_buffer(ui, x, y, x + 40, y + 3);
    // Without a buffer nothing has been drawn yet, and sort_code and memory keep their old values.
    if (!buffer) return;
    auto& screen = ui.screen;
    // Buffer size, save and restore must use the same rectangle; it reaches x + 40, past the
    // frame's right edge at x + 32.
    screen.save_rect(x, y, x + 40, y + 3, std::span(buffer->data(), buffer->size()));
    screen.draw_box(x, y, x + 32, y + 3, ui::ATTR_FRAME);
    (void)ui::option_selector(ui, x + 2, y + 1, ui::SELECTOR_SHOW, key);
    (void)ui::option_selector(ui, x + 2, y + 2, ui::SELECTOR_SHOW, direction);
    int field = 0;
    int running = 1;
    while (running) {
        int ended = field == 0 ? ui::option_selector(ui, x + 2, y + 1, ui::SELECTOR_EDIT, key)
                               : ui::option_selector(ui, x + 2, y + 2, ui::SELECTOR_EDIT, direction);
        ui::navigate_fields(ended, field, running, 1);
    }
    // Size with Descend gives 3 + SORT_DESCENDING; Off with Descend still carries the flag.
    sort_code = key.selected + (direction.selected == 1 ? SORT_DESCENDING : 0);
    memory.last_sort_key = key.selected;
    memory.last_sort_direction = direction.selected;
    screen.restore_rect(x, y, x + 40, y + 3, std::span<const uint8_t>(buffer->data(), buffer->size()));
}

}  // namespace filer
