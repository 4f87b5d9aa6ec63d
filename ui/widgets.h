#pragma once
// Message boxes, option selectors and the field navigator.
#include <cstdint>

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

}  // namespace ui
