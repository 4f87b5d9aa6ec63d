#include "ui/dialogs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "types/format_table.h"
#include "ui/keys.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr int LOW_HZ = 500;
constexpr int HIGH_HZ = 800;
constexpr int TONE_MS = 60;

// Values for beep(). BEEP_NONE is tested by ask() before it calls beep().
constexpr int BEEP_CONFIRM = 0;
constexpr int BEEP_QUESTION = 1;
constexpr int BEEP_NON_DOS = 2;
constexpr int BEEP_NONE = -1;


// Meant to live for one call: the item list refers to a temporary array and the title may point
// into the caller's local buffer, so neither may be kept after the question is answered.
struct Question {
    const char* title;
    const char* message;
    int item_width;
    std::initializer_list<const char*> items;
    int beep_kind;
};

MessageBox make_box(const Question& q) {
    MessageBox box;
    box.title = q.title;
    box.message = q.message;
    box.item_width = static_cast<int16_t>(q.item_width);
    for (const char* item : q.items) box.items[box.count++] = item;
    // The first item is preselected, so the order of the items decides the default. That is why
    // overwriting, writing another disk and continuing list N first.
    box.selected = 0;
    return box;
}

int ask(Ui& ui, int x, int y, const Question& q) {
    MessageBox box = make_box(q);
    if (q.beep_kind != BEEP_NONE) beep(ui, q.beep_kind);
    return message_box(ui, x, y, box);
}

// Questions whose cancel must not let a fault pass unseen: without the
// box's save area they beep and give the safe answer instead.
int ask_or(Ui& ui, int x, int y, const Question& q, int answer_without_box) {
    // Must describe the area the message box will save. Three items of width 8 give 3 * 9 + 2 =
    // 29, so the check covers columns x to x + 29 and rows y to y + 3.
    const int width = static_cast<int>(q.items.size()) * (q.item_width + 1) + 2;
    const size_t bytes = rect_bytes(x, y, x + width, y + 3);
    // A size of zero counts as no save area, just like too little free near heap.
    if (bytes == 0 || ui.machine.memory.near_heap.free_bytes() < bytes) {
        beep(ui, q.beep_kind);
        return answer_without_box;
    }
    return ask(ui, x, y, q);
}

// Matches the whole status value; a value without a case, such as 0x09, gets the general text.
const char* io_error_message(int status) {
    switch (status) {
    case 0x02: return "ADRmark not found";
    case 0x03: return "Write protected";
    case 0x04: return "Sector not found";
    case 0x08: return "DMA over run";
    case 0x10: return "CRC error";
    case 0x40: return "SEEK error";
    case 0x80: return "Drive not ready";
    default: return "R/W ERROR";
    }
}

// Shared choice texts.
constexpr const char* ITEM_DISK_CHANGE = "C FD\x8C\xF0\x8A\xB7";  // C FD交換
constexpr const char* ITEM_STOP = "A \x92\x86\x81@\x8E~";          // A 中　止

}  // namespace

// The cases are the BEEP_ values as plain numbers, and 3 is a further kind without a constant
// here. Kinds 1 and 2 sound alike, a low tone and then a high one; an unknown kind is silent.
void beep(Ui& ui, int kind) {
    platform::Speaker& speaker = ui.machine.speaker;
    switch (kind) {
    case 0:
        speaker.tone(LOW_HZ, TONE_MS);
        break;
    case 1:
    case 2:
        speaker.tone(LOW_HZ, TONE_MS);
        speaker.tone(HIGH_HZ, TONE_MS);
        break;
    case 3:
        speaker.tone(HIGH_HZ, TONE_MS);
        speaker.tone(HIGH_HZ, TONE_MS);
        break;
    default:
        break;
    }
}

void dialog_title(Ui& ui, int y, const char* text) {
    // Centres the text on column 29 of the UI area: 10 bytes start at column 24. Counting bytes
    // works for double-byte text too, as such a character takes two columns.
    ui.screen.put_text(ui.screen.ui_left() + 29 - static_cast<int>(std::strlen(text)) / 2, y, ATTR_TITLE, text);
}

