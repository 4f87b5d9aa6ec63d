/*
 * Draws and runs the text-mode choice controls: a framed box with a row of buttons, and rows of a
 * label with choices that can be stacked into a form. Both keep the current choice in a local
 * index, repaint just the old and the new item when it moves, and take hot keys through the same
 * reader and lookup. message_box saves the cells beneath it and puts them back when it closes,
 * while option_selector leaves its row on the screen. edit_option_rows draws the rows first, then
 * edits one at a time and lets navigate_fields turn the returned key into the next row or the end.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/keys.h"

namespace ui {

namespace {

// Takes an int so that codes outside a byte, and the -1 of a dropped character, are simply false;
// isalnum is undefined for most such values.
bool is_ascii_alnum(int key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

int upper(int key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

// The first choice whose string begins with the hot key, or -1.
int find_hotkey(const char* const* items, int count, int key) {
    // Null entries are skipped and the first match wins. The byte is compared unsigned, so a CP932
    // lead byte never turns negative. Callers pass the key in upper case, so an item is reachable
    // only if it begins with a capital or a digit.
    for (int i = 0; i < count; ++i) {
        if (items[i] && static_cast<uint8_t>(items[i][0]) == key) return i;
    }
    return -1;
}

// read_key, with a double-byte character taken whole and dropped: its trail
// byte may be a letter and must not act as a hot key.
int read_widget_key(Ui& ui) {
    const int key = read_key(ui);
    // The range test comes before the cast: a code such as 0x181 would otherwise be cut to 0x81
    // and taken for a lead byte, swallowing the next key.
    if (key <= 0xFF && is_key_lead_byte(static_cast<uint8_t>(key))) {
        (void)read_key(ui);
        return -1;
    }
    return key;
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

// Gives the index of the chosen item, or -1 for Esc, for no items and for a failed buffer.
// box.selected changes only when an item is chosen.
int message_box(Ui& ui, int x, int y, MessageBox& box) {
    Screen& screen = ui.screen;
    const int count = std::min<int>(box.count, MESSAGE_BOX_ITEMS);
    if (count < 1) return -1;
    const int item_width = box.item_width;
    // Each item takes item_width plus a gap, and 2 covers the left frame and margin. Three items
    // of width 8 give 3 * 9 + 2 = 29: they start at x + 2, x + 11 and x + 20, and the right frame
    // is at x + 29.
    const int width = count * (item_width + 1) + 2;
    std::optional<platform::Block> saved = rect_buffer(ui, x, y, x + width, y + 3);
    if (!saved) return -1;
    // area only views the block, so saved must live until the last restore_rect.
    const std::span<uint8_t> area(saved->data(), saved->size());
    screen.save_rect(x, y, x + width, y + 3, area);
    screen.draw_box(x, y, x + width, y + 3, ATTR_FRAME);
    const char* title = text_or_empty(box.title);
    screen.put_text(x + width / 2 - static_cast<int>(std::strlen(title)) / 2, y, ATTR_NOTICE, title);
    screen.put_text(x + 2, y + 1, ATTR_TEXT, text_or_empty(box.message));
    auto column = [&](int i) { return x + 2 + i * (item_width + 1); };
    for (int i = 0; i < count; ++i)
        screen.put_hotkey_text(column(i), y + 2, ATTR_HOTKEY, ATTR_TEXT, text_or_empty(box.items[i]));
    auto highlight = [&](int i, bool on) {
        screen.set_hotkey_attr_span(column(i), y + 2, item_width, on ? ATTR_HOTKEY_HIGHLIGHT : ATTR_HOTKEY,
                                    on ? ATTR_HIGHLIGHT : ATTR_TEXT);
    };
    int cur = (box.selected >= 0 && box.selected < count) ? box.selected : 0;
    highlight(cur, true);
    for (;;) {
        const int key = read_widget_key(ui);
        if (key == XKEY_RIGHT || key == KEY_RIGHT) {
            if (cur + 1 < count) {
                highlight(cur, false);
                highlight(++cur, true);
            }
        } else if (key == XKEY_LEFT || key == KEY_LEFT) {
            if (cur > 0) {
                highlight(cur, false);
                highlight(--cur, true);
            }
        } else if (key == KEY_ENTER) {
            screen.restore_rect(x, y, x + width, y + 3, area);
            box.selected = static_cast<int16_t>(cur);
            return cur;
        } else if (key == KEY_ESC) {
            screen.restore_rect(x, y, x + width, y + 3, area);
            return -1;
        } else if (is_ascii_alnum(key)) {
            const int i = find_hotkey(box.items, count, upper(key));
            if (i >= 0) {
                // Off before on: when the hot key names the current item, the other order would
                // leave it unlit.
                highlight(cur, false);
                highlight(i, true);
                box.selected = static_cast<int16_t>(i);
                // Let the user see what the hot key picked.
                ui.machine.clock.sleep_ms(HOTKEY_PAUSE_MS);
                screen.restore_rect(x, y, x + width, y + 3, area);
                return i;
            }
        }
    }
}

// Draws the row and, in edit mode, handles keys until one leaves it. The result is that key, which
// navigate_fields understands, or 0 in show mode.
int option_selector(Ui& ui, int x, int y, int mode, OptionSelector& s) {
    Screen& screen = ui.screen;
    const int count = std::clamp<int>(s.count, 0, OPTION_SELECTOR_ITEMS);
    const int start = x + s.label_width;
    auto column = [&](int i) { return start + i * (s.item_width + 1); };
    auto highlight = [&](int i, bool on) {
        screen.set_hotkey_attr_span(column(i), y, s.item_width, on ? ATTR_HOTKEY_HIGHLIGHT : ATTR_HOTKEY,
                                    on ? ATTR_HIGHLIGHT : ATTR_TEXT);
    };
    screen.put_text(x, y, ATTR_TEXT, text_or_empty(s.label));
    for (int i = 0; i < count; ++i)
        screen.put_hotkey_text(column(i), y, ATTR_HOTKEY, ATTR_TEXT, text_or_empty(s.items[i]));
    int cur = (s.selected >= 0 && s.selected < count) ? s.selected : 0;
    s.selected = static_cast<int16_t>(cur);
    // With no items there is nothing to light, and the loop below then reacts only to the leaving
    // keys.
    if (count > 0) highlight(cur, true);
    if (mode == SELECTOR_SHOW) return 0;

    screen.set_attr_span(x, y, s.label_width, ATTR_EDIT_LABEL);
    // Every exit from edit mode goes through here, Esc included, so a choice moved before Esc
    // stays in s.selected. The label goes back to its plain colour; the chosen item stays lit.
    auto leave = [&](int key) {
        s.selected = static_cast<int16_t>(cur);
        screen.set_attr_span(x, y, s.label_width, ATTR_TEXT);
        return key;
    };
    for (;;) {
        const int key = read_widget_key(ui);
        // Two codes for the same arrow are folded into one, so the caller has to know only the
        // KEY_ form.
        if (key == XKEY_UP || key == KEY_UP) return leave(KEY_UP);
        if (key == XKEY_DOWN || key == KEY_DOWN) return leave(KEY_DOWN);
        if (key == KEY_ENTER) return leave(KEY_ENTER);
        if (key == KEY_ESC) return leave(KEY_ESC);
        if (key == XKEY_LEFT || key == KEY_LEFT) {
            if (cur > 0) {
                highlight(cur, false);
                highlight(--cur, true);
            }
        } else if (key == XKEY_RIGHT || key == KEY_RIGHT) {
            if (cur + 1 < count) {
                highlight(cur, false);
                highlight(++cur, true);
            }
        } else if (is_ascii_alnum(key)) {
            const int i = find_hotkey(s.items, count, upper(key));
            if (i >= 0) {
                highlight(cur, false);
                cur = i;
                highlight(cur, true);
                // A hot key both picks and moves on: the form sees Down and goes to the next row.
                return leave(KEY_DOWN);
            }
        }
    }
}

OptionSelector two_choice_row(const char* label, int label_width, int item_width, const char* first,
                                  const char* second, int selected) {
    OptionSelector row;
    row.count = 2;
    row.label = label;
    row.label_width = static_cast<int16_t>(label_width);
    row.item_width = static_cast<int16_t>(item_width);
    row.items[0] = first;
    row.items[1] = second;
    row.selected = static_cast<int16_t>(selected);
    return row;
}

// Needs at least one row, as the loop uses list[0] at once. The edits land in the caller's
// selectors through the pointers. Enter on any row gives 0, because navigate_fields resets the
// field.
int edit_option_rows(Ui& ui, int x, int y, std::initializer_list<OptionSelector*> rows) {
    const std::vector<OptionSelector*> list(rows);
    for (size_t i = 0; i < list.size(); ++i)
        (void)option_selector(ui, x, y + static_cast<int>(i), SELECTOR_SHOW, *list[i]);
    int field = 0;
    int running = 1;
    while (running) {
        const int key = option_selector(ui, x, y + field, SELECTOR_EDIT, *list[static_cast<size_t>(field)]);
        navigate_fields(key, field, running, static_cast<int>(list.size()) - 1);
    }
    return field;
}

// Moves field within 0..last, wrapping at both ends: with last = 2, Down on 2 gives 0 and Up on 0
// gives 2. Enter and Esc clear running and differ in field, 0 against -1. Other keys change
// nothing.
void navigate_fields(int key, int& field, int& running, int last) {
    switch (key) {
    case KEY_ENTER:
        running = 0;
        field = 0;
        break;
    case KEY_ESC:
        running = 0;
        field = -1;
        break;
    case KEY_DOWN:
        field = field == last ? 0 : field + 1;
        break;
    case KEY_UP:
        field = field == 0 ? last : field - 1;
        break;
    default:
        break;
    }
}

}  // namespace ui
