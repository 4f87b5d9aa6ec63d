// 8.3 names, masks, paths and the aliases of host names.
#include <gtest/gtest.h>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/short_names.h"

using namespace platform::dos;

namespace {

std::string sjis(const char* utf8) { return platform::utf8_to_cp932(utf8).value(); }

// A directory name is eleven bytes without a terminator, eight of base and three of extension, so
// the length has to be given.
std::string form(std::optional<DirectoryName> name) {
    return name ? std::string(name->data(), 11) : std::string("<none>");
}

TEST(DosNames, DirectoryFormOfNamesThatFitAndOfCutNames) {
    // Fitting accepts a name only if nothing is lost; cutting also shortens long parts, so
    // longfilename.image becomes LONGFILE and IMA. Neither repairs a name with a bad character or
    // misplaced dot.
    struct Case {
        std::string name;
        std::string fit;  // to_directory_name
        std::string cut;  // truncate_to_directory_name
    };
    const std::string kanji = sjis("表示");  // 95 5C 8E A6: a trail byte 5Ch
    const Case cases[] = {
        {"readme.txt", "README  TXT", "README  TXT"},
        {"README", "README     ", "README     "},
        {"longfilename.image", "<none>", "LONGFILEIMA"},
        {"a.b.c", "<none>", "<none>"},
        {"bad*name", "<none>", "<none>"},
        {"sp ace", "<none>", "<none>"},
        {".hidden", "<none>", "<none>"},
        {"name.", "<none>", "<none>"},
        {kanji + ".img", kanji + "    IMG", kanji + "    IMG"},
        // A double-byte character never splits: 7 bytes, then a pair.
        {"ABCDEFG" + kanji, "<none>", "ABCDEFG    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form(to_directory_name(c.name)), c.fit);
        EXPECT_EQ(form(truncate_to_directory_name(c.name)), c.cut);
    }
    // Upper case must skip trail bytes: 61h after a lead byte is half a character, though alone it
    // would be the letter a. The literal is split so that the hex escape does not take in the ab.
    EXPECT_EQ(upper_case("\x83\x61" "ab"), "\x83\x61" "AB");  // trail byte 61h stays
}

TEST(DosNames, MasksMatchAsDosDoes) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "ANY.IMG", true},     {"*.*", "NOEXT", true},     {"*.IMG", "DISK.IMG", true},
        {"*.IMG", "DISK.IMA", false}, {"*.img", "DISK.IMG", true}, {"A?C.*", "ABC.TXT", true},
        {"A?C.*", "AC.TXT", false},   {"A?C.*", "ABCD.TXT", false}, {"*", "NOEXT", true},
        {"*", "FILE.TXT", false},     {"D*.I*", "DATA.IMG", true}, {"????????.???", "X.Y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.name);
        EXPECT_EQ(matches(mask_pattern(c.mask), *to_directory_name(c.name)), c.match);
    }
    EXPECT_TRUE(matches(mask_pattern("*.*"), dot_name(true)));
    EXPECT_FALSE(matches(mask_pattern("*.IMG"), dot_name(false)));
}

TEST(DosPaths, DotDotNeverLeavesTheRoot) {
    std::array<Components, DRIVE_LETTERS> current{};
    // Index 2 is drive C. The other drives stay at their root, so D:x resolves to plain X.
    current[2] = {"WORK", "SUB"};
    struct Case {
        const char* path;
        uint16_t error;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\", 0, ""},
        {"..", 0, "WORK"},
        {"C:..\\..", 0, ""},
        {"C:..\\..\\..", platform::DOS_PATH_NOT_FOUND, ""},
        {"\\..", platform::DOS_PATH_NOT_FOUND, ""},
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc", platform::DOS_PATH_NOT_FOUND, ""},
        {"C:\\A\\..\\..\\B", platform::DOS_PATH_NOT_FOUND, ""},
        {"/etc/passwd", 0, "ETC\\PASSWD"},  // a host path is just a path on the drive
        {"C:\\A\\\\B", platform::DOS_PATH_NOT_FOUND, ""},
        {"x.img", 0, "WORK\\SUB\\X.IMG"},
        {"D:x", 0, "X"},
        {"1:x", platform::DOS_INVALID_DRIVE, ""},
    };
    // With WORK and SUB current, two dot-dots reach the root and a third is an error, not silently
    // ignored. A path fails as soon as it climbs too far, even if a later part would lead back
    // down.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DosPath p = resolve_path(c.path, 2, current);
        EXPECT_EQ(p.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(join_components(p.components), c.joined);
        }
    }
    // A trail byte 5Ch is part of its character, not a separator.
    DosPath p = resolve_path("C:\\" + sjis("表示"), 2, current);
    ASSERT_EQ(p.components.size(), 1u);
}

