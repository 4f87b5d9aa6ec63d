/*
 * Drives the question boxes, the pause box, the notice and the beeps on a simulated machine, with
 * keys queued before each call. An action queued ahead of a key runs while the box is open, so it
 * can check the texts, colours and tones; after the call the tests check the result and that the
 * screen is as it was. The machine is shared within a fixture test, so leftover keys or tones
 * would carry over into the next call, and tests clear or count them where it matters.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/ui/ui_fixture.h"
#include "ui/keys.h"
#include "ui/widgets.h"

namespace ui_test {
namespace {

using platform::testing::Tone;
using DialogTest = UiTest;

// Two tones, the same as beep kinds 1 and 2. All questions in the table but "ready" expect them.
const std::vector<Tone> QUESTION_BEEP = {{500, 60}, {800, 60}};

// The width in screen columns: a CP932 byte takes one cell, so the five characters of "中断します"
// count 10, though they are 15 bytes in UTF-8.
size_t cp932_length(const std::string& utf8) { return platform::utf8_to_cp932(utf8).value_or("").size(); }

// One question with what it must show and return. `item_width` is in columns, and the first item
// is the one highlighted at the start, which Enter must answer with 0.
struct Question {
    const char* name;
    std::function<int(ui::Ui&, int, int)> ask;
    std::string title;
    std::string message;
    int item_width;
    std::vector<std::string> items;
    std::vector<Tone> tones;
    std::vector<std::pair<char, int>> hot_keys;  // key typed, result
    int esc_result;
};

// Lambdas fix the extra argument (track 5, status 0x0C) so that every question can be called with
// a position alone. A hot key's result is the index of its item, except in "escape", where A gives
// -1 and Esc means carry on, 0.
std::vector<Question> questions() {
    return {
        {"escape", ui::ask_escape, "ESCAPE", "中断します", 8, {"R 復　帰", "A 中　断"}, QUESTION_BEEP,
         {{'r', 0}, {'A', -1}}, 0},
        {"overwrite", ui::ask_overwrite, "File exist", "上書しますか？", 8, {"N しない", "Y す  る"},
         QUESTION_BEEP, {{'n', 0}, {'y', 1}}, -1},
        {"ready", ui::ask_ready, "OK?", "準備はＯＫ？", 8, {"Y は  い", "N いいえ"}, {},
         {{'y', 0}, {'n', 1}}, -1},
        {"track_difference", [](ui::Ui& u, int x, int y) { return ui::ask_track_difference(u, x, y, 5); },
         "Track [  5]", "違い有り", 6, {"A 中止", "C 続行"}, QUESTION_BEEP, {{'a', 0}, {'c', 1}}, -1},
        {"wrong_disk", ui::ask_wrong_disk, "Different!", "FDの種類を確認", 8, {"C FD交換", "A 中　止"},
         QUESTION_BEEP, {{'c', 0}, {'a', 1}}, -1},
        {"invalid_format", ui::ask_invalid_format, "Invalid Format", "扱えないＦＤです", 8,
         {"C FD交換", "A 中　止"}, QUESTION_BEEP, {{'c', 0}, {'a', 1}}, -1},
        {"disk_change", ui::ask_disk_change, "Disk Change", "ディスク交換", 10, {"Y 交換した", "N 交換中止"},
         QUESTION_BEEP, {{'y', 0}, {'n', 1}}, -1},
        {"io_error", [](ui::Ui& u, int x, int y) { return ui::ask_io_error(u, x, y, 0x0C); }, "I/O ERROR [0ch]",
         "R/W ERROR", 8, {"R 再試行", "A 中　止", "I 無  視"}, QUESTION_BEEP, {{'r', 0}, {'a', 1}, {'i', 2}}, -1},
        {"write_another", ui::ask_write_another, "ANOTHER", "他のディスクに書込？", 12,
         {"N 書かない", "Y 書き込む"}, QUESTION_BEEP, {{'n', 0}, {'y', 1}}, -1},
        {"compare_another", ui::ask_compare_another, "ANOTHER", "他と比較？", 10, {"Y する", "N 終了"},
         QUESTION_BEEP, {{'y', 0}, {'n', 1}}, -1},
        {"continue", ui::ask_continue, "CONTINUE", "続けますか？", 8, {"N いいえ", "Y はい"}, QUESTION_BEEP,
         {{'n', 0}, {'y', 1}}, -1},
    };
}

TEST_F(DialogTest, EveryQuestionShowsItsTextsAndBeeps) {
    constexpr int X = 8;
    constexpr int Y = 10;
    for (const Question& q : questions()) {
        SCOPED_TRACE(q.name);
        ui.screen.clear_screen();
        const std::string before = snapshot();
        const int count = static_cast<int>(q.items.size());
        // Each item takes its width plus one column, and two more are added: "escape" has two
        // items of 8, so 2 * 9 + 2 = 20.
        const int width = count * (q.item_width + 1) + 2;
        // Earlier rounds of the loop have already beeped on the same speaker.
        tm.speaker.tones.clear();
        tm.keyboard.push_action([&] {
            // Both halves round down separately: for "io_error" the width is 29 and the title 15
            // bytes, so it starts at 8 + 14 - 7 = 15.
            const int title_x = X + width / 2 - static_cast<int>(q.title.size()) / 2;
            EXPECT_EQ(tm.text_at(title_x, Y, static_cast<int>(q.title.size())), q.title);
            EXPECT_EQ(tm.attr_at(title_x, Y), ui::ATTR_NOTICE);
            EXPECT_EQ(tm.text_at(X + 2, Y + 1, static_cast<int>(cp932_length(q.message))), q.message);
            for (int i = 0; i < count; ++i) {
                const int x = X + 2 + i * (q.item_width + 1);
                EXPECT_EQ(tm.text_at(x, Y + 2, static_cast<int>(cp932_length(q.items[i]))), q.items[i]);
                EXPECT_EQ(tm.attr_at(x, Y + 2), i == 0 ? ui::ATTR_HOTKEY_HIGHLIGHT : ui::ATTR_HOTKEY);
            }
            EXPECT_EQ(tm.char_at(X + width, Y + 3), 0x04);
            EXPECT_EQ(tm.speaker.tones, q.tones);
        });
        tm.keyboard.push_key(keys::ENTER);
        EXPECT_EQ(q.ask(ui, X, Y), 0);
        EXPECT_EQ(snapshot(), before);

        for (auto [key, result] : q.hot_keys) {
            tm.keyboard.push_key(static_cast<uint8_t>(key));
            EXPECT_EQ(q.ask(ui, X, Y), result) << key;
        }
        tm.keyboard.push_key(keys::ESC);
        EXPECT_EQ(q.ask(ui, X, Y), q.esc_result);
        // No key may be left over, so every answer above consumed its key.
        EXPECT_TRUE(tm.keyboard.empty());
    }
}

TEST_F(DialogTest, TrackNumberIsRightAligned) {
    for (auto [track, title] : {std::pair{5, "Track [  5]"}, {159, "Track [159]"}}) {
        // The capture copies `title` by name because a lambda in C++17 cannot capture a structured
        // binding directly.
        tm.keyboard.push_action([&, title = title] { EXPECT_NE(tm.row_text(10).find(title), std::string::npos); });
        tm.keyboard.push_key('c');
        EXPECT_EQ(ui::ask_track_difference(ui, 8, 10, track), 1);
    }
}

TEST_F(DialogTest, IoErrorTitleAndMessageByStatus) {
    // 0x0C and 0x20 have no text of their own and fall back to "R/W ERROR".
    const std::pair<int, const char*> cases[] = {
        {0x02, "ADRmark not found"}, {0x03, "Write protected"}, {0x04, "Sector not found"},
        {0x08, "DMA over run"},      {0x10, "CRC error"},       {0x40, "SEEK error"},
        {0x80, "Drive not ready"},   {0x0C, "R/W ERROR"},       {0x20, "R/W ERROR"},
    };
    for (auto [status, message] : cases) {
        char title[20];
        std::snprintf(title, sizeof title, "I/O ERROR [%02xh]", status);
        tm.keyboard.push_action([&, title = std::string(title), message = std::string(message)] {
            EXPECT_NE(tm.row_text(10).find(title), std::string::npos) << title;
            // The message starts two columns right of and one row below the position passed in,
            // (8, 10).
            EXPECT_EQ(tm.text_at(10, 11, static_cast<int>(message.size())), message);
        });
        tm.keyboard.push_key('r');
        EXPECT_EQ(ui::ask_io_error(ui, 8, 10, status), 0);
    }
}

// With no near memory to save the area under a box, each call returns at once without drawing or
// reading a key. A disk error then answers abort and a track difference stop, not -1, so neither
// passes as ignored.
TEST_F(DialogTest, WithoutAScreenBufferNothingIsShownAndFaultsStayVisible) {
    ui.screen.clear_screen();
    const std::string before = snapshot();
    tm.set_near_free(0);
    tm.keyboard.push_key('y');  // never read
    EXPECT_EQ(ui::ask_io_error(ui, 8, 10, 0x10), 1);            // abort
    EXPECT_EQ(ui::ask_track_difference(ui, 8, 10, 3), 0);       // stop
    EXPECT_EQ(ui::ask_escape(ui, 8, 10), 0);                    // go on
    EXPECT_EQ(ui::ask_continue(ui, 8, 10), -1);
    EXPECT_EQ(ui::ask_overwrite(ui, 8, 10), -1);
    ui::pause_confirm(ui, 8, 10);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(tm.keyboard.remaining(), 1u);
}

// Kinds 1 and 2 sound alike, and numbers outside 0 to 3 are silent. A new machine for each kind
// keeps the tones of one out of the next.
TEST(Beep, Kinds) {
    const std::pair<int, std::vector<Tone>> cases[] = {
        {0, {{500, 60}}},
        {1, {{500, 60}, {800, 60}}},
        {2, {{500, 60}, {800, 60}}},
        {3, {{800, 60}, {800, 60}}},
        {4, {}},
        {-1, {}},
    };
    for (const auto& [kind, tones] : cases) {
        platform::testing::TestMachine tm;
        ui::Ui ui(tm.machine);
        ui::beep(ui, kind);
        EXPECT_EQ(tm.speaker.tones, tones) << kind;
    }
}

TEST_F(DialogTest, DialogTitleIsCentredOnTheWorkArea) {
    ui::dialog_title(ui, 2, "DISK COPY");  // 9 bytes: 8 + 29 - 4
    EXPECT_EQ(tm.text_at(33, 2, 9), "DISK COPY");
    EXPECT_EQ(tm.attr_at(33, 2), ui::ATTR_TITLE);
}

TEST_F(DialogTest, PauseConfirmWaitsForOneKeyAndRestores) {
    ui.screen.clear_screen();
    ui.screen.put_text(0, 4, 0x1E, std::string(40, '#').c_str());
    const std::string before = snapshot();
    tm.keyboard.push_action([&] {
        // The box spans columns 5 to 12 and rows 3 to 5: a border on each side of six columns of
        // text.
        EXPECT_EQ(tm.char_at(5, 3), 0x01);
        EXPECT_EQ(tm.char_at(12, 3), 0x02);
        EXPECT_EQ(tm.char_at(12, 5), 0x04);
        EXPECT_EQ(tm.text_at(6, 4, 6), " 確認 ");
        EXPECT_EQ(tm.attr_at(6, 4), ui::ATTR_CONFIRM);
        EXPECT_EQ(tm.char_at(13, 4), '#');  // the saved area is wider than the box
        EXPECT_EQ(tm.speaker.tones, (std::vector<Tone>{{500, 60}}));
    });
    tm.keyboard.push_text("漢");  // one key
    tm.keyboard.push_key('z');
    ui::pause_confirm(ui, 5, 3);
    EXPECT_EQ(snapshot(), before);
    // "漢" is two bytes in CP932. Had the pause taken only the first, the second would be read here
    // instead of 'z'.
    EXPECT_EQ(ui::read_key(ui), 'z');
}

// check_escape polls: without a key it returns 0 at once, another key is discarded, and only Esc
// opens the question, whose answer it returns.
TEST_F(DialogTest, CheckEscape) {
    ui.screen.clear_screen();
    const std::string before = snapshot();
    EXPECT_EQ(ui::check_escape(ui, 8, 10), 0);  // no key: nothing shown
    EXPECT_EQ(snapshot(), before);

    tm.keyboard.push_key('a');
    EXPECT_EQ(ui::check_escape(ui, 8, 10), 0);
    EXPECT_TRUE(tm.keyboard.empty());

    tm.keyboard.push_text("漢");  // dropped whole
    EXPECT_EQ(ui::check_escape(ui, 8, 10), 0);
    EXPECT_TRUE(tm.keyboard.empty());

    // Set inside the action, so it stays false if the action never runs or the box is not there.
    bool shown = false;
    tm.keyboard.push_key(keys::ESC);
    tm.keyboard.push_action([&] { shown = tm.row_text(10).find("ESCAPE") != std::string::npos; });
    tm.keyboard.push_key(keys::ENTER);  // "R 復　帰"
    EXPECT_EQ(ui::check_escape(ui, 8, 10), 0);
    EXPECT_TRUE(shown);

    tm.keyboard.push_keys({keys::ESC, 'A'});
    EXPECT_EQ(ui::check_escape(ui, 8, 10), -1);
    // Right moves the highlight from the first item to the second, so Enter now means abort.
    tm.keyboard.push_keys({keys::ESC, keys::RIGHT, keys::ENTER});
    EXPECT_EQ(ui::check_escape(ui, 8, 10), -1);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DialogTest, NoticeNonDos) {
    ui.screen.clear_screen();
    const std::string before = snapshot();
    // None of these kinds brings up the notice; 149, further down, does.
    for (int kind : {144, 146, 147, 151, -1}) EXPECT_EQ(ui::notice_non_dos(ui, 8, 6, kind), 0) << kind;
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(tm.speaker.tones.empty());

    tm.keyboard.push_action([&] {
        // The notice is placed 32 columns right of and 2 rows below the position passed in: (8, 6)
        // gives a corner at (40, 8).
        EXPECT_EQ(tm.char_at(40, 8), 0x01);
        EXPECT_EQ(tm.attr_at(40, 8), ui::ATTR_HOTKEY);
        EXPECT_EQ(tm.text_at(42, 9, 17), "DOSﾌｫｰﾏｯﾄ以外です");
        EXPECT_EQ(tm.text_at(42, 10, 16), "全トラック指定に");
        EXPECT_EQ(tm.text_at(42, 11, 12), "変更します。");
        EXPECT_EQ(tm.attr_at(42, 9), ui::ATTR_NOTICE);
        // The pause box sits on the notice's bottom border.
        EXPECT_EQ(tm.text_at(43, 13, 6), " 確認 ");
    });
    // Under the notice, text that must come back as it was, frame and all.
    for (int y = 8; y <= 12; ++y) ui.screen.put_text(36, y, 0x1E, "under the notice, row by row..");
    const std::string under = snapshot();
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::notice_non_dos(ui, 8, 6, 149), 1);
    // The notice sounds its two tones first, then the pause box adds its single one.
    EXPECT_EQ(tm.speaker.tones, (std::vector<Tone>{{500, 60}, {800, 60}, {500, 60}}));
    EXPECT_EQ(snapshot(), under);
}

}  // namespace
}  // namespace ui_test
