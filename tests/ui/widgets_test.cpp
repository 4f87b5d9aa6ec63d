/*
 * Scripted keys run the message box, the option selector and the field navigation, and the tests
 * check the returned code, the stored choice and the colours on the screen. A message box covers
 * part of the screen, waits for a choice and puts the old cells back, so its look has to be
 * checked by actions queued between the keys. A selector stays on the screen after it returns. Its
 * codes for up, down, Enter and Esc are ones that navigate_fields turns into the next field or the
 * end of a form.
 */
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/keys.h"

namespace ui_test {
namespace {

// In CP932 the text is eight bytes and eight columns, exactly the item_width that yes_no sets. Its
// first byte is the hot key.
constexpr const char* ITEM_NO = "N \x82\xA2\x82\xA2\x82\xA6";  // N いいえ
constexpr const char* ITEM_YES = "Y \x82\xCD\x82\xA2";         // Y はい

class MessageBoxTest : public UiTest {
protected:
    // At column 10 the choices start at columns 12 and 21: two columns in from the frame, then
    // item_width plus one gap column apart. The tests below rely on these positions.
    ui::MessageBox yes_no() {
        ui::MessageBox box;
        box.title = "CONTINUE";
        box.message = "msg";
        box.count = 2;
        box.item_width = 8;
        box.items[0] = ITEM_NO;
        box.items[1] = ITEM_YES;
        return box;
    }
};

TEST_F(MessageBoxTest, LayoutColoursAndRestore) {
    ui.screen.clear_screen();
    ui.screen.put_text(10, 6, 0x1E, "under the box");
    const std::string before = snapshot();
    ui::MessageBox box = yes_no();
    std::vector<uint8_t> attrs;
    // The checks run while the box waits for Enter, because its cells are gone once message_box
    // returns.
    tm.keyboard.push_action([&] {
        // Frame x .. x + 20, rows y .. y + 3.
        EXPECT_EQ(tm.char_at(10, 5), 0x01);
        EXPECT_EQ(tm.char_at(30, 5), 0x02);
        EXPECT_EQ(tm.char_at(10, 8), 0x03);
        EXPECT_EQ(tm.char_at(30, 8), 0x04);
        EXPECT_EQ(tm.char_at(31, 5), ' ');
        EXPECT_EQ(tm.attr_at(10, 5), ui::ATTR_FRAME);
        // Title centred on the top border: 10 + 21/2 - 8/2.
        EXPECT_EQ(tm.text_at(16, 5, 8), "CONTINUE");
        EXPECT_EQ(tm.attr_at(16, 5), ui::ATTR_NOTICE);
        EXPECT_EQ(tm.text_at(12, 6, 3), "msg");
        EXPECT_EQ(tm.attr_at(12, 6), ui::ATTR_TEXT);
        EXPECT_EQ(tm.text_at(12, 7, 8), "N いいえ");
        EXPECT_EQ(tm.text_at(21, 7, 6), "Y はい");
        // Choice 0 highlighted over item_width cells, choice 1 plain.
        EXPECT_EQ(tm.attr_at(12, 7), ui::ATTR_HOTKEY_HIGHLIGHT);
        for (int x = 13; x < 20; ++x) EXPECT_EQ(tm.attr_at(x, 7), ui::ATTR_HIGHLIGHT) << x;
        // Column 20 is the gap between the choices and keeps the frame colour.
        EXPECT_EQ(tm.attr_at(20, 7), ui::ATTR_FRAME);
        EXPECT_EQ(tm.attr_at(21, 7), ui::ATTR_HOTKEY);
        EXPECT_EQ(tm.attr_at(22, 7), ui::ATTR_TEXT);
    });
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(MessageBoxTest, MovingTheHighlightShowsOnlyTheChangedCells) {
    ui::MessageBox box = yes_no();
    int shown_by_move = -1;
    // This runs after the box is drawn, so the count below covers the move alone.
    tm.keyboard.push_action([&] { tm.shown.clear_runs(); });
    tm.keyboard.push_key(keys::RIGHT);
    tm.keyboard.push_action([&] {
        shown_by_move = tm.shown.cells_shown_total();
        EXPECT_EQ(tm.attr_at(21, 7), ui::ATTR_HOTKEY_HIGHLIGHT);
        EXPECT_EQ(tm.attr_at(12, 7), ui::ATTR_HOTKEY);
    });
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), 1);
    // Eight cells lose the highlight and eight gain it; redrawing the whole box would show more.
    EXPECT_EQ(shown_by_move, 2 * 8);
}

// One script for the yes/no box. result is the value returned, -1 for cancel, and selected_after
// is what the box structure holds afterwards.
struct BoxCase {
    const char* name;
    std::vector<uint16_t> keys;
    int result;
    int selected_after;
    bool paused;  // the 200 ms hot-key pause
};

// A hot key matches in either case and ends the box without Enter. Right then Esc returns -1 with
// selected still 0, so a move is stored only when a choice is made. 0x59 is the letter Y, but
// after the lead byte 0x83 it is taken as the second half of a character and chooses nothing.
const BoxCase BOX_CASES[] = {
    {"EnterTakesTheHighlight", {keys::ENTER}, 0, 0, false},
    {"RightThenEnter", {keys::RIGHT, keys::ENTER}, 1, 1, false},
    {"RightStopsAtTheLast", {keys::RIGHT, keys::RIGHT, keys::ENTER}, 1, 1, false},
    {"LeftStopsAtTheFirst", {keys::LEFT, keys::ENTER}, 0, 0, false},
    {"CtrlDAndCtrlSMove", {keys::ctrl('d'), keys::ctrl('s'), keys::ctrl('d'), keys::ENTER}, 1, 1, false},
    {"UpDownTabAndF1AreIgnored", {keys::UP, keys::DOWN, keys::TAB, keys::f(1), keys::ENTER}, 0, 0, false},
    {"HotKeyLowerCase", {'y'}, 1, 1, true},
    {"HotKeyUpperCase", {'N'}, 0, 0, true},
    {"UnknownLetterIgnored", {'x', keys::ENTER}, 0, 0, false},
    {"EscCancelsAndKeepsSelected", {keys::RIGHT, keys::ESC}, -1, 0, false},
    {"DoubleByteTrailIsNoHotKey", {0x83, 0x59, keys::ESC}, -1, 0, false},  // ズ: second byte 'Y'
};

TEST_F(MessageBoxTest, Keys) {
    for (const BoxCase& c : BOX_CASES) {
        SCOPED_TRACE(c.name);
        // A new box for every case, since message_box writes the choice back into selected.
        ui::MessageBox box = yes_no();
        for (uint16_t k : c.keys) tm.keyboard.push_key(k);
        // The clock is shared by the cases, so pauses from the case before have to be dropped.
        tm.clock.clear_sleeps();
        EXPECT_EQ(ui::message_box(ui, 10, 5, box), c.result);
        EXPECT_EQ(box.selected, c.selected_after);
        EXPECT_TRUE(tm.keyboard.empty());
        EXPECT_EQ(tm.clock.sleeps(), c.paused ? std::vector<unsigned>{ui::HOTKEY_PAUSE_MS} : std::vector<unsigned>{});
    }
}

TEST_F(MessageBoxTest, HotKeyShowsItsChoiceBeforeThePause) {
    ui::MessageBox box = yes_no();
    box.count = 3;
    box.items[2] = "Y again";  // same first letter: the first one wins
    tm.keyboard.push_key('y');
    uint8_t highlighted_during_pause = 0;
    uint8_t old_during_pause = 0;
    // The callback reads the screen in the middle of the pause, which shows that the highlight has
    // moved by then and that the old choice is plain again.
    tm.clock.set_on_sleep([&](unsigned) {
        highlighted_during_pause = tm.attr_at(21, 7);
        old_during_pause = tm.attr_at(12, 7);
    });
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), 1);
    EXPECT_EQ(highlighted_during_pause, ui::ATTR_HOTKEY_HIGHLIGHT);
    EXPECT_EQ(old_during_pause, ui::ATTR_HOTKEY);
    EXPECT_EQ(tm.clock.sleeps(), std::vector<unsigned>{200});
}

