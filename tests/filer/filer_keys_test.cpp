// The filer's keys: bar moves and scrolling, directories, marking, leaving,
// and the drive, mask and sort boxes.
#include "tests/filer/filer_fixture.h"

namespace filer_test {
namespace {

class FilerKeys : public FilerTest {
protected:
    // F00.IMG .. F29.IMG: more than the 18-line window.
    void thirty_files() {
        for (int i = 0; i < 30; ++i) file((i < 10 ? "F0" : "F") + std::to_string(i) + ".IMG");
    }
    // The entry under the bar and the window's first entry.
    void expect_window(int top, int row, const char* where) {
        then([=, this] {
            char first[8];
            std::snprintf(first, sizeof first, "F%02d.IMG", top);
            EXPECT_EQ(name_at(0), first) << where;
            EXPECT_EQ(bar_row(), row) << where;
        });
    }
};

TEST_F(FilerKeys, CursorAndPageMovesScrollAtTheEdges) {
    thirty_files();
    expect_window(0, 0, "start");
    key(keys::UP);  // nothing above the first entry
    expect_window(0, 0, "up at the top");
    for (int i = 0; i < LEN - 1; ++i) key(keys::DOWN);
    expect_window(0, LEN - 1, "last row");
    key(keys::ctrl('x'));
    expect_window(1, LEN - 1, "scrolled up one");
    then([&] { EXPECT_EQ(name_at(LEN - 1), "F18.IMG"); });
    key(keys::PGDN);
    expect_window(5, LEN - 1, "page down keeps the row");
    then([&] { EXPECT_EQ(name_at(LEN - 1), "F22.IMG"); });
    key(keys::PGDN);
    expect_window(9, LEN - 1, "second page");
    key(keys::ctrl('c'));  // 26 + 4 reaches the end: one line
    expect_window(10, LEN - 1, "one line");
    keys_of({keys::PGDN, keys::PGDN, keys::PGDN});
    expect_window(12, LEN - 1, "not past the last");
    then([&] { EXPECT_EQ(name_at(LEN - 1), "F29.IMG"); });
    keys_of({keys::PGUP, keys::ctrl('r')});
    expect_window(4, LEN - 1, "two pages up");
    key(keys::PGUP);  // four entries above the window: one line
    expect_window(4, LEN - 2, "one line up");
    for (int i = 0; i < LEN - 2; ++i) key(keys::ctrl('e'));
    expect_window(4, 0, "top row");
    key(keys::UP);
    expect_window(3, 0, "scrolled down one");
    then([&] { EXPECT_EQ(name_at(1), "F04.IMG"); });
    key(keys::ENTER);
    EXPECT_EQ(run("C:\\", 1), 0);
    EXPECT_EQ(result(0), "C:\\F03.IMG");
}

TEST_F(FilerKeys, EnterAndBackspaceWalkTheTreeAndLandOnTheDirectoryLeft) {
    for (int i = 0; i < 25; ++i) dir("D" + std::to_string(10 + i));
    file("D32/INSIDE.IMG");
    // Bar to D32 (entry 22): 17 downs to the last row, then five scrolls.
    for (int i = 0; i < 22; ++i) key(keys::DOWN);
    key(keys::ENTER);
    then([&] {
        EXPECT_EQ(path_line(), "C:\\D32");
        EXPECT_EQ(name_at(0), ".");
        EXPECT_EQ(name_at(1), "..");
        EXPECT_EQ(name_at(2), "INSIDE.IMG");
        EXPECT_EQ(tm.attr_at(X + 2, Y + 4), 0xB0);  // the bar on a directory is cyan
    });
    keys_of({keys::DOWN, keys::ENTER});  // Enter on ".."
    then([&] {
        EXPECT_EQ(path_line(), "C:\\");
        EXPECT_EQ(bar_row(), LEN - 1);
        EXPECT_EQ(name_at(LEN - 1), "D32");
    });
    keys_of({keys::ENTER, keys::BACKSPACE});
    then([&] {
        EXPECT_EQ(path_line(), "C:\\");
        EXPECT_EQ(name_at(bar_row()), "D32");
    });
    keys_of({keys::ENTER, keys::DOWN, keys::DOWN, keys::ENTER});
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(result(0), "C:\\D32\\INSIDE.IMG");
    EXPECT_EQ(current_path(), "C:\\");  // back where it was entered
}

TEST_F(FilerKeys, MarkingWithALimitReturnsMarksInListOrder) {
    dir("SUB");
    file("A.IMG");
    file("B.IMG");
    file("C.IMG");
    file("D.IMG");
    // SUB, A, B, C, D with name sort.
    key(keys::ch(' '));  // a plain directory: nothing, the bar stays
    then([&] { EXPECT_EQ(bar_row(), 0); });
    keys_of({keys::DOWN, keys::DOWN, keys::DOWN, keys::DOWN});  // D
    key(keys::ch(' '));
    then([&] {
        EXPECT_EQ(tm.attr_at(X + 2, Y + 4 + 4), 0xC0);  // last entry: the bar stays, red on a marked line
        EXPECT_EQ(tm.text_at(X + 34, Y + 2, 7), "Mark: 1");
    });
    keys_of({keys::UP, keys::UP, keys::UP, keys::TAB});  // A, bar moves to B
    then([&] { EXPECT_EQ(tm.attr_at(X + 2, Y + 4 + 2), 0xF0); });
    key(keys::ch(' '));  // B: the third mark
    key(keys::ch(' '));  // C: the limit is reached
    then([&] {
        EXPECT_EQ(tm.attr_at(X + 2, Y + 4 + 3), 0xF0);  // C not marked, the bar stays
        EXPECT_EQ(tm.text_at(X + 34, Y + 2, 7), "Mark: 3");
    });
    keys_of({keys::UP, keys::ch(' ')});  // unmark B, bar to C
    then([&] {
        EXPECT_EQ(tm.attr_at(X + 2, Y + 4 + 2), 0x0F);
        EXPECT_EQ(tm.attr_at(X + 2, Y + 4 + 3), 0xF0);
    });
    keys_of({keys::ch(' '), keys::UP, keys::UP, keys::UP, keys::UP, keys::ENTER});
    // Enter on SUB with marks goes into it; go back and choose from A's row.
    keys_of({keys::BACKSPACE});
    then([&] { EXPECT_EQ(tm.text_at(X + 34, Y + 2, 7), "Mark: 0"); });  // a reading clears marks
    keys_of({keys::DOWN, keys::ch(' '), keys::ch(' '), keys::ch(' '), keys::UP, keys::UP, keys::ENTER});
    EXPECT_EQ(run("C:\\", 1, "*.*", 3), 2);
    EXPECT_EQ(result(0), "C:\\A.IMG");
    EXPECT_EQ(result(1), "C:\\B.IMG");
    EXPECT_EQ(result(2), "C:\\C.IMG");
    EXPECT_EQ(buffers[3][0], 'Z');  // only the limit's buffers are touched
}

TEST_F(FilerKeys, MarkingOffAndDirectoryEntriesInTheFilePart) {
    dir(".hidden");
    file("A.IMG");
    // Limit 0: Space and Tab do nothing, the bar stays.
    keys_of({keys::ch(' '), keys::TAB});
    then([&] {
        EXPECT_EQ(bar_row(), 0);
        EXPECT_EQ(tm.text_at(X + 34, Y + 2, 7), "Mark: 0");
    });
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 2), -1);

