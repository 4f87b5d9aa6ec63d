#pragma once
// Message boxes, option selectors and the field navigator.
#include <cstdint>
#include <initializer_list>

#include "ui/ui.h"

namespace ui {

inline constexpr int MESSAGE_BOX_ITEMS = 6;
inline constexpr int OPTION_SELECTOR_ITEMS = 10;
inline constexpr int SELECTOR_EDIT = 0;
inline constexpr int SELECTOR_SHOW = 1;
inline constexpr unsigned HOTKEY_PAUSE_MS = 200;

struct MessageBox {
    const char* title = "";
    const char* message = "";
    int16_t count = 0;
    int16_t item_width = 0;
    const char* items[MESSAGE_BOX_ITEMS] = {};
    int16_t selected = 0;
};

struct OptionSelector {
    int16_t count = 0;
    int16_t item_width = 0;
    int16_t label_width = 0;
    int16_t selected = 0;
    const char* label = "";
    const char* items[OPTION_SELECTOR_ITEMS] = {};
};

[[nodiscard]] int message_box(Ui& ui, int x, int y, MessageBox& box);
[[nodiscard]] int option_selector(Ui& ui, int x, int y, int mode, OptionSelector& selector);
void navigate_fields(int key, int& field, int& running, int last);

// A row of two choices.
[[nodiscard]] OptionSelector two_choice_row(const char* label, int label_width, int item_width, const char* first,
                                            const char* second, int selected);
// Shows the rows from (x, y) down and lets the user edit them in a field
// loop; the field left on, -1 for Esc.
[[nodiscard]] int edit_option_rows(Ui& ui, int x, int y, std::initializer_list<OptionSelector*> rows);

}  // namespace ui
