// The five operation dialogs of the configuration utility: their rows, what
// they store, "SET END?", and the format dialog's drive and type rules.
#include "config/operation_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config/config_fixture.h"

namespace {

using config::SettingsRecord;
using namespace config_test;

// One dialog as data, so that a single test can drive all the dialogs listed. Item widths and
// fields have an entry for the Drive row and labels do not, so row r has its label at index r - 1.
struct DialogCase {
    const char* title;
    int (*edit)(config::ConfigContext&);
    int first_row;                              // the screen row of the Drive row
    std::vector<const char*> labels;            // the rows after Drive
    std::vector<int> item_widths;               // every row's, Drive's first
    // Pointers to members let the test set the expected field by row number.
    std::vector<int16_t SettingsRecord::*> fields;  // every row's, Drive's first
    int ask_x;
    int ask_y;
};

// The last dialog has its Drive row four rows lower, because the path and comment lines come above
// it.
const DialogCase DIALOGS[] = {
    {"FLOPPY DISK ONE DRIVE COPY", config::edit_copy_settings, Y + 1, {"Verify", "Mode    ", "Format  "},
     {10, 5, 6, 6}, {&SettingsRecord::copy_drive, &SettingsRecord::copy_verify, &SettingsRecord::copy_mode,
                     &SettingsRecord::copy_format}, 4, 6},
    {"FLOPPY DISK ONE DRIVE COMPARE", config::edit_compare_settings, Y + 1, {"Mode  ", "Tracks"}, {10, 9, 7},
     {&SettingsRecord::compare_drive, &SettingsRecord::compare_mode, &SettingsRecord::compare_tracks}, 4, 6},
    {"FLOPPY DISK TO FILE", config::edit_tofile_settings, Y + 1, {"圧縮", "Tracks"}, {10, 5, 7},
     {&SettingsRecord::tofile_drive, &SettingsRecord::tofile_compress, &SettingsRecord::tofile_tracks}, 4, 6},
    {"FILE TO FLOPPY DISK", config::edit_todisk_settings, Y + 5, {"Format", "Verify"}, {10, 6, 5},
     {&SettingsRecord::todisk_drive, &SettingsRecord::todisk_format, &SettingsRecord::todisk_verify}, 20, 9},
};

class OperationDialogs : public ConfigTest {};

// One row at a time goes to its second choice; "N No " to "SET END?" comes
// back to the first row with the choice kept, "Y Yes" stores it in that
// row's field and nowhere else, and the screen under the dialog comes back.
TEST_F(OperationDialogs, EveryRowStoresItsOwnFieldAfterSetEnd) {
    for (const DialogCase& c : DIALOGS) {
        const int title_size = static_cast<int>(std::string(c.title).size());
        for (size_t r = 0; r < c.fields.size(); ++r) {
            SCOPED_TRACE(std::string(c.title) + ", row " + std::to_string(r));
            m.keyboard.clear();
            ctx.settings = SettingsRecord{};
            // The area is filled with text, so a dialog that failed to put back what it covered
            // would change the cells compared at the end.
            ctx.ui.screen.clear_screen();
            ctx.ui.screen.put_text(0, 5, 0x07, "under the dialog under the dialog under the dialog under the dialog");
            const std::vector<uint8_t> before = m.shown.cells();
            const int row_y = c.first_row + static_cast<int>(r);
            // The labels take 8 columns; for the copy dialog's Verify row, 5 wide, the second
            // choice is at 2 + 2 + 8 + 6 = 18.
            const int second = choice_column(8, c.item_widths[r], 1);
            then([&] {
                // Titles are centred on column 29: the 26 characters of the copy title start at
                // column 16.
                EXPECT_EQ(m.text_at(29 - title_size / 2, Y, title_size), c.title) << m.dump();
                EXPECT_EQ(m.text_at(X + 2, c.first_row, 5), "Drive");
                // Finding the label at position 0 compares just its own length, so the rest of the
                // 8 columns read may hold anything.
                for (size_t l = 1; l < c.fields.size(); ++l)
                    EXPECT_EQ(m.text_at(X + 2, c.first_row + static_cast<int>(l), 8).find(c.labels[l - 1]), 0u)
                        << m.dump();
                EXPECT_TRUE(has_keyboard(c.first_row));
            });
            // The dialog opens on the Drive row, so r times Down reaches row r.
            for (size_t d = 0; d < r; ++d) key(keys::DOWN);
            keys_of({keys::RIGHT, keys::ENTER});
            then([&] {
                EXPECT_EQ(m.text_at(c.ask_x + 3, c.ask_y, 8), "SET END?") << m.dump();
                EXPECT_TRUE(highlighted(second, row_y)) << m.dump();
            });
            key(keys::ch('n'));
            then([&] {
                EXPECT_TRUE(has_keyboard(c.first_row)) << m.dump();
                EXPECT_TRUE(highlighted(second, row_y)) << m.dump();
            });
            // Escape leads to the same question as Enter, and a "yes" then stores the choices; it
            // does not discard them.
            keys_of({keys::ESC, keys::ch('y')});
            EXPECT_EQ(c.edit(ctx), 0);
            EXPECT_TRUE(m.keyboard.empty());

            SettingsRecord expected;
            // The subscript binds before .*, so this sets the field chosen by row r. Comparing
            // whole records also catches a value stored in a wrong field.
            expected.*c.fields[r] = 1;
            EXPECT_EQ(config::to_bytes(ctx.settings), config::to_bytes(expected));
            EXPECT_EQ(m.shown.cells(), before);
        }
    }
}

TEST_F(OperationDialogs, TheFileToDiskDialogShowsThePathAndCommentLines) {
    then([&] {
        EXPECT_EQ(m.text_at(X + 2, Y + 2, 8), "Path   [");
        EXPECT_EQ(m.attr_at(X + 2, Y + 2), 0x0E);
        EXPECT_EQ(m.text_at(X + 43, Y + 2, 7), "↕:Filer") << m.dump();
        EXPECT_EQ(m.attr_at(X + 43, Y + 2), 0x0B);
        EXPECT_EQ(m.text_at(X + 2, Y + 3, 8), "Comment[");
    });
    // The dialog has to be brought to its end, since the call returns only after "SET END?" is
    // accepted.
    keys_of({keys::ENTER, keys::ch('y')});
    EXPECT_EQ(config::edit_todisk_settings(ctx), 0);
}

TEST_F(OperationDialogs, NoMemoryForTheAreaShowsNothing) {
    m.set_near_free(100);
    const std::vector<uint8_t> before = m.shown.cells();
    // Set to a value other than the default, so that a failed dialog that reset the field would be
    // noticed. No keys are queued, because the dialog has to give up before it reads one.
    ctx.settings.copy_verify = 1;
    EXPECT_EQ(config::edit_copy_settings(ctx), -1);
    EXPECT_EQ(m.shown.cells(), before);
    EXPECT_EQ(ctx.settings.copy_verify, 1);
}

// The format dialog's rows: Drive, 方法, 種類, Verify, Volume.
constexpr int DRIVE_ROW = Y + 1;
constexpr int TYPE_ROW = Y + 3;
constexpr int VERIFY_ROW = Y + 4;

class FormatDialog : public ConfigTest {
protected:
    // The type highlighted on screen.
    int shown_type() const {
        // The four types are 8 wide, so their first columns are 12, 21, 30 and 39; -1 means that
        // none of them is highlighted.
        for (int i = 0; i < 4; ++i)
            if (highlighted(choice_column(8, 8, i), TYPE_ROW)) return i;
        return -1;
    }
    // The drive list in ctx was read when the fixture was built, so it has to be read again after
    // the CMOS byte changes. The high half of the byte is drive A: and the low half B:; 0x42 makes
    // A: a 1.44MB and B: a 1.2MB drive, and 0 is an absent drive.
    void set_cmos(uint8_t value) {
        m.cmos.write(platform::CMOS_DRIVE_TYPES, value);
        ui::read_drive_types(m.machine, ctx.drives);
    }
};

TEST_F(FormatDialog, TypeFollowsTheDriveAndRefusedTypesGoBack) {
    // Types count from 0: 1.44MB, 1.20MB, 720KB, JPN2HD, chosen by the keys '1' to '4'. In the
    // case "A: as a 1.2MB drive", Left picks A:, leaving the drive field sets type 1, '1' is
    // refused with a beep, and '2' is accepted, which gives drive 0, type 1 and one beep.
    struct Case {
        const char* name;
        uint8_t cmos;
        int16_t three_mode;
        int16_t drive;  // stored before
        int16_t type;
        std::vector<uint16_t> keys;  // from the Drive field on, up to Enter
        int16_t end_drive;
        int16_t end_type;
        size_t beeps;
    };
    const Case cases[] = {
        {"drive B: takes 1.20MB", 0x42, 0, 0, 0, {keys::RIGHT, keys::ENTER}, 1, 1, 0},
        {"Down on drive A: resets a stored 720KB", 0x42, 0, 0, 2, {keys::DOWN, keys::ENTER}, 0, 0, 0},
        {"Esc on the drive field sets the type too", 0x42, 0, 0, 2, {keys::ESC}, 0, 0, 0},
        // 720KB on B: beeps, goes back to 1.20MB and keeps the type field.
        {"720KB refused on B:", 0x42, 0, 1, 1, {keys::DOWN, keys::DOWN, keys::RIGHT, keys::ENTER, keys::ENTER}, 1, 1, 1},
        {"Esc on a refused type leaves with the type before it", 0x42, 0, 1, 1,
         {keys::DOWN, keys::DOWN, keys::RIGHT, keys::ESC}, 1, 1, 0},
        {"1.20MB refused on a 1.44MB drive without 3-mode", 0x42, 0, 0, 0,
         {keys::DOWN, keys::DOWN, keys::RIGHT, keys::DOWN, keys::ENTER}, 0, 0, 1},
        {"a 3-mode drive takes 1.20MB and JPN2HD", 0x42, 1, 0, 0,
         {keys::DOWN, keys::DOWN, keys::ch('4'), keys::ENTER}, 0, 3, 0},
        {"a chosen type survives a later pass through the drive field", 0x42, 1, 0, 0,
         {keys::DOWN, keys::DOWN, keys::ch('4'), keys::UP, keys::UP, keys::UP, keys::DOWN, keys::ENTER}, 0, 3, 0},
        // The CMOS decides, not the letter: here A: is the 1.2MB drive.
        {"A: as a 1.2MB drive", 0x24, 0, 1, 0,
         {keys::LEFT, keys::DOWN, keys::DOWN, keys::ch('1'), keys::ch('2'), keys::ENTER}, 0, 1, 1},
        {"an absent drive flips back", 0x40, 0, 0, 0, {keys::RIGHT, keys::ESC, keys::ENTER}, 0, 0, 1},
        {"with no drive at all any drive stays", 0x00, 0, 0, 2, {keys::RIGHT, keys::ENTER}, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.keyboard.clear();
        m.speaker.tones.clear();
        set_cmos(c.cmos);
        ctx.settings = SettingsRecord{};
        ctx.settings.three_mode_drive = c.three_mode;
        ctx.settings.format_drive = c.drive;
        ctx.settings.format_type = c.type;
        for (uint16_t k : c.keys) key(k);
        // Runs before the 'y', while "SET END?" is still open, so the type is read from the dialog
        // before it closes.
        then([&] {
            EXPECT_EQ(shown_type(), c.end_type) << m.dump();
            EXPECT_EQ(beeps(), c.beeps);
        });
        key(keys::ch('y'));
        EXPECT_EQ(config::edit_format_settings(ctx), 0);
        EXPECT_TRUE(m.keyboard.empty()) << m.dump();
        EXPECT_EQ(ctx.settings.format_drive, c.end_drive);
        EXPECT_EQ(ctx.settings.format_type, c.end_type);
    }
}

TEST_F(FormatDialog, RefusedTypeKeepsTheCursorOnItsField) {
    // The stored type is still 0, which this drive does not take; opening the dialog turns it into
    // 1, the type that the refused 720KB goes back to.
    ctx.settings.format_drive = 1;
    keys_of({keys::DOWN, keys::DOWN, keys::ch('3')});  // 720KB on B:
    then([&] {
        EXPECT_TRUE(has_keyboard(TYPE_ROW)) << m.dump();
        EXPECT_EQ(shown_type(), 1) << m.dump();
        EXPECT_EQ(beeps(), 1u);
    });
    // An accepted hot key moves on to the next field, so Enter is pressed on Verify and not on the
    // type.
    keys_of({keys::ch('2'), keys::ENTER, keys::ch('y')});
    EXPECT_EQ(config::edit_format_settings(ctx), 0);
    EXPECT_EQ(ctx.settings.format_type, 1);
}

TEST_F(FormatDialog, OpensOnTheTypeOfItsDriveAndKeepsAChosenTypeAfterNo) {
    set_cmos(0x42);
    ctx.settings.format_drive = 1;  // B:, the 1.2MB drive, with 1.44MB stored
    then([&] { EXPECT_EQ(shown_type(), 1) << m.dump(); });
    // JPN2HD, then "N No" at SET END? and back to the fields.
    keys_of({keys::DOWN, keys::DOWN, keys::ch('4'), keys::ENTER, keys::ch('n'), keys::ENTER, keys::ch('y')});
    EXPECT_EQ(config::edit_format_settings(ctx), 0);
    EXPECT_TRUE(m.keyboard.empty()) << m.dump();
    EXPECT_EQ(ctx.settings.format_type, 3);
}

TEST_F(FormatDialog, JapaneseTypeSkipsTheVolumeField) {
    ctx.settings.format_drive = 1;
    ctx.settings.format_volume = 0;
    // JPN2HD on the 1.2MB drive, then Down from Verify lands on Verify again.
    keys_of({keys::DOWN, keys::DOWN, keys::ch('4')});
    then([&] { EXPECT_TRUE(has_keyboard(VERIFY_ROW)) << m.dump(); });
    key(keys::DOWN);
    then([&] {
        EXPECT_TRUE(has_keyboard(VERIFY_ROW)) << m.dump();
        // The single beep comes from the Down key that found no field to go to.
        EXPECT_EQ(beeps(), 1u);
    });
    keys_of({keys::ENTER, keys::ch('y')});
    EXPECT_EQ(config::edit_format_settings(ctx), 0);
    EXPECT_EQ(ctx.settings.format_type, 3);
    EXPECT_EQ(ctx.settings.format_volume, 0);
}

TEST_F(FormatDialog, EveryRowStoresItsField) {
    ctx.settings.format_drive = 1;
    ctx.settings.format_type = 1;
    // 方法 物理, Verify left on あり, Volume なし.
    keys_of({keys::DOWN, keys::RIGHT, keys::DOWN, keys::DOWN, keys::DOWN, keys::RIGHT, keys::ENTER});
    keys_of({keys::ch('y')});
    EXPECT_EQ(config::edit_format_settings(ctx), 0);
    SettingsRecord expected;
    expected.format_drive = 1;
    expected.format_method = 1;
    expected.format_type = 1;
    expected.format_volume = 1;
    // The whole record is compared, so Verify has to be still 0 and the other dialogs' fields
    // untouched.
    EXPECT_EQ(config::to_bytes(ctx.settings), config::to_bytes(expected));
}

}  // namespace
