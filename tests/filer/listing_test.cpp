// What the filer lists from a host directory: 8.3 names, directories first,
// masks, the cut list, and no way out of the mapped directories.
#include <algorithm>

#include "filer/path_text.h"
#include "tests/filer/filer_fixture.h"

namespace filer_test {
namespace {

// Builds small host directories through the fixture and checks what the filer lists from them, at
// two levels. The first tests call read_directory directly and compare its counts and entries,
// with listed() joining name and extension for comparison. The later ones drive the filer itself:
// key presses and then() checks are queued first, and run() at the end plays them in order. A
// check placed before run() therefore sees the screen as it is at that point of the key sequence.
std::vector<std::string> listed(const filer::EntryList& list, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(std::string(list[i].name) + list[i].ext);
    return names;
}

TEST_F(FilerTest, HostNamesListAsStable83NamesDirectoriesFirst) {
    dir("work");
    dir("A Long Directory");
    file("readme.txt", 1234);
    file("TEST.IMG", 5);
    file("a very long name.img", 1);
    file("clash one.img", 2);
    file("clash two.img", 3);
    file("日本語.txt", 4);

    filer::EntryList list{};
    auto first = filer::read_directory(tm.dos, "C:\\", "*.*", list);
    std::vector<std::string> names = listed(list, first.n);
    // Two directories and six files; the mapped root has no "." or ".." entries to add.
    ASSERT_EQ(first.n, 8);
    EXPECT_EQ(first.ndirs, 2);
    for (int i = 0; i < first.ndirs; ++i) EXPECT_EQ(list[i].attr, 0x10) << names[i];
    EXPECT_NE(std::find(names.begin(), names.end(), "README.TXT"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "TEST.IMG"), names.end());
    // The Japanese name is kept in Shift-JIS: three characters of two bytes each, six bytes in
    // all, so it fits the eight without an alias.
    EXPECT_NE(std::find(names.begin(), names.end(), "\x93\xfa\x96\x7b\x8c\xea.TXT"), names.end());
    for (const std::string& name : names) {
        // The position of the dot is the length of the base name in bytes; a directory without an
        // extension has no dot, so its whole name is measured.
        size_t dot = name.find('.');
        EXPECT_LE(dot == std::string::npos ? name.size() : dot, 8u) << name;
        EXPECT_EQ(filer::upper_case(name), name);
    }
    // The two clashing names get two different aliases, the same every time.
    std::vector<std::string> clash;
    for (const std::string& name : names) {
        if (name.rfind("CLASH", 0) == 0) clash.push_back(name);
    }
    // Stops the test here if an alias is missing, because the next line indexes both.
    ASSERT_EQ(clash.size(), 2u);
    EXPECT_NE(clash[0], clash[1]);
    // A separate list, so that names left from the first read cannot make the second one look
    // right.
    filer::EntryList again{};
    auto second = filer::read_directory(tm.dos, "C:\\", "*.*", again);
    EXPECT_EQ(listed(again, second.n), names);
    EXPECT_EQ(again[second.n].name[0], 0);  // end mark

    // The masked pass keeps every plain directory.
    auto masked = filer::read_directory(tm.dos, "C:\\", "*.IMG", list);
    EXPECT_EQ(masked.ndirs, 2);
    // The four are TEST.IMG, the long name and the two clashing ones; the two .TXT files drop out.
    EXPECT_EQ(masked.n, 2 + 4);
}

TEST_F(FilerTest, SubdirectoryStartsWithDotEntriesAndShowsLines) {
    file("work/readme.txt", 1234);
    dir("work/inner");
    filer::EntryList list{};
    auto counts = filer::read_directory(tm.dos, "C:\\WORK", "*.*", list);
    // ".", "..", INNER and README.TXT; the first three count as directories.
    ASSERT_EQ(counts.n, 4);
    EXPECT_EQ(counts.ndirs, 3);
    EXPECT_STREQ(list[0].name, ".");
    EXPECT_STREQ(list[1].name, "..");
    EXPECT_STREQ(list[2].name, "INNER");
    // The first 22 cells are a blank, 8 for the name, 4 for the extension and 9 for the size,
    // where a directory shows < DIR > instead.
    EXPECT_EQ(filer::format_entry_line(list[1]).substr(0, 22), " ..            < DIR >");
    EXPECT_EQ(filer::format_entry_line(list[3]).substr(0, 22), " README  .TXT     1234");

    // No match in a subdirectory: only its plain directories.
    auto none = filer::read_directory(tm.dos, "C:\\WORK", "*.XYZ", list);
    EXPECT_EQ(none.n, 3);
    EXPECT_EQ(none.ndirs, 3);
}

TEST_F(FilerTest, HiddenDirectoryIsListedInTheFilePart) {
    dir(".secret");
    dir("plain");
    filer::EntryList list{};
    auto counts = filer::read_directory(tm.dos, "C:\\", "*.*", list);
    ASSERT_EQ(counts.n, 2);
    EXPECT_EQ(counts.ndirs, 1);
    // 0x12 is the directory bit 0x10 with the hidden bit 0x02. Only an entry with plain 0x10
    // counts in ndirs, so this one comes after that part, yet its line still reads < DIR >.
    EXPECT_EQ(list[1].attr, 0x12);
    EXPECT_EQ(filer::format_entry_line(list[1]).substr(13, 9), "  < DIR >");
}

TEST_F(FilerTest, MoreThan255EntriesAreCutAndSaidSo) {
    // F1000.IMG to F1259.IMG are valid 8.3 names already, so no aliases are involved, and 260 is
    // five more than the list takes.
    for (int i = 0; i < 260; ++i) file("F" + std::to_string(1000 + i) + ".IMG");
    filer::EntryList list{};
    auto counts = filer::read_directory(tm.dos, "C:\\", "*.*", list);
    EXPECT_EQ(counts.n, 255);
    EXPECT_TRUE(counts.cut);
    // The end mark sits behind the last of the 255 entries, so the list needs 256 slots.
    EXPECT_EQ(list[255].name[0], 0);

    then([&] { EXPECT_EQ(tm.text_at(X + 2, 24, 20), "255 Files (list cut)"); });
    key(keys::ESC);
    EXPECT_EQ(run(), -1);
}

TEST_F(FilerTest, EmptyRootSaysFileNotFoundAndReturnsTheDirectory) {
    then([&] {
        EXPECT_EQ(tm.text_at(X + 6, Y + 5, 14), "File not found");
        EXPECT_EQ(tm.text_at(X + 6, Y + 6, 11), "Hit any key");
    });
    key(keys::ch('x'));
    // With nothing to list, the key that answers the message ends the run with 0, not the -1 of
    // ESC, and the result is the directory alone, with "C:" completed to "C:\".
    EXPECT_EQ(run("C:", 0, "*.IMG"), 0);
    EXPECT_EQ(result(0), "C:\\");
}

// No key sequence or typed path gets out of the mapped directories.
TEST_F(FilerTest, PathsStayInsideTheMappedDirectory) {
    platform::testing::TempDirectory outside;
    {
        std::ofstream secret(outside.path() / "SECRET.TXT");
        secret << "x";
    }
    // Two ways out through the host: a link to a directory and a link to a file. Neither may be
    // listed or followed.
    std::filesystem::create_directory_symlink(outside.path(), c() / "LINK");
    std::filesystem::create_symlink(outside.path() / "SECRET.TXT", c() / "ESCAPE.TXT");
    dir("work");
    file("work/IN.TXT");

    const char* starts[] = {"C:..\\..", "C:\\..\\..\\..", "C:\\WORK\\..\\..\\..\\..", "C:\\LINK", "C:LINK\\..\\.."};
    for (const char* start : starts) {
        then([&, start] {
            EXPECT_EQ(path_line().substr(0, 3), "C:\\") << start;
            for (int r = 0; r < LEN; ++r) {
                EXPECT_NE(name_at(r), "SECRET.TXT") << start;
                EXPECT_NE(name_at(r), "LINK") << start;
                EXPECT_NE(name_at(r), "ESCAPE.TXT") << start;
            }
        });
        // A long run of parents from wherever it landed.
        for (int i = 0; i < 12; ++i) key(keys::BACKSPACE);
        then([&, start] { EXPECT_EQ(path_line(), "C:\\") << start; });
        key(keys::ESC);
        EXPECT_EQ(run(start), -1) << start;
        // The starts without a backslash after "C:" are relative to the current directory, so it
        // has to be the root again before the next pass.
        EXPECT_EQ(current_path(), "C:\\");
    }
    // A mask with a path in it is refused, the listing stays on its own
    // directory.
    keys_of({'M', keys::ctrl('y')});
    tm.keyboard.push_bytes("..\\..\\*.*");
    key(keys::ENTER);
    then([&] { EXPECT_EQ(tm.text_at(X + 2, Y + 2, 8), "Mask:*.*"); });
    // One ESC is enough to close the filer, since the refused mask has already closed its box.
    key(keys::ESC);
    EXPECT_EQ(run("C:\\WORK"), -1);
    EXPECT_FALSE(tm.speaker.tones.empty());
}

}  // namespace
}  // namespace filer_test