    // The hidden directory sorts after A.IMG by name; it cannot be marked
    // or chosen.
    keys_of({keys::DOWN, keys::ch(' ')});
    then([&] {
        EXPECT_EQ(tm.text_at(X + 34, Y + 2, 7), "Mark: 0");
        EXPECT_EQ(bar_row(), 1);
        EXPECT_FALSE(tm.speaker.tones.empty());
    });
    key(keys::ENTER);
    then([&] { EXPECT_EQ(path_line(), "C:\\"); });
    keys_of({keys::UP, keys::ENTER});
    EXPECT_EQ(run("C:\\", 1, "*.*", 4), 0);
    EXPECT_EQ(result(0), "C:\\A.IMG");
}

TEST_F(FilerKeys, EscLeavesBuffersScreenAndDirectoryAsTheyWere) {
    dir("work");
    file("work/A.IMG");
    ASSERT_TRUE(tm.dos.change_directory("C:\\WORK").ok());
    ui.screen.put_text(0, 10, 0x1E, "background that must come back");
    std::string before = tm.dump();
    keys_of({keys::DOWN, keys::ENTER});  // ".." to the root
    key(keys::ESC);
    EXPECT_EQ(run("C:\\WORK", 0, "*.*", 2), -1);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(buffers[k][0], 'Z');
    EXPECT_EQ(tm.dump(), before);
    EXPECT_EQ(current_path(), "C:\\WORK");
}

