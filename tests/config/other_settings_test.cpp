// OTHER CONFIGURATION: the filer's start path and mask, its sort order, the
// formatted-disk warning and the 3-mode drive.
#include "config/other_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/config/config_fixture.h"

namespace {

using config::SettingsRecord;
using namespace config_test;

constexpr int PATH_ROW = Y + 1;
constexpr int SORT_ROW = Y + 2;
constexpr int DIRECTION_ROW = Y + 3;
constexpr int MASK_ROW = Y + 4;
constexpr int TEXT_X = X + 15;

class OtherSettings : public ConfigTest {
protected:
    bool sort_shown(int i) const { return highlighted(choice_column(12, 4, i), SORT_ROW); }
    bool direction_shown(int i) const { return highlighted(choice_column(12, 7, i), DIRECTION_ROW); }
};

TEST_F(OtherSettings, SortTenShowsExtDescendingAndSizeAscendingStoresThree) {
    ctx.settings.filer_sort = 10;
    then([&] {
        EXPECT_EQ(m.text_at(29 - 9, Y, 19), "OTHER CONFIGURATION") << m.dump();
        EXPECT_TRUE(sort_shown(2)) << m.dump();
        EXPECT_TRUE(direction_shown(1)) << m.dump();
        EXPECT_EQ(m.text_at(X + 2, PATH_ROW, 13), "Filer Path  [");
        EXPECT_EQ(m.text_at(TEXT_X, PATH_ROW, 2), "C:");
        EXPECT_EQ(m.text_at(TEXT_X, MASK_ROW, 4), "*.* ");
        EXPECT_EQ(m.text_at(TEXT_X + 12, MASK_ROW, 1), "]");
    });
    // Path, then the hot keys S (Size) and A (Ascend) each move on a field.
    keys_of({keys::DOWN, keys::ch('s'), keys::ch('a'), keys::ENTER, keys::ch('y')});
    config::edit_other_settings(ctx);
    EXPECT_TRUE(m.keyboard.empty());
    EXPECT_EQ(ctx.settings.filer_sort, 3);
}

TEST_F(OtherSettings, TheChoicesAndTheirFields) {
    // Name descending, the warning on, a 3-mode drive.
    keys_of({keys::DOWN, keys::ch('n'), keys::ch('d'), keys::DOWN, keys::ch('y'), keys::ch('y'), keys::ENTER});
    // "N No " to SET END? goes back with every choice kept.
    key(keys::ch('n'));
    then([&] {
        EXPECT_TRUE(has_keyboard(PATH_ROW)) << m.dump();
        EXPECT_TRUE(sort_shown(1)) << m.dump();
        EXPECT_TRUE(direction_shown(1)) << m.dump();
    });
    keys_of({keys::ESC, keys::ch('y')});
    const std::vector<uint8_t> before = m.shown.cells();
    config::edit_other_settings(ctx);
    EXPECT_TRUE(m.keyboard.empty()) << m.dump();
    EXPECT_EQ(ctx.settings.filer_sort, 9);
    EXPECT_EQ(ctx.settings.format_warning, 1);
    EXPECT_EQ(ctx.settings.three_mode_drive, 1);
    EXPECT_EQ(m.shown.cells(), before);
}

TEST_F(OtherSettings, PathIsUpperCasedOutsideDoubleByteCharactersAndTheMaskIsNot) {
    struct Case {
        const char* name;
        std::string typed_path;
        std::string stored_path;
        std::string typed_mask;
    };
    // 83 61 is "ャ", 82 70 is "ｐ": trail bytes in the range of a-z.
    const Case cases[] = {
        {"letters", "c:\\images", "C:\\IMAGES", "*.img"},
        {"trail bytes stay", "c:\\\x83\x61z\x82\x70", "C:\\\x83\x61Z\x82\x70", "a*.\x83\x61"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.keyboard.clear();
        ctx.settings = SettingsRecord{};
        key(keys::ctrl('y'));  // empties the field
        type(c.typed_path);
        then([&] {
            EXPECT_EQ(m.attr_at(X + 2, PATH_ROW), ui::ATTR_EDIT_LABEL) << m.dump();
        });
        keys_of({keys::DOWN, keys::DOWN, keys::DOWN});
        then([&] {
            // The stored form shows once the field is left.
            EXPECT_EQ(m.bytes_at(TEXT_X, PATH_ROW, static_cast<int>(c.stored_path.size())), c.stored_path);
            EXPECT_EQ(m.attr_at(X + 2, PATH_ROW), ui::ATTR_TEXT);
        });
        key(keys::ctrl('y'));
        type(c.typed_mask);
        keys_of({keys::ENTER, keys::ch('y')});
        config::edit_other_settings(ctx);
        EXPECT_TRUE(m.keyboard.empty()) << m.dump();
        EXPECT_EQ(std::string(ctx.settings.filer_path), c.stored_path);
        EXPECT_EQ(std::string(ctx.settings.filer_mask), c.typed_mask);
    }
}

// The mask takes what the filer's mask buffer holds, the path what the
// record's field holds; texts read longer are cut to fit, never in the
// middle of a double-byte character.
TEST_F(OtherSettings, TextsEndInsideTheirFields) {
    struct Case {
        const char* name;
        std::string read_path;
        std::string read_mask;
        std::string typed;  // at the end of both
        std::string path;
        std::string mask;
    };
    const std::string p31(31, 'P');
    const std::string m12(12, 'M');
    const Case cases[] = {
        {"typing stops at the limits", "C:", "*.*", std::string(40, 'x'), "C:" + std::string(29, 'X'),
         "*.*" + std::string(9, 'x')},
        {"a 13-byte mask read is cut to 12", p31, m12 + "N", "", p31, m12},
        {"no half character is kept", std::string(30, 'P') + "\x83\x41", std::string(11, 'M') + "\x83\x41", "",
         std::string(30, 'P'), std::string(11, 'M')},
        {"a first byte alone at the end goes", "C:\\\x83", "*.\x83", "", "C:\\", "*."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.keyboard.clear();
        ctx.settings = SettingsRecord{};
        std::memset(ctx.settings.filer_path, 0, sizeof ctx.settings.filer_path);
        std::memset(ctx.settings.filer_mask, 0, sizeof ctx.settings.filer_mask);
        std::memcpy(ctx.settings.filer_path, c.read_path.data(), std::min(c.read_path.size(), size_t{31}));
        std::memcpy(ctx.settings.filer_mask, c.read_mask.data(), std::min(c.read_mask.size(), size_t{13}));
        then([&] {
            // The bracket after each text stays.
            EXPECT_EQ(m.text_at(TEXT_X + 32, PATH_ROW, 1), "]") << m.dump();
            EXPECT_EQ(m.text_at(TEXT_X + 12, MASK_ROW, 1), "]") << m.dump();
        });
        type(c.typed);
        keys_of({keys::DOWN, keys::DOWN, keys::DOWN});
        type(c.typed);
        keys_of({keys::ENTER, keys::ch('y')});
        config::edit_other_settings(ctx);
        EXPECT_TRUE(m.keyboard.empty()) << m.dump();
        EXPECT_EQ(std::string(ctx.settings.filer_path), c.path);
        EXPECT_EQ(std::string(ctx.settings.filer_mask), c.mask);
    }
}

}  // namespace