int ask_escape(Ui& ui, int x, int y) {
    // Some literals are split, as in "\x92" "f", because a hex escape takes in every hex digit
    // that follows; joined, the f would become part of the escape.
    const int answer = ask(ui, x, y,
                           {"ESCAPE",
                            "\x92\x86\x92" "f\x82\xB5\x82\xDC\x82\xB7",  // 中断します
                            8,
                            {"R \x95\x9C\x81@\x8B" "A",    // R 復　帰
                             "A \x92\x86\x81@\x92" "f"},  // A 中　断
                            BEEP_QUESTION});
    // Only the second item stops; any other result means carry on.
    return answer == 1 ? -1 : 0;
}

int ask_overwrite(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"File exist",
                "\x8F\xE3\x8F\x91\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H",  // 上書しますか？
                8,
                {"N \x82\xB5\x82\xC8\x82\xA2",  // N しない
                 "Y \x82\xB7  \x82\xE9"},      // Y す  る
                BEEP_QUESTION});
}

int ask_ready(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"OK?",
                "\x8F\x80\x94\xF5\x82\xCD\x82n\x82j\x81H",  // 準備はＯＫ？
                8,
                {"Y \x82\xCD  \x82\xA2",          // Y は  い
                 "N \x82\xA2\x82\xA2\x82\xA6"},  // N いいえ
                BEEP_NONE});
}

int ask_track_difference(Ui& ui, int x, int y, int track) {
    char title[32];
    // The number is padded to three places: track 5 gives "Track [  5]".
    std::snprintf(title, sizeof title, "Track [%3d]", track);
    const Question q{title,
                     "\x88\xE1\x82\xA2\x97L\x82\xE8",  // 違い有り
                     6,
                     {"A \x92\x86\x8E~",  // A 中止
                      "C \x91\xB1\x8Ds"},  // C 続行
                     BEEP_QUESTION};
    // Stop is item 0 in this question, so the answer without a box is 0.
    return ask_or(ui, x, y, q, 0);  // stop
}

int ask_wrong_disk(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"Different!",
                "FD\x82\xCC\x8E\xED\x97\xDE\x82\xF0\x8Am\x94" "F",  // FDの種類を確認
                8,
                {ITEM_DISK_CHANGE, ITEM_STOP},
                BEEP_QUESTION});
}

int ask_invalid_format(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"Invalid Format",
                "\x88\xB5\x82\xA6\x82\xC8\x82\xA2\x82" "e\x82" "c\x82\xC5\x82\xB7",  // 扱えないＦＤです
                8,
                {ITEM_DISK_CHANGE, ITEM_STOP},
                BEEP_QUESTION});
}

int ask_disk_change(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"Disk Change",
                "\x83" "f\x83" "B\x83X\x83N\x8C\xF0\x8A\xB7",  // ディスク交換
                10,
                {"Y \x8C\xF0\x8A\xB7\x82\xB5\x82\xBD",       // Y 交換した
                 "N \x8C\xF0\x8A\xB7\x92\x86\x8E~"},         // N 交換中止
                BEEP_QUESTION});
}

int ask_io_error(Ui& ui, int x, int y, int status) {
    char title[32];
    // Only the low byte is shown: status 0x10 gives "I/O ERROR [10h]" over the text "CRC error".
    std::snprintf(title, sizeof title, "I/O ERROR [%02xh]", status & 0xFF);
    const Question q{title,
                     io_error_message(status),
                     8,
                     {"R \x8D\xC4\x8E\x8E\x8Ds",  // R 再試行
                      ITEM_STOP,
                      "I \x96\xB3  \x8E\x8B"},    // I 無  視
                     BEEP_QUESTION};
    // Abort is item 1 here, unlike in ask_track_difference(), so the fallback number follows the
    // item order and has to change with it.
    return ask_or(ui, x, y, q, 1);  // abort
}

int ask_write_another(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"ANOTHER",
                "\x91\xBC\x82\xCC\x83" "f\x83" "B\x83X\x83N\x82\xC9\x8F\x91\x8D\x9E\x81H",  // 他のディスクに書込？
                12,
                {"N \x8F\x91\x82\xA9\x82\xC8\x82\xA2",   // N 書かない
                 "Y \x8F\x91\x82\xAB\x8D\x9E\x82\xDE"},  // Y 書き込む
                BEEP_QUESTION});
}

