// The filer's screen text: fields made safe to show, long paths shortened,
// and results that name a directory. "表" is 95h 5Ch: its second byte is
// the backslash's code.
#include <gtest/gtest.h>

#include "filer/field_text.h"
#include "filer/mini_filer.h"
#include "filer/path_text.h"

namespace {

constexpr const char* HYO = "\x95\x5c";  // 表

TEST(FieldText, ControlBytesAndBrokenCharactersBecomeBlanksWithinTheWidth) {
    struct Case {
        std::string bytes;
        size_t width;
        std::string shown;
    };
    const Case cases[] = {
        {"AB\rCD\n\a\b\x1a\x7f" "E", 20, "AB CD     E"},
        {"ABCDEF", 4, "ABCD"},
        {std::string(HYO) + HYO, 3, HYO},                       // a character never crosses the end
        {"A\x81", 5, "A "},                                     // a first byte at the end
        {"\x81\r" "B", 5, "  B"},                               // a first byte before a control byte
        {"\x81\x40\xb1", 3, "\x81\x40\xb1"},                    // a pair and a half-width katakana
        {std::string("\0X", 2), 5, " X"},
    };
    for (const Case& c : cases) EXPECT_EQ(filer::field_text(c.bytes, c.width), c.shown) << c.bytes;
}

TEST(ShortenedPath, KeepsTheRootAndTheLongestTailOfWholeComponents) {
    const std::string four = std::string(HYO) + HYO + HYO + HYO;
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"C:\\SHORT", "C:\\SHORT"},
        {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDD.DDD", "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDD.DDD"},  // 39 bytes
        {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDD.DDD", "C:\\...\\BBBBBBBB\\CCCCCCCC\\DDDDDD.DDD"},
        // A second byte 5Ch is no place to cut.
        {"C:\\" + four + "\\" + four + "\\" + four + "\\" + four + "\\" + four,
         "C:\\...\\" + four + "\\" + four + "\\" + four},
    };
    for (const Case& c : cases) {
        const std::string shown = filer::shortened_path(c.path, 39);
        EXPECT_EQ(shown, c.shown) << c.path;
        EXPECT_LE(shown.size(), 39u);
    }
}

TEST(NamesDirectory, TellsResultsThatChooseNoFile) {
    struct Case {
        std::string result;
        bool directory;
    };
    const Case cases[] = {
        {"A:\\", true},          {"A:", true},  {"", true}, {"C:\\SUB\\..", true}, {"C:\\SUB\\.", true},
        {"C:\\IMAGES\\DISK.IMG", false}, {"C:\\" + std::string(HYO), false},
    };
    for (const Case& c : cases) EXPECT_EQ(filer::names_directory(c.result), c.directory) << c.result;
}

}  // namespace