TEST_F(MessageBoxTest, NoSaveAreaMeansCancelWithNothingShown) {
    ui.screen.clear_screen();
    const std::string before = snapshot();
    // The box covers 21 columns by 4 rows at 2 bytes a cell, 168 bytes, so 167 is one too few.
    tm.set_near_free(ui::rect_bytes(10, 5, 30, 8) - 1);
    ui::MessageBox box = yes_no();
    box.selected = 1;
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), -1);
    EXPECT_EQ(box.selected, 1);
    EXPECT_EQ(snapshot(), before);
    // The refused box read no key. The Enter left in the script is what answers the second call
    // below, which returns the preset choice 1.
    EXPECT_EQ(tm.keyboard.remaining(), 1u);
    // Exactly the rectangle's size is enough, and it is given back.
    tm.set_near_free(ui::rect_bytes(10, 5, 30, 8));
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), 1);
    EXPECT_EQ(tm.memory.near_heap.free_bytes(), ui::rect_bytes(10, 5, 30, 8));
}

TEST_F(MessageBoxTest, SelectedOutOfRangeStartsAtTheFirstChoice) {
    ui::MessageBox box = yes_no();
    box.selected = 7;
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), 0);
    box.selected = -2;
    // From -2 the highlight starts at choice 0, so one step to the right gives 1.
    tm.keyboard.push_key(keys::RIGHT);
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::message_box(ui, 10, 5, box), 1);
}

