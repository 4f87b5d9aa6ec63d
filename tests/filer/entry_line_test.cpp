// Entry records without a directory: names, the display line and the eight
// sort orders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filer/directory_list.h"

namespace {

using filer::DirEntry;

// The fields of e start uninitialised, so split_name must fill both names before the rest is
// assigned. The sorting and display tests below therefore depend on split_name as well. The
// default attribute 0x20 is a plain file, while 0x10 makes a directory and 0x08 a volume label.
DirEntry entry(const char* dos_name, uint32_t size = 0, uint16_t date = 0, uint16_t time = 0, uint16_t attr = 0x20) {
    DirEntry e;
    filer::split_name(e, dos_name);
    e.size = size;
    e.date = date;
    e.time = time;
    e.attr = attr;
    return e;
}

// DOS packs a date into 16 bits: years since 1980 from bit 9, the month from bit 5, the day below.
// 1993-05-17 gives 13 * 512 + 5 * 32 + 17 = 6833. Later dates always give larger numbers, which
// sorting by date relies on.
uint16_t dos_date(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day); }
// Hours start at bit 11 and minutes at bit 5; the low five bits, for seconds, stay zero. 14:38
// gives 28672 + 1216 = 29888.
uint16_t dos_time(int hour, int minute) { return static_cast<uint16_t>(hour * 2048 + minute * 32); }

TEST(SplitName, NamesAndBounds) {
    struct Case {
        const char* dos_name;
        const char* name;
        const char* ext;
    };
    // The dot belongs to the extension field, so an extension has up to four characters. Names
    // made only of dots are not split.
    const Case cases[] = {
        {"README", "README", ""},
        {"A.B", "A", ".B"},
        {"TEST.IMG", "TEST", ".IMG"},
        {"..", "..", ""},
        {".", ".", ""},
        {"LONGNA~1.IMG", "LONGNA~1", ".IMG"},
        {"\x93\xfa\x96\x7b.TXT", "\x93\xfa\x96\x7b", ".TXT"},
        // Not 8.3: cut, never past the fields.
        {"ABCDEFGHIJK.LONGEXT", "ABCDEFGH", ".LON"},
        {"..........", "........", ""},
    };
    for (const Case& c : cases) {
        DirEntry e;
        // Filling the record with a nonzero byte first makes a terminator that split_name fails to
        // write show up, instead of being hidden by memory that happens to be zero.
        std::memset(static_cast<void*>(&e), 0x55, sizeof e);
        filer::split_name(e, c.dos_name);
        EXPECT_STREQ(e.name, c.name) << c.dos_name;
        EXPECT_STREQ(e.ext, c.ext) << c.dos_name;
        // The last byte of each field must be zero even when the name is cut to its full 8
        // characters or the extension to 4.
        EXPECT_EQ(e.name[8], 0);
        EXPECT_EQ(e.ext[4], 0);
    }
}