int ask_compare_another(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"ANOTHER",
                "\x91\xBC\x82\xC6\x94\xE4\x8Ar\x81H",  // 他と比較？
                10,
                {"Y \x82\xB7\x82\xE9",  // Y する
                 "N \x8FI\x97\xB9"},    // N 終了
                BEEP_QUESTION});
}

int ask_continue(Ui& ui, int x, int y) {
    return ask(ui, x, y,
               {"CONTINUE",
                "\x91\xB1\x82\xAF\x82\xDC\x82\xB7\x82\xA9\x81H",  // 続けますか？
                8,
                {"N \x82\xA2\x82\xA2\x82\xA6",  // N いいえ
                 "Y \x82\xCD\x82\xA2"},         // Y はい
                BEEP_QUESTION});
}

void pause_confirm(Ui& ui, int x, int y) {
    Screen& screen = ui.screen;
    std::optional<platform::Block> saved = rect_buffer(ui, x, y, x + 10, y + 2);
    // Without a save area nothing is drawn and the call returns at once, with no beep and no wait
    // for a key.
    if (!saved) return;
    const std::span<uint8_t> area(saved->data(), saved->size());
    screen.save_rect(x, y, x + 10, y + 2, area);
    screen.draw_box(x, y, x + 7, y + 2, ATTR_FRAME);
    screen.put_text(x + 1, y + 1, ATTR_CONFIRM, " \x8Am\x94" "F ");  //  確認
    beep(ui, BEEP_CONFIRM);
    (void)wait_key(ui);
    screen.restore_rect(x, y, x + 10, y + 2, area);
}

int check_escape(Ui& ui, int x, int y) {
    const int key = poll_key(ui);
    if (key == KEY_ESC) return ask_escape(ui, x, y);
    // A double-byte character is dropped whole.
    if (key > 0 && is_key_lead_byte(static_cast<uint8_t>(key))) (void)poll_key(ui);
    return 0;
}

int notice_non_dos(Ui& ui, int x, int y, int format_kind) {
    const disk::FormatInfo* format = disk::format_info(format_kind);
    // An unknown format is treated like a DOS one: no notice, and the caller's settings can stay.
    if (!format || format->dos_file_system) return 0;
    Screen& screen = ui.screen;
    beep(ui, BEEP_NON_DOS);
    // What was under the box comes back; an erased frame would still be
    // drawn, only in black on black.
    std::optional<platform::Block> saved = rect_buffer(ui, x + 32, y + 2, x + 54, y + 6);
    if (saved) screen.save_rect(x + 32, y + 2, x + 54, y + 6, std::span<uint8_t>(saved->data(), saved->size()));
    screen.draw_box(x + 32, y + 2, x + 54, y + 6, ATTR_HOTKEY);
    screen.put_text(x + 34, y + 3, ATTR_NOTICE, "DOS\xCC\xAB\xB0\xCF\xAF\xC4\x88\xC8\x8AO\x82\xC5\x82\xB7");  // DOSﾌｫｰﾏｯﾄ以外です
    screen.put_text(x + 34, y + 4, ATTR_NOTICE, "\x91S\x83g\x83\x89\x83" "b\x83N\x8Ew\x92\xE8\x82\xC9");  // 全トラック指定に
    screen.put_text(x + 34, y + 5, ATTR_NOTICE, "\x95\xCF\x8DX\x82\xB5\x82\xDC\x82\xB7\x81" "B");  // 変更します。
    // The pause box covers part of this frame's bottom line at y + 6. It restores its own area
    // before returning, so the larger area can then be put back over it.
    pause_confirm(ui, x + 34, y + 6);
    if (saved) {
        screen.restore_rect(x + 32, y + 2, x + 54, y + 6, std::span<const uint8_t>(saved->data(), saved->size()));
    } else {
        screen.draw_box(x + 32, y + 2, x + 54, y + 6, ATTR_ERASE);
    }
    // Tells the caller that the notice was shown and the switch to all tracks is due.
    return 1;
}

}  // namespace ui
