#pragma once
// The operation dialogs as both programs draw them: each box's title and
// size, its option rows (label, choice texts, widths) and the path and
// comment lines. The main program edits them for an operation, the
// settings utility for the record; one definition keeps the two alike.
#include <cstdint>

#include "ui/screen.h"
#include "ui/widgets.h"

namespace ui {

// A box of the width every operation dialog has; height is its last row
// from the top.
struct DialogBox {
    const char* title;
    int width;
    int height;
};

// A row of two choices after a label of OPTION_LABEL_WIDTH cells.
struct ChoiceRow {
    const char* label;
    int item_width;
    const char* first;
    const char* second;
};

inline constexpr int OPTION_LABEL_WIDTH = 8;

[[nodiscard]] inline OptionSelector choice_row(const ChoiceRow& row, int16_t selected) {
    return two_choice_row(row.label, OPTION_LABEL_WIDTH, row.item_width, row.first, row.second, selected);
}

namespace choices {
inline constexpr const char* YES = "Y Yes";
inline constexpr const char* NO = "N No ";
inline constexpr const char* AUTO = "A \x8E\xA9\x93\xAE";   // A 自動
inline constexpr const char* FORCE = "F \x8B\xAD\x90\xA7";  // F 強制
inline constexpr const char* ON = "Y \x82\xA0\x82\xE8";     // Y あり
inline constexpr const char* OFF = "N \x82\xC8\x82\xB5";    // N なし
}  // namespace choices

inline constexpr DialogBox COPY_BOX{"FLOPPY DISK ONE DRIVE COPY", 57, 10};
inline constexpr ChoiceRow COPY_VERIFY_ROW{"Verify", 5, choices::YES, choices::NO};
inline constexpr ChoiceRow COPY_MODE_ROW{"Mode    ", 6, "A ALL ", "U USED"};
inline constexpr ChoiceRow COPY_FORMAT_ROW{"Format  ", 6, choices::AUTO, choices::FORCE};

inline constexpr DialogBox FORMAT_BOX{"FLOPPY DISK FORMAT", 57, 10};
inline constexpr ChoiceRow FORMAT_METHOD_ROW{"\x95\xFB\x96@", 6, "Q \x98_\x97\x9D",  // 方法: Q 論理
                                             "U \x95\xA8\x97\x9D"};                // U 物理
inline constexpr ChoiceRow FORMAT_VERIFY_ROW{"Verify", 6, choices::ON, choices::OFF};
// The settings utility's stand-in for the main program's label field.
inline constexpr ChoiceRow FORMAT_VOLUME_ROW{"Volume", 6, choices::ON, choices::OFF};

inline constexpr DialogBox COMPARE_BOX{"FLOPPY DISK ONE DRIVE COMPARE", 57, 10};
inline constexpr ChoiceRow COMPARE_MODE_ROW{"Mode  ", 9, "V \x8C\x9F\x8D\xB8",  // V 検査
                                            "C \x94\xE4\x8Ar"};                 // C 比較
inline constexpr ChoiceRow COMPARE_TRACKS_ROW{"Tracks", 7, "A ALL  ", "U Used "};

inline constexpr DialogBox TO_FILE_BOX{"FLOPPY DISK TO FILE", 57, 12};
inline constexpr ChoiceRow TO_FILE_COMPRESS_ROW{"\x88\xB3\x8Fk", 5, choices::YES, choices::NO};  // 圧縮
inline constexpr ChoiceRow TO_FILE_TRACKS_ROW{"Tracks", 7, "A ALL  ", "U Used "};

inline constexpr DialogBox TO_DISK_BOX{"FILE TO FLOPPY DISK", 57, 11};
inline constexpr ChoiceRow TO_DISK_FORMAT_ROW{"Format", 6, choices::AUTO, choices::FORCE};
inline constexpr ChoiceRow TO_DISK_VERIFY_ROW{"Verify", 5, choices::YES, choices::NO};

// The path and comment lines of the two file dialogs; the field's text
// starts FIELD_TEXT_X cells in, the filer's hint FILER_HINT_X cells in.
inline constexpr const char* PATH_LINE = "Path   [                                ]";
inline constexpr const char* COMMENT_LINE = "Comment[                                ]";
inline constexpr const char* FILER_HINT = "\x12:Filer";
inline constexpr int FIELD_TEXT_X = 8;
inline constexpr int FILER_HINT_X = 41;
inline constexpr uint8_t ATTR_FIELD_LINE = 0x0E;

// The empty path line at (x, y), the filer's hint at its end.
inline void draw_path_line(Screen& screen, int x, int y) {
    screen.put_text(x, y, ATTR_FIELD_LINE, PATH_LINE);
    screen.put_text(x + FILER_HINT_X, y, ATTR_TITLE, FILER_HINT);
}
inline void draw_comment_line(Screen& screen, int x, int y) { screen.put_text(x, y, ATTR_FIELD_LINE, COMMENT_LINE); }

}  // namespace ui