TEST_F(MessageBoxTest, BoxAtTheScreenEdgeStaysInsideTheBuffer) {
    ui::MessageBox box = yes_no();
    ui.screen.clear_screen();
    const std::string before = snapshot();
    tm.keyboard.push_key(keys::RIGHT);
    tm.keyboard.push_key(keys::ENTER);
    // The box spans columns 59 to 79 and rows 22 to 25, and row 25 does not exist. Choosing and
    // restoring must still work on the rows that do.
    EXPECT_EQ(ui::message_box(ui, 59, 22, box), 1);  // bottom border off the screen
    EXPECT_EQ(snapshot(), before);
}

class SelectorTest : public UiTest {
protected:
    // At column 4 the label takes columns 4 to 11 and the choices start at 12, 19 and 26, which is
    // item_width plus one gap column apart.
    ui::OptionSelector verify() {
        ui::OptionSelector s;
        s.count = 3;
        s.item_width = 6;
        s.label_width = 8;
        s.label = "Verify";
        s.items[0] = "N No";
        s.items[1] = "Y Yes";
        s.items[2] = "2 Twice";
        return s;
    }
};

TEST_F(SelectorTest, ShowModeDrawsAndReadsNoKey) {
    ui.screen.clear_screen();
    ui::OptionSelector s = verify();
    s.selected = 1;
    // No key is queued, so a read here would fail the test as a script run dry.
    EXPECT_EQ(ui::option_selector(ui, 4, 10, ui::SELECTOR_SHOW, s), 0);
    EXPECT_EQ(tm.text_at(4, 10, 6), "Verify");
    EXPECT_EQ(tm.attr_at(4, 10), ui::ATTR_TEXT);
    EXPECT_EQ(tm.text_at(12, 10, 4), "N No");
    EXPECT_EQ(tm.text_at(19, 10, 5), "Y Yes");
    EXPECT_EQ(tm.text_at(26, 10, 7), "2 Twice");
    EXPECT_EQ(tm.attr_at(12, 10), ui::ATTR_HOTKEY);
    EXPECT_EQ(tm.attr_at(19, 10), ui::ATTR_HOTKEY_HIGHLIGHT);
    // The highlight covers item_width cells, columns 19 to 24, which is one more than the text "Y
    // Yes"; column 25 is the gap.
    EXPECT_EQ(tm.attr_at(24, 10), ui::ATTR_HIGHLIGHT);
    EXPECT_EQ(tm.attr_at(25, 10), ui::ATTR_TEXT);
}

TEST_F(SelectorTest, LabelIsMarkedWhileTheSelectorHasTheKeyboard) {
    ui::OptionSelector s = verify();
    tm.keyboard.push_action([&] {
        // The label colour is the sign of which field has the keyboard, so it has to go back to
        // plain text on return, as checked after the call.
        for (int x = 4; x < 12; ++x) EXPECT_EQ(tm.attr_at(x, 10), ui::ATTR_EDIT_LABEL) << x;
        EXPECT_EQ(tm.attr_at(12, 10), ui::ATTR_HOTKEY_HIGHLIGHT);
    });
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::option_selector(ui, 4, 10, ui::SELECTOR_EDIT, s), ui::KEY_ENTER);
    for (int x = 4; x < 12; ++x) EXPECT_EQ(tm.attr_at(x, 10), ui::ATTR_TEXT) << x;
}

