/*
 * Scripts of keys and typed bytes drive edit_line, which edits the caller's buffer in place and
 * returns the code of the key that ended editing. The table test compares the buffer, the cursor
 * column and the row on the screen, because a double-byte character takes two bytes and two
 * columns and the three must stay in step. The other tests check which keys end editing and how
 * the cursor shape follows insert and overwrite mode.
 */
#include "ui/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/keys.h"

namespace ui_test {
namespace {

using LineEditorTest = UiTest;

// These stay separate literals because a hex escape takes as many hex digits as follow it: written
// in one literal, \xBF before an A would read as \xBFA.
#define KAN "\x8A\xBF"  // 漢
#define JI "\x8E\x9A"   // 字

// One step of a key script: a key word, or CP932 bytes typed as text.
struct In {
    uint16_t key = 0;
    // Null selects key; otherwise the step is typed text and key is ignored.
    const char* bytes = nullptr;
};
In k(uint16_t key) { return {key, nullptr}; }
In t(const char* bytes) { return {0, bytes}; }

struct EditCase {
    const char* name;
    const char* text;
    int max_len;
    bool at_end;
    std::vector<In> inputs;  // Enter follows
    const char* expected;
    int cursor;           // column from x when Enter was pressed
    const char* shown;    // what the row shows from x (blanks after it)
};

// max_len counts bytes. Inserting into a full field drops bytes from the end: Z before A, 8A, BF
// with a limit of 3 leaves Z, A, 8A, and the lone lead shows as a space. Typing B after such a
// lead turns it into a real space, since 8A and B would otherwise pair as one character.
// Overwriting A, 8A, BF with 字 covers A and 8A, so the orphaned BF becomes a space. Text too long
// at entry is cut before a character that straddles the limit: ABC漢 with a limit of 4 keeps ABC.
const EditCase EDIT_CASES[] = {
    {"TypeAtTheEnd", "ABC", 12, true, {t("D")}, "ABCD", 4, "ABCD"},
    {"HomeDelBlanksTheOldLastColumn", "ABC", 12, true, {t("D"), k(keys::HOME), k(keys::DEL)}, "BCD", 0, "BCD"},
    {"BackspaceTakesADoubleByteCharacterWhole", "AB" KAN, 12, true, {k(keys::BACKSPACE)}, "AB", 2, "AB"},
    {"LeftStepsOverADoubleByteCharacter", "AB" KAN, 12, true, {k(keys::LEFT)}, "AB" KAN, 2, "AB" KAN},
    {"RightStepsOverADoubleByteCharacter", KAN "A", 12, false, {k(keys::RIGHT)}, KAN "A", 2, KAN "A"},
    {"DelTakesADoubleByteCharacterWhole", KAN "A", 12, false, {k(keys::DEL)}, "A", 0, "A"},
    {"InsertInTheMiddle", "AC", 12, false, {k(keys::RIGHT), t("B")}, "ABC", 2, "ABC"},
    {"CtrlLettersEdit", "ABC", 12, true,
     {k(keys::ctrl('s')), k(keys::ctrl('s')), k(keys::ctrl('g')), k(keys::ctrl('f')), t("Z"), k(keys::ctrl('a')),
      k(keys::ctrl('d'))},
     "ACZ", 1, "ACZ"},
    {"OverwriteSingleOverDoubleLeavesASpace", KAN, 12, false, {k(keys::INS), t("X")}, "X ", 1, "X "},
    {"OverwriteDoubleOverDouble", KAN "A", 12, false, {k(keys::INS), t(JI)}, JI "A", 2, JI "A"},
    {"OverwriteDoubleOverSingleBeforeDoubleBlanksTheOrphan", "A" KAN, 12, false, {k(keys::INS), t(JI)}, JI " ", 2,
     JI " "},
    {"OverwriteAtTheEndAppends", "AB", 12, true, {k(keys::INS), k(keys::LEFT), t("XY")}, "AXY", 3, "AXY"},
    {"FullFieldInsertDropsTheLastByte", "ABCD", 4, false, {k(keys::RIGHT), t("Z")}, "AZBC", 2, "AZBC"},
    {"FullFieldInsertOfADoubleByteCharacter", "ABCD", 4, false, {t(KAN)}, KAN "AB", 2, KAN "AB"},
    {"FullFieldAtTheEndIgnoresTyping", "ABCD", 4, true, {t("Z")}, "ABCD", 4, "ABCD"},
    {"DoubleByteWithOneByteOfRoomIsIgnored", "ABC", 4, true, {t(KAN), t("D")}, "ABCD", 4, "ABCD"},
    {"DoubleByteFillingTheField", "AB", 4, true, {t(KAN)}, "AB" KAN, 4, "AB" KAN},
    {"InsertOrphansALeadThatShowsAsASpace", "A" KAN, 3, false, {t("Z")}, "ZA\x8A", 1, "ZA "},
    {"OrphanedLeadIsOneColumn", "A" KAN, 3, false, {t("Z"), k(keys::END), k(keys::LEFT)}, "ZA\x8A", 2, "ZA "},
    {"LoneLeadAtEntryIsOneColumn", "AB\x8A", 12, true, {k(keys::LEFT)}, "AB\x8A", 2, "AB "},
    {"LoneLeadAtEntryGoesWithOneBackspace", "AB\x8A", 12, true, {k(keys::BACKSPACE)}, "AB", 2, "AB"},
    {"TypingAfterALoneLeadMakesItTheSpaceItShows", "A\x8A", 5, true, {t("B")}, "A B", 3, "A B"},
    {"TooLongAtEntryIsCutOnACharacterBoundary", "ABC" KAN, 4, true, {}, "ABC", 3, "ABC"},
    {"TooLongAtEntryIsCut", "ABCDEF", 4, true, {}, "ABCD", 4, "ABCD"},
    {"EraseBlanksTheField", "ABCDEF", 8, true, {k(keys::CTRL_HOME)}, "", 0, ""},
    {"CtrlYErasesToo", "AB", 8, false, {k(keys::ctrl('y')), t("Q")}, "Q", 1, "Q"},
    {"AtEndZeroStartsOnTheFirstCharacter", "ABC", 12, false, {}, "ABC", 0, "ABC"},
    {"HalfWidthKatakanaIsOneColumn", "", 12, false, {t("\xB1\xB2")}, "\xB1\xB2", 2, "\xB1\xB2"},
};

TEST_F(LineEditorTest, EditCases) {
    constexpr int X = 10;
    constexpr int Y = 5;
    for (const EditCase& c : EDIT_CASES) {
        SCOPED_TRACE(c.name);
        ui.screen.clear_screen();
        char buffer[64];
        // The fill makes a write past the field visible to the guard loop below.
        std::memset(buffer, 0xEE, sizeof buffer);
        std::strcpy(buffer, c.text);
        // The guard starts after the terminator of the longer of text and limit: ABCDEF with a
        // limit of 4 gives 6 + 1 = 7, since strcpy itself wrote bytes 0 to 6.
        const size_t guard_from = std::max<size_t>(std::strlen(c.text), c.max_len) + 1;
        for (const In& in : c.inputs) {
            if (in.bytes) {
                tm.keyboard.push_bytes(in.bytes);
            } else {
                tm.keyboard.push_key(in.key);
            }
        }
        int cursor_at_enter = -1;
        // Queued between the last input and Enter, so it sees the cursor before editing ends.
        tm.keyboard.push_action([&] { cursor_at_enter = tm.shown.cursor_x() - X; });
        tm.keyboard.push_key(keys::ENTER);
        EXPECT_EQ(ui::edit_line(ui, X, Y, buffer, c.max_len, c.at_end ? 1 : 0), ui::KEY_ENTER);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(cursor_at_enter, c.cursor);
        std::string shown = c.shown;
        // Two columns past the limit are compared too: AB with a limit of 4 must show as AB and
        // four blanks.
        shown.resize(c.max_len + 2, ' ');
        EXPECT_EQ(tm.bytes_at(X, Y, c.max_len + 2), shown);
        EXPECT_EQ(tm.char_at(X - 1, Y), ' ');
        for (size_t i = guard_from; i < sizeof buffer; ++i) ASSERT_EQ(static_cast<uint8_t>(buffer[i]), 0xEE) << i;
        EXPECT_TRUE(tm.keyboard.empty());
    }
}

TEST_F(LineEditorTest, ControlKeysEndEditingAndKeepTheEdit) {
    const std::pair<uint16_t, int> ends[] = {
        {keys::ENTER, 0x0D}, {keys::ESC, 0x1B}, {keys::UP, 0x05},        {keys::DOWN, 0x18},
        {keys::TAB, 0x09},   {0x0002, 0x02},    {keys::ctrl('x'), 0x18}, {0x007F, 0x7F},
    };
    for (auto [word, code] : ends) {
        char buffer[16] = "ABC";
        // X goes in first so that the buffer proves the edit survives the ending key, Esc
        // included.
        tm.keyboard.push_keys({'X', word});
        EXPECT_EQ(ui::edit_line(ui, 0, 0, buffer, 12, 3), code) << word;
        EXPECT_STREQ(buffer, "ABCX");
    }
}

TEST_F(LineEditorTest, CursorShapeShowsTheMode) {
    char buffer[16] = "AB";
    std::vector<uint16_t> shapes;
    auto look = [&] { shapes.push_back(tm.shown.cursor_lines()); };
    tm.keyboard.push_action(look);
    tm.keyboard.push_key(keys::INS);
    tm.keyboard.push_action(look);
    tm.keyboard.push_key(keys::INS);
    tm.keyboard.push_action(look);
    tm.keyboard.push_key(keys::ENTER);
    EXPECT_EQ(ui::edit_line(ui, 0, 0, buffer, 12, 2), ui::KEY_ENTER);
    EXPECT_EQ(shapes, (std::vector<uint16_t>{platform::CURSOR_LINES_HALF, platform::CURSOR_LINES_FULL,
                                             platform::CURSOR_LINES_HALF}));
    // Every call starts in insert mode.
    tm.keyboard.push_keys({'Z', keys::ENTER});
    EXPECT_EQ(ui::edit_line(ui, 0, 0, buffer, 12, 0), ui::KEY_ENTER);
    EXPECT_STREQ(buffer, "ZAB");
}

}  // namespace
}  // namespace ui_test