TEST(ShortNames, AliasesAreStableAndMapBack) {
    const std::vector<std::string> names = {
        "readme.txt", "README.TXT", "Long File Name.image", "longfilename.img", "longfilenameX.img",
        "データ.img", "とても長い日本語の名前.img", "😀.txt", "notes", "a+b.txt",
    };
    // The aliases depend on the whole listing, since a name is numbered only against others that
    // share its short form. Changing case alone adds no number, as notes shows; cutting or
    // replacing characters does, as a+b shows.
    std::vector<ShortName> first = assign_short_names(names);
    std::map<std::string, std::string> by_host;
    for (const ShortName& s : first) by_host[s.host_name] = s.short_name;
    EXPECT_EQ(by_host["README.TXT"], "README.TXT");
    EXPECT_EQ(by_host["readme.txt"], "README~1.TXT");
    EXPECT_EQ(by_host["Long File Name.image"], "LONGFI~1.IMA");
    // This and the next name share LONGFI and IMG, so they are told apart as 1 and 2.
    EXPECT_EQ(by_host["longfilename.img"], "LONGFI~1.IMG");
    EXPECT_EQ(by_host["longfilenameX.img"], "LONGFI~2.IMG");
    EXPECT_EQ(by_host["データ.img"], sjis("データ.IMG"));
    // Three double-byte characters fill six bytes, which leaves just enough room for the two of
    // ~1.
    EXPECT_EQ(by_host["とても長い日本語の名前.img"], sjis("とても~1.IMG"));
    EXPECT_EQ(by_host["😀.txt"], "_~1.TXT");
    EXPECT_EQ(by_host["notes"], "NOTES");
    EXPECT_EQ(by_host["a+b.txt"], "A_B~1.TXT");

    // Any order of the same listing gives the same names, all distinct 8.3.
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    std::vector<ShortName> second = assign_short_names(reversed);
    std::set<std::string> distinct;
    for (size_t i = 0; i < first.size(); ++i) {
        // Comparing by index also requires the results to come back in an order that does not
        // depend on the input.
        EXPECT_EQ(first[i].host_name, second[i].host_name);
        EXPECT_EQ(first[i].short_name, second[i].short_name);
        EXPECT_TRUE(to_directory_name(first[i].short_name)) << first[i].short_name;
        distinct.insert(first[i].short_name);
    }
    EXPECT_EQ(distinct.size(), names.size());
}

TEST(CriticalErrors, BiosStatusToCode) {
    // Timeout, write protection, CRC and missing sector have codes of their own; the last three
    // statuses share the general code 12.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x80, 2}, {0x03, 0}, {0x10, 4}, {0x04, 8}, {0x02, 12}, {0x20, 12}, {0x40, 12},
    };
    for (auto [status, code] : cases) EXPECT_EQ(critical_code(status), code) << int(status);
    // The high byte 3Dh combines 1 for a write, 2 shifted left by one for the directory area, and
    // 38h for the permitted answers; the low byte is drive 1.
    EXPECT_EQ(critical_ax(1, true, DiskArea::DIRECTORY), 0x3D01);
    EXPECT_EQ(critical_ax(0, false, DiskArea::DATA) & 0x8000, 0);
}

}  // namespace