// One script for the three-choice selector. result is the code of the key that ended it, not the
// choice, which is left in selected.
struct SelectorCase {
    const char* name;
    int selected_before;
    std::vector<uint16_t> keys;
    int result;
    int selected_after;
};

// Unlike in the message box, Esc keeps the moves made: two steps right and Esc leave 2. A hot key
// stores its choice and returns KEY_DOWN, so a form goes on to the next field. A start value of 9
// becomes 0, the first choice, not the last.
const SelectorCase SELECTOR_CASES[] = {
    {"RightEnter", 0, {keys::RIGHT, keys::ENTER}, ui::KEY_ENTER, 1},
    {"EscKeepsTheMove", 0, {keys::RIGHT, keys::RIGHT, keys::ESC}, ui::KEY_ESC, 2},
    {"RightStopsAtTheLast", 2, {keys::RIGHT, keys::ENTER}, ui::KEY_ENTER, 2},
    {"LeftStopsAtTheFirst", 0, {keys::LEFT, keys::ENTER}, ui::KEY_ENTER, 0},
    {"Up", 1, {keys::LEFT, keys::UP}, ui::KEY_UP, 0},
    {"Down", 1, {keys::DOWN}, ui::KEY_DOWN, 1},
    {"CtrlEAndCtrlX", 1, {keys::ctrl('e')}, ui::KEY_UP, 1},
    {"HotKeyChoosesAndGoesDown", 0, {'2'}, ui::KEY_DOWN, 2},
    {"HotKeyLowerCase", 2, {'y'}, ui::KEY_DOWN, 1},
    {"OtherKeysIgnored", 0, {'q', keys::TAB, keys::f(3), keys::ENTER}, ui::KEY_ENTER, 0},
    {"DoubleByteTrailIsNoHotKey", 0, {0x83, 0x59, keys::ENTER}, ui::KEY_ENTER, 0},
    {"SelectedOutOfRangeIsClamped", 9, {keys::ENTER}, ui::KEY_ENTER, 0},
};

TEST_F(SelectorTest, Keys) {
    for (const SelectorCase& c : SELECTOR_CASES) {
        SCOPED_TRACE(c.name);
        ui::OptionSelector s = verify();
        s.selected = static_cast<int16_t>(c.selected_before);
        for (uint16_t k : c.keys) tm.keyboard.push_key(k);
        tm.clock.clear_sleeps();
        EXPECT_EQ(ui::option_selector(ui, 4, 10, ui::SELECTOR_EDIT, s), c.result);
        EXPECT_EQ(s.selected, c.selected_after);
        EXPECT_TRUE(tm.keyboard.empty());
        // A hot key makes no pause here, in contrast to the message box.
        EXPECT_TRUE(tm.clock.sleeps().empty());
        // The highlight stays where the choice is.
        EXPECT_EQ(tm.attr_at(12 + c.selected_after * 7, 10), ui::ATTR_HOTKEY_HIGHLIGHT);
    }
}

TEST(NavigateFields, MovesAndEnds) {
    struct Case {
        int key, field, last;
        int field_after, running_after;
    };
    // Fields run from 0 to last and wrap: down from 3 gives 0 and up from 0 gives 3. Enter and Esc
    // both clear running, and field tells them apart with 0 for Enter and -1 for Esc. Other keys
    // leave both values as they were.
    const Case cases[] = {
        {ui::KEY_DOWN, 0, 3, 1, 1},  {ui::KEY_DOWN, 3, 3, 0, 1}, {ui::KEY_UP, 2, 3, 1, 1},
        {ui::KEY_UP, 0, 3, 3, 1},    {ui::KEY_ENTER, 2, 3, 0, 0}, {ui::KEY_ESC, 2, 3, -1, 0},
        {ui::KEY_TAB, 2, 3, 2, 1},   {0xFF3B, 1, 3, 1, 1},
    };
    for (const Case& c : cases) {
        int field = c.field;
        int running = 1;
        ui::navigate_fields(c.key, field, running, c.last);
        EXPECT_EQ(field, c.field_after) << c.key << " from " << c.field;
        EXPECT_EQ(running, c.running_after) << c.key << " from " << c.field;
    }
}

}  // namespace
}  // namespace ui_test
