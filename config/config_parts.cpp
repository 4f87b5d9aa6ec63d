/*
 * Draws a settings dialog's title and asks the closing questions through ui::message_box, whose
 * result is returned unchanged, so the item order fixes what each value means.
 */
#include "config/config_parts.h"

#include <cstring>

#include "ui/dialogs.h"

namespace config {

void config_title(ui::Ui& ui, int y, const char* text) {
    // A 12-byte title starts at column 29 - 6 = 23.
    ui.screen.put_text(29 - static_cast<int>(std::strlen(text)) / 2, y, ui::ATTR_TITLE, text);
}

int ask_set_end(ui::Ui& ui, int x, int y) {
    ui::MessageBox box;
    box.title = "SET END?";
    box.message = "\x90\xDD\x92\xE8\x8FI\x82\xED\x82\xE8\x81H";  // 設定終わり？
    box.count = 2;
    box.item_width = 5;
    box.items[0] = "Y Yes";
    box.items[1] = "N No ";
    return ui::message_box(ui, x, y, box);
}

int ask_write_config(ui::Ui& ui, int x, int y) {
    ui::MessageBox box;
    box.title = "Write config";
    box.message = "\x90\xDD\x92\xE8\x82\xF0\x8F\x91\x8D\x9E\x82\xDC\x82\xB7\x82\xA9\x81H";  // 設定を書込ますか？
    box.count = 2;
    box.item_width = 12;
    // No comes first here, unlike in ask_set_end, so writing is index 1.
    box.items[0] = "N \x8F\x91\x82\xA9\x82\xC8\x82\xA2";      // N 書かない
    box.items[1] = "Y \x8F\x91\x82\xAB\x8D\x9E\x82\xDE";      // Y 書き込む
    ui::beep(ui, 1);
    return ui::message_box(ui, x, y, box);
}

}  // namespace config
