/*
 * The tests draw through ui.screen and read the resulting cells, attributes and cursor back from
 * the test machine. Coordinates are zero-based, column before row, on a screen of 80 by 25 unless
 * a test builds its own machine, and rectangles include both corners. Much of the checking is at
 * the edges: what wraps to the next row, what is clipped and what is dropped. Where a call must
 * change nothing or undo a change, a snapshot taken before is compared with one taken after.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ScreenTest = UiTest;

constexpr const char* KANJI = "\x8A\xBF";  // 漢

// Twenty more columns move the left edge by half of that, from 8 to 18.
TEST_F(ScreenTest, WorkAreaIsCentred) {
    EXPECT_EQ(ui.screen.ui_left(), 8);
    platform::testing::TestMachine wide(25, 100);
    ui::Ui wide_ui(wide.machine);
    EXPECT_EQ(wide_ui.screen.ui_left(), 18);
    EXPECT_EQ(wide_ui.screen.columns(), 100);
}

TEST_F(ScreenTest, ClearScreenBlanksEveryCellAndHomesTheCursor) {
    ui.screen.set_cursor(5, 5);
    ui.screen.clear_screen();
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) {
            ASSERT_EQ(tm.char_at(x, y), ' ');
            ASSERT_EQ(tm.attr_at(x, y), 15);
        }
    EXPECT_EQ(tm.shown.cursor_x(), 0);
    EXPECT_EQ(tm.shown.cursor_y(), 0);
}

// A frame needs at least two columns and two rows. The first three boxes have one column, one row
// and a right edge left of the left edge, so nothing is drawn.
TEST_F(ScreenTest, BoxFrameAndDegenerateBoxes) {
    ui.screen.clear_screen();
    const std::string before = snapshot();
    ui.screen.draw_box(10, 5, 10, 9, 0x0A);
    ui.screen.draw_box(10, 5, 20, 5, 0x0A);
    ui.screen.draw_box(12, 5, 11, 9, 0x0A);
    EXPECT_EQ(snapshot(), before);

    // The text lies under the box, so the blank expected in the middle of row 1 shows that the
    // interior is cleared as well as framed.
    ui.screen.put_text(0, 1, 15, "xyz");
    ui.screen.draw_box(0, 0, 2, 2, 0x0A);
    EXPECT_EQ(tm.bytes_at(0, 0, 3), "\x01\x06\x02");
    EXPECT_EQ(tm.bytes_at(0, 1, 3), "\x05 \x05");
    EXPECT_EQ(tm.bytes_at(0, 2, 3), "\x03\x06\x04");
    // row_text gives UTF-8, where a frame character takes three bytes, so nine bytes are three
    // cells.
    EXPECT_EQ(tm.row_text(0).substr(0, 9), "┌─┐");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(tm.attr_at(x, y), 0x0A);
    EXPECT_EQ(tm.char_at(3, 1), ' ');
}

TEST_F(ScreenTest, BoxAcrossTheRightEdgeIsClippedNotWrapped) {
    ui.screen.clear_screen();
    ui.screen.draw_box(75, 23, 85, 24, 0x0A);
    EXPECT_EQ(tm.bytes_at(75, 23, 5), "\x01\x06\x06\x06\x06");
    // With wrapping, the part of the top border beyond column 79 would turn up here.
    EXPECT_EQ(tm.bytes_at(0, 24, 3), "   ");
    EXPECT_EQ(tm.bytes_at(75, 24, 5), "\x03\x06\x06\x06\x06");
}

TEST_F(ScreenTest, SaveAndRestoreGiveBackCellsWithDoubleByteText) {
    ui.screen.clear_screen();
    ui.screen.put_text(3, 2, 0x1E, "A\x8A\xBF\x8E\x9A" "B");  // A漢字B
    ui.screen.set_attr_span(5, 3, 4, 0xF0);
    const std::string before = snapshot();

    std::vector<uint8_t> saved(ui::rect_bytes(2, 2, 7, 4));
    // Six columns by three rows, with a character byte and an attribute byte per cell.
    ASSERT_EQ(saved.size(), 6u * 3 * 2);
    ui.screen.save_rect(2, 2, 7, 4, saved);
    ui.screen.draw_box(2, 2, 7, 4, 0x0C);
    ASSERT_NE(snapshot(), before);
    ui.screen.restore_rect(2, 2, 7, 4, saved);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(tm.text_at(3, 2, 6), "A漢字B");
}

TEST_F(ScreenTest, SaveAndRestoreNeverPassTheBufferGiven) {
    ui.screen.put_text(0, 0, 15, "abcd");
    ui.screen.put_text(0, 1, 15, "efgh");
    std::vector<uint8_t> store(64, 0xEE);
    // Room for 5 of the 8 cells of the rectangle.
    ui.screen.save_rect(0, 0, 3, 1, std::span<uint8_t>(store.data(), 10));
    for (size_t i = 10; i < store.size(); ++i) ASSERT_EQ(store[i], 0xEE) << i;
    EXPECT_EQ(store[0], 'a');
    // Cell 3 starts at byte 3 * 2 = 6; byte 7 is its attribute.
    EXPECT_EQ(store[6], 'd');

    ui.screen.clear_screen();
    ui.screen.restore_rect(0, 0, 3, 1, std::span<const uint8_t>(store.data(), 10));
    EXPECT_EQ(tm.bytes_at(0, 0, 4), "abcd");
    // The fifth cell is the first of row 1; the rest of that row stays.
    EXPECT_EQ(tm.char_at(0, 1), 'e');
    EXPECT_EQ(tm.bytes_at(1, 1, 3), "   ");

    // Rectangles reaching off the screen save and restore what lies on it.
    std::vector<uint8_t> edge(ui::rect_bytes(78, 23, 81, 26));
    ui.screen.put_text(78, 24, 0x0E, "XY");
    ui.screen.save_rect(78, 23, 81, 26, edge);
    ui.screen.put_text(78, 24, 15, "..");
    ui.screen.restore_rect(78, 23, 81, 26, edge);
    EXPECT_EQ(tm.bytes_at(78, 24, 2), "XY");
    EXPECT_EQ(tm.attr_at(79, 24), 0x0E);
}

// Both corners count, so columns 8 to 28 are 21 wide. A right or bottom edge that lies before its
// opposite edge gives a size of 0.
TEST(RectBytes, SizesFromTheRectangle) {
    EXPECT_EQ(ui::rect_bytes(0, 0, 79, 24), 4000u);
    EXPECT_EQ(ui::rect_bytes(8, 0, 8 + 20, 3), 21u * 4 * 2);
    EXPECT_EQ(ui::rect_bytes(5, 0, 4, 3), 0u);
    EXPECT_EQ(ui::rect_bytes(0, 3, 4, 2), 0u);
}

TEST_F(ScreenTest, TextWrapsAtTheRightEdgeAndStopsAtTheLastCell) {
    ui.screen.clear_screen();
    ui.screen.put_text(78, 3, 0x0E, "abcd");
    EXPECT_EQ(tm.bytes_at(78, 3, 2), "ab");
    EXPECT_EQ(tm.bytes_at(0, 4, 2), "cd");
    EXPECT_EQ(tm.shown.cursor_x(), 2);
    EXPECT_EQ(tm.shown.cursor_y(), 4);

    // Two cells are left, so w and x are shown while y and z are dropped; text that runs off the
    // end does not scroll, unlike a line feed on the bottom row.
    ui.screen.put_text(78, 24, 0x0E, "wxyz");
    EXPECT_EQ(tm.bytes_at(78, 24, 2), "wx");
    EXPECT_EQ(tm.row_text(0), std::string(80, ' '));  // nothing scrolled

    // Off-screen starts lose what lies off the screen.
    ui.screen.put_text(-2, 6, 15, "abcd");
    EXPECT_EQ(tm.bytes_at(0, 6, 3), "cd ");
    ui.screen.put_text(0, 25, 15, "zz");
    ui.screen.put_text(0, -1, 15, "zz");
}

TEST_F(ScreenTest, DoubleByteCharacterAcrossTheRightEdgeShowsAsBlanks) {
    ui.screen.clear_screen();
    // The dashes make sure that the blanks expected below were written and not left over.
    ui.screen.put_text(0, 4, 15, std::string(80, '-').c_str());
    ui.screen.put_text(0, 5, 15, "--");
    // The two halves would fall at column 79 and at column 0 of the next row. Both cells are
    // blanked and still count as two columns, so A lands in column 1.
    ui.screen.put_text(79, 4, 15, "\x8A\xBF" "A");  // 漢A
    EXPECT_EQ(tm.char_at(79, 4), ' ');
    EXPECT_EQ(tm.char_at(0, 5), ' ');
    EXPECT_EQ(tm.char_at(1, 5), 'A');
    // At the last cell of the screen the second half goes nowhere.
    ui.screen.put_text(79, 24, 15, KANJI);
    EXPECT_EQ(tm.char_at(79, 24), ' ');
    // One column short of the edge it fits.
    ui.screen.put_text(78, 10, 15, KANJI);
    EXPECT_EQ(tm.text_at(78, 10, 2), "漢");
}

TEST_F(ScreenTest, PrintAtTruncatesAt129Bytes) {
    ui.screen.clear_screen();
    // The 129 bytes that are kept fill row 0 with 80 and put 49 on row 1, where a blank follows.
    ui.screen.print_at(0, 0, 0x0E, "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(tm.bytes_at(0, 0, 80), std::string(80, 'x'));
    EXPECT_EQ(tm.bytes_at(0, 1, 50), std::string(49, 'x') + " ");
    ui.screen.print_at(10, 5, 0x0B, "[%3d]", 7);
    EXPECT_EQ(tm.bytes_at(10, 5, 5), "[  7]");
    EXPECT_EQ(tm.attr_at(12, 5), 0x0B);
}

TEST_F(ScreenTest, AttributeRunsContinueOnTheNextRowAndStopAtTheLastCell) {
    ui.screen.clear_screen();
    ui.screen.put_text(78, 2, 15, "ab");
    // Four cells from column 78 are columns 78 and 79 of row 2 and columns 0 and 1 of row 3.
    ui.screen.set_attr_span(78, 2, 4, 0xF0);
    EXPECT_EQ(tm.attr_at(78, 2), 0xF0);
    EXPECT_EQ(tm.attr_at(1, 3), 0xF0);
    EXPECT_EQ(tm.attr_at(2, 3), 15);
    EXPECT_EQ(tm.bytes_at(78, 2, 2), "ab");  // characters stay

    tm.shown.clear_runs();
    // From column 75 of the last row just five of the 50 cells exist.
    ui.screen.set_attr_span(75, 24, 50, 0x9F);
    EXPECT_EQ(tm.shown.cells_shown_total(), 5);
    EXPECT_EQ(tm.attr_at(79, 24), 0x9F);
    // Columns -3 to -1 use up three of the five cells, so columns 0 and 1 are coloured.
    ui.screen.set_attr_span(-3, 0, 5, 0x9F);
    EXPECT_EQ(tm.attr_at(1, 0), 0x9F);
    EXPECT_EQ(tm.attr_at(2, 0), 15);
    EXPECT_EQ(tm.attr_at(79, 23), 15);
    ui.screen.set_attr_span(80, 0, 5, 0x9F);  // off the row: nothing
    EXPECT_EQ(tm.attr_at(0, 1), 15);

    tm.shown.clear_runs();
    // The first cell gets 0xC0 and the other seven 0xF0, so the total is still eight.
    ui.screen.set_hotkey_attr_span(10, 7, 8, 0xC0, 0xF0);
    EXPECT_EQ(tm.shown.cells_shown_total(), 8);
    EXPECT_EQ(tm.attr_at(10, 7), 0xC0);
    EXPECT_EQ(tm.attr_at(17, 7), 0xF0);
    EXPECT_EQ(tm.attr_at(18, 7), 15);
}

TEST_F(ScreenTest, ControlBytesActAsTeletypeControls) {
    ui.screen.clear_screen();
    ui.screen.set_cursor(4, 2);
    // After the line break, cd ends at column 2, the backspace steps back to column 1 and X
    // replaces d. The final 07h sounds one tone and takes no cell.
    ui.screen.put_text_at_cursor("ab\r\ncd\x08X\x07");
    EXPECT_EQ(tm.bytes_at(4, 2, 2), "ab");
    EXPECT_EQ(tm.bytes_at(0, 3, 2), "cX");
    EXPECT_EQ(tm.shown.cursor_x(), 2);
    EXPECT_EQ(tm.shown.cursor_y(), 3);
    EXPECT_EQ(tm.speaker.tones.size(), 1u);
    // 01h-06h are characters.
    ui.screen.put_text(0, 6, 15, "\x01\x05\x06");
    EXPECT_EQ(tm.bytes_at(0, 6, 3), "\x01\x05\x06");
}

TEST_F(ScreenTest, LineFeedAtTheBottomRowScrollsTheScreen) {
    ui.screen.clear_screen();
    ui.screen.put_text(0, 0, 15, "top");
    ui.screen.put_text(0, 1, 15, "second");
    ui.screen.set_cursor(0, 24);
    // The line feed on row 24 moves the screen up one row: "top" is lost, "second" reaches row 0
    // and "last" ends on row 23.
    ui.screen.put_text_at_cursor("last\r\nnew");
    EXPECT_EQ(tm.bytes_at(0, 0, 6), "second");
    EXPECT_EQ(tm.bytes_at(0, 23, 4), "last");
    EXPECT_EQ(tm.bytes_at(0, 24, 4), "new ");
    EXPECT_EQ(tm.shown.cursor_y(), 24);
}

TEST_F(ScreenTest, ScrollRegionUpKeepsOnlyTheOldBottomRow) {
    ui.screen.clear_screen();
    ui.screen.put_text(0, 5, 15, "keep");
    ui.screen.put_text(0, 6, 15, "a");
    ui.screen.put_text(0, 7, 15, "b");
    ui.screen.put_text(0, 8, 15, "c");
    // Row 9 is blank here, and it is the row that moves to the top, so the whole region ends up
    // blank.
    ui.screen.scroll_region_up(0, 6, 79, 9);
    for (int y = 6; y <= 9; ++y) EXPECT_EQ(tm.row_text(y), std::string(80, ' ')) << y;
    EXPECT_EQ(tm.bytes_at(0, 5, 4), "keep");
    EXPECT_EQ(tm.attr_at(0, 9), 0x07);

    ui.screen.put_text(0, 6, 15, "a");
    ui.screen.put_text(0, 7, 15, "b");
    ui.screen.put_text(0, 8, 15, "c");
    ui.screen.put_text(0, 9, 15, "d");
    // With text on row 9, d moves to row 6 and the three rows under it are blanked, so a, b and c
    // are gone.
    ui.screen.scroll_region_up(0, 6, 79, 9);
    EXPECT_EQ(tm.char_at(0, 6), 'd');
    for (int y = 7; y <= 9; ++y) EXPECT_EQ(tm.char_at(0, y), ' ') << y;
}

TEST_F(ScreenTest, ScrollLinesMoveOnlyTheWindow) {
    ui.screen.clear_screen();
    ui.screen.put_text(0, 2, 15, "0123456789");
    ui.screen.put_text(0, 3, 15, "abcdefghij");
    // The window is columns 2 to 5 of rows 2 and 3: 2345 moves down over cdef and leaves blanks
    // behind, while the text on both sides stays.
    ui.screen.scroll_down_line(2, 2, 5, 3);
    EXPECT_EQ(tm.bytes_at(0, 2, 10), "01    6789");
    EXPECT_EQ(tm.bytes_at(0, 3, 10), "ab2345ghij");
    EXPECT_EQ(tm.attr_at(2, 2), 0x07);
    ui.screen.scroll_up_line(2, 2, 5, 3);
    EXPECT_EQ(tm.bytes_at(0, 2, 10), "0123456789");
    EXPECT_EQ(tm.bytes_at(0, 3, 10), "ab    ghij");
    // A window reaching past the screen is clipped to it.
    ui.screen.scroll_up_line(70, 20, 200, 40);
    // The bottom row lies above the top row here; the call has to cope with such an empty region.
    ui.screen.scroll_region_up(0, 9, 79, 8);
}

TEST_F(ScreenTest, SpacesAndTeletypeKeepTheCellAttribute) {
    ui.screen.clear_screen();
    ui.screen.put_text(0, 1, 0x1E, "abcdef");
    ui.screen.set_cursor(1, 1);
    // Counts of zero and below write nothing and leave the cursor where it is, so the two spaces
    // that follow start at column 1.
    ui.screen.put_spaces(0);
    ui.screen.put_spaces(-3);
    EXPECT_EQ(tm.bytes_at(0, 1, 6), "abcdef");
    ui.screen.put_spaces(2);
    EXPECT_EQ(tm.bytes_at(0, 1, 6), "a  def");
    EXPECT_EQ(tm.attr_at(1, 1), 0x1E);
    EXPECT_EQ(tm.shown.cursor_x(), 3);
    ui.screen.teletype_char('Z');
    EXPECT_EQ(tm.bytes_at(0, 1, 6), "a  Zef");
    EXPECT_EQ(tm.attr_at(3, 1), 0x1E);
}

TEST_F(ScreenTest, HotkeyTextColoursItsFirstByte) {
    ui.screen.put_hotkey_text(4, 4, 0x0C, 0x0F, "Y \x82\xCD\x82\xA2");  // Y はい
    EXPECT_EQ(tm.text_at(4, 4, 6), "Y はい");
    EXPECT_EQ(tm.attr_at(4, 4), 0x0C);
    EXPECT_EQ(tm.attr_at(5, 4), 0x0F);
    EXPECT_EQ(tm.attr_at(9, 4), 0x0F);
}

TEST_F(ScreenTest, CursorShapes) {
    ui.screen.set_cursor_shape(ui::CURSOR_HALF);
    EXPECT_EQ(tm.shown.cursor_lines(), platform::CURSOR_LINES_HALF);
    // After half, the value 5 still leaves the half shape showing.
    ui.screen.set_cursor_shape(5);
    EXPECT_EQ(tm.shown.cursor_lines(), platform::CURSOR_LINES_HALF);
    // The shape is saved before the cursor is hidden, so that restoring brings back half and not
    // hidden.
    ui.screen.save_cursor_shape();
    ui.screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    EXPECT_EQ(tm.shown.cursor_lines(), platform::CURSOR_LINES_HIDDEN);
    ui.screen.restore_cursor_shape();
    EXPECT_EQ(tm.shown.cursor_lines(), platform::CURSOR_LINES_HALF);
    ui.screen.set_cursor_shape(ui::CURSOR_FULL);
    EXPECT_EQ(tm.shown.cursor_lines(), platform::CURSOR_LINES_FULL);
    ui.screen.set_cursor(3, 17);
    EXPECT_EQ(ui.screen.cursor_row(), 17);
}

TEST_F(ScreenTest, ConsolePrintGoesToTheConsoleNotTheScreen) {
    ui.screen.clear_screen();
    const std::string before = snapshot();
    ui.screen.console_print("ZEB\r\n");
    EXPECT_EQ(tm.console.bytes, "ZEB\r\n");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace ui_test
