// What the filer draws stays inside its box and is gone when it closes:
// paths longer than the path line, a full status line, control bytes in
// names.
#include <cstring>

#include "tests/filer/filer_fixture.h"

namespace filer_test {
namespace {

using FilerLayout = FilerTest;

TEST_F(FilerLayout, LongPathsAreCutInsideTheFrameAndLeaveNothingBehind) {
    // Both 47 bytes, longer than the 39 cells of the path line: C:'s is
    // current at entry, D:'s is reached through the drive box.
    dir("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE");
    file("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/IN_C.IMG");
    ASSERT_TRUE(tm.dos.change_directory("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE").ok());
    platform::testing::TempDirectory d_dir;
    std::filesystem::create_directories(d_dir.path() / "ONE/TWO/THREE/FOUR/FIVE/SIX/SEVEN/EIGHT/NINE");
    tm.dos.mount({'D', d_dir.path().string()});
    ASSERT_TRUE(tm.dos.change_directory("D:\\ONE\\TWO\\THREE\\FOUR\\FIVE\\SIX\\SEVEN\\EIGHT\\NINE").ok());

    paint_background();
    const std::string before = tm.dump();
    const std::vector<uint8_t> before_cells = tm.shown.cells();
    const std::vector<uint8_t> outside = cells_outside(X, Y, X + 42, 24);
    auto expect_path_line = [&](const std::string& shown) {
        then([&, shown] {
            EXPECT_EQ(path_line(), shown);
            EXPECT_EQ(tm.char_at(X + 42, Y + 1), 0x05);  // the frame stays
            EXPECT_TRUE(cells_outside(X, Y, X + 42, 24) == outside) << tm.dump();
        });
    };
    expect_path_line("C:\\...\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE");
    keys_of({keys::ch('l'), keys::ch('d'), keys::ENTER});
    expect_path_line("D:\\...\\FOUR\\FIVE\\SIX\\SEVEN\\EIGHT\\NINE");
    key(keys::ESC);
    EXPECT_EQ(run(""), -1);
    EXPECT_EQ(tm.dump(), before);
    EXPECT_TRUE(tm.shown.cells() == before_cells) << "attributes differ";
}

TEST_F(FilerLayout, StatusLineShowsATwelveByteMaskTheSortDirectionAndTheMarks) {
    file("A.IMG");
    file("B.IMG");
    file("C.TXT");
    paint_background();
    const std::vector<uint8_t> outside = cells_outside(X, Y, X + 42, 24);
    // The inner row: 41 cells between the frame's sides.
    auto expect_status = [&](const char* marks) {
        then([&, marks] {
            const std::string row = tm.text_at(X + 1, Y + 2, 41);
            EXPECT_EQ(row.rfind(" Mask:????????.IMG  Sort:Name\xe2\x86\x91", 0), 0u) << row;  // ...Name↑
            EXPECT_NE(row.find(marks), std::string::npos) << row;
            EXPECT_EQ(tm.char_at(X + 42, Y + 2), 0x05);
            EXPECT_TRUE(cells_outside(X, Y, X + 42, 24) == outside) << tm.dump();
        });
    };
    expect_status("Mark: 0");
    then([&] { EXPECT_EQ(name_at(0), "B.IMG"); });  // descending
    key(keys::ch(' '));
    expect_status("Mark: 1");
    key(keys::ESC);
    EXPECT_EQ(run("C:\\", filer::SORT_DESCENDING | filer::SORT_NAME, "????????.img", 2), -1);
}

// A mask can come from a damaged settings file; no DOS name holds a control
// byte, so it would match nothing and scramble the mask box.
TEST_F(FilerLayout, CallersMaskWithAControlByteFallsBackToAllFiles) {
    file("A.IMG");
    paint_background();
    const std::vector<uint8_t> outside = cells_outside(X, Y, X + 42, 24);
    then([&] {
        EXPECT_EQ(tm.text_at(X + 2, Y + 2, 10), "Mask:*.*  ");
        EXPECT_EQ(name_at(0), "A.IMG");
    });
    key(keys::ch('m'));
    then([&] {
        EXPECT_EQ(tm.text_at(X + 5, Y + 4, 20), "Mask [*.*          ]");
        EXPECT_TRUE(cells_outside(X, Y, X + 42, 24) == outside) << tm.dump();
    });
    keys_of({keys::ESC, keys::ESC});
    EXPECT_EQ(run("C:\\", 0, "*\r.IMG"), -1);
}

TEST_F(FilerLayout, ControlBytesInNamesShowAsBlanksOnTheirLine) {
    struct Case {
        const char* name;
        const char* ext;
        const char* shown;  // the name and extension cells, as shown
    };
    const Case cases[] = {
        {"AB\rCD", ".IMG", "AB CD   .IMG"},
        {"\n\a\b", ".\x1a\x7f", "        .   "},
        {"\x1b" "X", ".\x09Y", " X      . Y "},
        // A first byte of a double-byte character with a control byte after it.
        {"A\x81\r", ".IMG", "A       .IMG"},
    };
    paint_background();
    const std::vector<uint8_t> outside = cells_outside(X + 2, Y + 4, X + 2 + 38, Y + 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        filer::DirEntry e;
        std::strcpy(e.name, c.name);
        std::strcpy(e.ext, c.ext);
        e.size = 1234;
        e.date = (13 << 9) | (5 << 5) | 17;
        filer::draw_entry(ui, X + 2, Y + 4, e);
        EXPECT_EQ(tm.text_at(X + 3, Y + 4, 12), c.shown);
        EXPECT_EQ(tm.text_at(X + 15, Y + 4, 22), "     1234 93-05-17 00:");
        EXPECT_TRUE(cells_outside(X + 2, Y + 4, X + 2 + 38, Y + 4) == outside) << tm.dump();
    }
    EXPECT_TRUE(tm.speaker.tones.empty());
}

}  // namespace
}  // namespace filer_test