// A line is a blank, 8 name and 4 extension columns, a blank, the size right-aligned in 8, then
// date and time: 13 + 9 + 9 + 6 = 37. A longer size pushes the rest right instead of being cut.
TEST(FormatEntryLine, ColumnsExactly) {
    struct Case {
        DirEntry e;
        const char* line;
    };
    const Case cases[] = {
        {entry("TEST.IMG", 1234, dos_date(1993, 5, 17), dos_time(14, 38)), " TEST    .IMG     1234 93-05-17 14:38"},
        {entry("README", 0, dos_date(1980, 1, 1), 0), " README              0 80-01-01 00:00"},
        {entry("BIG.DAT", 4294967295u, dos_date(1999, 12, 31), dos_time(23, 59)),
         " BIG     .DAT 4294967295 99-12-31 23:59"},
        {entry("NEW.IMG", 5, dos_date(2000, 1, 2), dos_time(9, 5)), " NEW     .IMG        5 100-01-02 09:05"},
        {entry("WORK", 0, dos_date(1995, 3, 4), dos_time(1, 2), 0x10), " WORK          < DIR > 95-03-04 01:02"},
        {entry("HIDDEN", 0, dos_date(1995, 3, 4), dos_time(1, 2), 0x12), " HIDDEN        < DIR > 95-03-04 01:02"},
        {entry("..", 0, dos_date(1995, 3, 4), dos_time(1, 2), 0x10), " ..            < DIR > 95-03-04 01:02"},
        {entry("MYDISK", 0, dos_date(2024, 6, 30), dos_time(12, 0), 0x08), " MYDISK        < VOL > 124-06-30 12:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(filer::format_entry_line(c.e), c.line);
    // The 10-digit size only happens past 99999999 bytes; the usual line is 37.
    EXPECT_EQ(filer::format_entry_line(cases[0].e).size(), 37u);
    // The year is printed as years since 1900, so 2000 shows as 100 and adds one character.
    EXPECT_EQ(filer::format_entry_line(cases[3].e).size(), 38u);
}

std::vector<std::string> file_part(const filer::EntryList& list, int n, int ndirs) {
    std::vector<std::string> names;
    for (int i = ndirs; i < n; ++i) names.push_back(std::string(list[i].name) + list[i].ext);
    return names;
}

// Adding 8 to a key's code reverses its order. Equal extensions fall back to ascending names in
// both directions, and equal dates are decided by the time. The size 3000000000 and the 2050 date
// also need unsigned comparison, or they would sort as negative.
TEST(SortEntries, EightCodesAndTheirLabels) {
    // Two plain directories in front stay where they are.
    const DirEntry given[] = {
        entry("ZDIR", 0, 0, 0, 0x10),
        entry("ADIR", 0, 0, 0, 0x10),
        entry("B.TXT", 10, dos_date(2050, 1, 1), 0),   // date key above 2^31
        entry("A.TXT", 0, dos_date(1990, 1, 1), 0),
        entry("C.BAK", 3000000000u, dos_date(1990, 1, 1), dos_time(1, 0)),
        entry("A.BAK", 7, dos_date(2043, 12, 31), 0),
    };
    const int n = 6;
    const int ndirs = 2;
    struct Case {
        int code;
        const char* key;
        const char* mark;
        std::vector<std::string> order;
    };
    const char* up = "\x81\xab";
    const char* down = "\x81\xaa";
    const Case cases[] = {
        {0, "Off ", "  ", {"B.TXT", "A.TXT", "C.BAK", "A.BAK"}},
        {8, "Off ", "  ", {"B.TXT", "A.TXT", "C.BAK", "A.BAK"}},
        {2, "Ext ", up, {"A.BAK", "C.BAK", "A.TXT", "B.TXT"}},
        {10, "Ext ", down, {"A.TXT", "B.TXT", "A.BAK", "C.BAK"}},
        {3, "Size", up, {"A.TXT", "A.BAK", "B.TXT", "C.BAK"}},
        {11, "Size", down, {"C.BAK", "B.TXT", "A.BAK", "A.TXT"}},
        {4, "Date", up, {"A.TXT", "C.BAK", "A.BAK", "B.TXT"}},
        {12, "Date", down, {"B.TXT", "A.BAK", "C.BAK", "A.TXT"}},
        {5, "Off ", "  ", {"B.TXT", "A.TXT", "C.BAK", "A.BAK"}},
        {13, "Off ", "  ", {"B.TXT", "A.TXT", "C.BAK", "A.BAK"}},
        {-1, "Off ", "  ", {"B.TXT", "A.TXT", "C.BAK", "A.BAK"}},
    };
    for (const Case& c : cases) {
        // Sorting works in place, so each code starts from a fresh copy of the given order.
        filer::EntryList list{};
        std::copy(std::begin(given), std::end(given), list.begin());
        filer::SortLabel label = filer::sort_entries(list, n, ndirs, c.code);
        EXPECT_STREQ(label.key, c.key) << c.code;
        EXPECT_STREQ(label.mark, c.mark) << c.code;
        EXPECT_EQ(file_part(list, n, ndirs), c.order) << c.code;
        // ZDIR before ADIR is out of name order, so a sort that reached into the directory part
        // would show here.
        EXPECT_STREQ(list[0].name, "ZDIR");
        EXPECT_STREQ(list[1].name, "ADIR");
    }
}

TEST(SortEntries, NameCodesIgnoreTheExtension) {
    const DirEntry given[] = {entry("B.TXT"), entry("C.A"), entry("A.Z"), entry("B.BAK")};
    for (int code : {1, 9}) {
        filer::EntryList list{};
        std::copy(std::begin(given), std::end(given), list.begin());
        (void)filer::sort_entries(list, 4, 0, code);
        // Only base names are compared, because the order of B.TXT and B.BAK is left open.
        std::vector<std::string> bases;
        for (int i = 0; i < 4; ++i) bases.push_back(list[i].name);
        std::vector<std::string> expected = code == 1 ? std::vector<std::string>{"A", "B", "B", "C"}
                                                      : std::vector<std::string>{"C", "B", "B", "A"};
        EXPECT_EQ(bases, expected) << code;  // the two B entries in any order
    }
    // Shift-JIS lead bytes sort above ASCII as unsigned bytes.
    EXPECT_GT(filer::compare_name_up(entry("\x93\xfa.TXT"), entry("Z.TXT")), 0);
}

}  // namespace