TEST_F(FilerKeys, DeepDirectoriesAndShortResultBuffersAreRefused) {
    dir("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE");
    file("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/LONGNAME.IMG");
    // C:\AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD is 38 bytes; EEEEEEEE would be 47.
    keys_of({keys::DOWN, keys::DOWN, keys::ENTER});
    then([&] {
        EXPECT_EQ(path_line(), "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD");
        EXPECT_EQ(tm.speaker.tones.size(), 1u);  // the refusal's beep
    });
    key(keys::ENTER);  // its box goes
    key(keys::DOWN);
    key(keys::ENTER);  // 51 bytes do not fit a 40-byte buffer: refused, still open
    then([&] { EXPECT_EQ(tm.text_at(X + 4, Y + 7, 26), "51 characters, at most 39."); });
    key(keys::ENTER);
    then([&] { EXPECT_EQ(name_at(bar_row()), "LONGNAME.IMG"); });
    key(keys::ESC);
    std::array<char, 40> small{};
    small.fill('Z');
    std::vector<std::span<char>> one{std::span<char>(small)};
    EXPECT_EQ(filer::mini_filer(context, X, Y, "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD", 1, "*.*", 0, one), -1);
    EXPECT_EQ(small[0], 'Z');
}

TEST_F(FilerKeys, DriveBoxSelectsAnotherDriveAndIgnoresUnknownLetters) {
    platform::testing::TempDirectory d_dir;
    tm.dos.mount({'D', d_dir.path().string()});
    std::ofstream(d_dir.path() / "ON_D.IMG") << "x";
    file("ON_C.IMG");
    key(keys::ch('l'));
    then([&] { EXPECT_EQ(tm.text_at(X + 5, Y + 4, 8), "Drive[C]"); });
    keys_of({keys::ch('d'), keys::ENTER});
    then([&] {
        EXPECT_EQ(path_line(), "D:\\");
        EXPECT_EQ(name_at(0), "ON_D.IMG");
    });
    keys_of({keys::ch('L'), keys::ch('q'), keys::ENTER});  // no drive Q:
    then([&] { EXPECT_EQ(path_line(), "D:\\"); });
    key(keys::ENTER);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(result(0), "D:\\ON_D.IMG");
    EXPECT_EQ(current_path(), "C:\\");
}

TEST_F(FilerKeys, MaskBoxKeepsTheEditOnEsc) {
    dir("SUB");
    file("A.IMG");
    file("B.TXT");
    keys_of({keys::ch('m'), keys::ctrl('y')});
    then([&] { EXPECT_EQ(tm.text_at(X + 5, Y + 4, 20), "Mask [             ]"); });
    tm.keyboard.push_bytes("*.txt");
    key(keys::ESC);
    then([&] {
        EXPECT_EQ(tm.text_at(X + 2, Y + 2, 10), "Mask:*.TXT");
        EXPECT_EQ(name_at(0), "SUB");
        EXPECT_EQ(name_at(1), "B.TXT");
        EXPECT_EQ(name_at(2), "");
    });
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 0, "*.*"), -1);
}

TEST_F(FilerKeys, SortBoxStartsFromItsLastChoices) {
    file("SMALL.IMG", 1);
    file("LARGE.IMG", 100);
    file("MIDDLE.IMG", 50);
    // Opened with code 11, the box still starts on "Off " and "Ascend ".
    key(keys::ch('s'));
    then([&] {
        EXPECT_EQ(tm.attr_at(X + 4 + 2 + 5 + 1, Y + 3 + 1), 0xF0);   // "Off " highlighted
        EXPECT_EQ(tm.attr_at(X + 4 + 2 + 10 + 1, Y + 3 + 2), 0xF0);  // "Ascend "
    });
    keys_of({keys::RIGHT, keys::RIGHT, keys::RIGHT, keys::DOWN, keys::RIGHT, keys::ESC});
    then([&] {
        EXPECT_EQ(tm.text_at(X + 2, Y + 2, 18), "Mask:*.*  Sort:Siz");
        EXPECT_EQ(tm.bytes_at(X + 2 + 19, Y + 2, 2), "\x81\xaa");
        EXPECT_EQ(name_at(0), "LARGE.IMG");
        EXPECT_EQ(name_at(2), "SMALL.IMG");
    });
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 11), -1);
    EXPECT_EQ(memory.last_sort_key, 3);
    EXPECT_EQ(memory.last_sort_direction, 1);

    // The next filer's box starts from Size / Descend.
    key(keys::ch('S'));
    then([&] {
        EXPECT_EQ(tm.attr_at(X + 4 + 2 + 5 + 3 * 5 + 1, Y + 3 + 1), 0xF0);
        EXPECT_EQ(tm.attr_at(X + 4 + 2 + 10 + 8 + 1, Y + 3 + 2), 0xF0);
    });
    keys_of({keys::ENTER, keys::ESC});
    EXPECT_EQ(run("C:\\", 0), -1);
}

TEST_F(FilerKeys, SortCodeOutsideTheTableShowsOff) {
    file("A.IMG");
    then([&] { EXPECT_EQ(tm.text_at(X + 2, Y + 2, 21), "Mask:*.*  Sort:Off   "); });
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", 7), -1);
}

}  // namespace
}  // namespace filer_test
