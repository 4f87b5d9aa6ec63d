/*
 * Checks how a settings record gets to and from a file: saving, reading back, short and over-long
 * input, clamping of bad values and the path of the file. Tests that write to drive C: build their
 * own test machine and Ui, so nothing on disk carries over between them. Whole records are
 * compared through to_bytes, and some checks use fixed byte offsets, so a change in the record's
 * layout shows up here.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/test_machine.h"
#include "ui/ui.h"

namespace {

using config::SettingsRecord;

TEST(SettingsFile, SortTenIsStoredAs89BytesAndReadsBackEqual) {
    platform::testing::TestMachine tm;
    ui::Ui ui(tm.machine);
    SettingsRecord r;
    // 0Ah is also a line feed, and the text-mode write puts 0Dh before it. The 88-byte record
    // grows to 89, with the pair at offsets 40 and 41.
    r.filer_sort = 10;  // low byte 0Ah
    r.copy_verify = 1;
    std::strcpy(r.filer_path, "C:\\IMAGES");
    ASSERT_EQ(config::save_settings(ui, "C:\\ZEB.INI", r), config::SaveFailure::NONE);
    std::ifstream in(tm.drive_c() / "ZEB.INI", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 89u);
    EXPECT_EQ(static_cast<uint8_t>(file[40]), 0x0D);
    EXPECT_EQ(static_cast<uint8_t>(file[41]), 0x0A);

    SettingsRecord back;
    ASSERT_TRUE(config::read_settings_file(ui, "C:\\ZEB.INI", back));
    // Reading must drop the added 0Dh again, or the mask and path behind the sort field would
    // shift by one byte.
    EXPECT_EQ(config::to_bytes(back), config::to_bytes(r));
}

TEST(SettingsFile, AUserFileOfTheTemporaryNameIsLeftAlone) {
    platform::testing::TestMachine tm;
    ui::Ui ui(tm.machine);
    std::ofstream(tm.drive_c() / "ZEBINI.$$$", std::ios::binary) << "a user's file";
    ASSERT_EQ(config::save_settings(ui, "C:\\ZEB.INI", SettingsRecord{}), config::SaveFailure::NONE);
    std::ifstream in(tm.drive_c() / "ZEBINI.$$$", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "a user's file");
    // A default record holds no 0Ah byte, so nothing is added and the file keeps the record's 88
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(tm.drive_c() / "ZEB.INI"), 88u);
    EXPECT_FALSE(std::filesystem::exists(tm.drive_c() / "ZEBINI01.$$$"));
}

TEST(SettingsFile, DefaultRecordLayout) {
    auto bytes = config::to_bytes(SettingsRecord{});
    // The numeric fields fill offsets 0 to 41, the mask starts at 42 and the path at 56.
    for (int i = 0; i < 42; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 42), "*.*");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 56), "C:");
}

TEST(SettingsFile, ShortFileLeavesTheRestZero) {
    uint8_t forty[40];
    std::memset(forty, 0, sizeof forty);
    forty[2] = 1;  // copy_verify
    // Forty bytes end just before filer_sort. Sort, mask and path come out zero, not as the
    // defaults "*.*" and "C:".
    SettingsRecord r = config::from_bytes(forty, sizeof forty);
    EXPECT_EQ(r.copy_verify, 1);
    EXPECT_EQ(r.filer_sort, 0);
    EXPECT_STREQ(r.filer_mask, "");
    EXPECT_STREQ(r.filer_path, "");
}

TEST(SettingsFile, TextModeStopsAtEndOfFileMarkAndDropsCarriageReturns) {
    // The length is given because the zero byte would end a C string. 0Dh is dropped and 1Ah stops
    // the reading, so only 01h and 00h arrive.
    std::string file = std::string("\x01\r\x00\x1A\x05", 5);
    uint8_t out[8] = {};
    EXPECT_EQ(config::from_text_mode(file, out, sizeof out), 2u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    // Over-long input never writes past the record.
    std::string big(500, '\x07');
    // The spare byte at the end shows an overrun of even one byte.
    uint8_t record[config::SETTINGS_SIZE + 1] = {};
    EXPECT_EQ(config::from_text_mode(big, record, config::SETTINGS_SIZE), config::SETTINGS_SIZE);
    EXPECT_EQ(record[config::SETTINGS_SIZE], 0);
}

TEST(SettingsFile, SanitizeClampsChoicesSortAndStrings) {
    SettingsRecord r;
    r.format_type = 4;      // four choices: 0..3
    r.copy_drive = -1;
    r.three_mode_drive = 2;
    // Both texts are filled without a terminator, so sanitize has to write one into the last byte.
    std::memset(r.filer_mask, 'x', sizeof r.filer_mask);
    std::memset(r.filer_path, 'y', sizeof r.filer_path);
    // 0 to 4 are the ascending sorts and 8 to 12 the same with 8 added for descending; values
    // outside both ranges become 0.
    struct Sort { int16_t in, out; } sorts[] = {{0, 0}, {4, 4}, {5, 0}, {7, 0}, {8, 8}, {12, 12}, {13, 0}, {-3, 0}};
    for (auto s : sorts) {
        SettingsRecord t = r;
        t.filer_sort = s.in;
        config::sanitize(t);
        EXPECT_EQ(t.filer_sort, s.out) << s.in;
        EXPECT_EQ(t.format_type, 0);
        EXPECT_EQ(t.copy_drive, 0);
        EXPECT_EQ(t.three_mode_drive, 0);
        EXPECT_EQ(std::strlen(t.filer_mask), config::SETTINGS_MASK_SIZE - 1);
        EXPECT_EQ(std::strlen(t.filer_path), config::SETTINGS_PATH_SIZE - 1);
    }
    SettingsRecord ok;
    ok.format_type = 3;
    config::sanitize(ok);
    EXPECT_EQ(ok.format_type, 3);
}

TEST(SettingsFile, PathBesideTheProgram) {
    EXPECT_EQ(config::settings_path("A:\\TOOLS\\ZEB.EXE"), "A:\\TOOLS\\ZEB.INI");
    EXPECT_EQ(config::settings_path("ZEB.EXE"), "ZEB.INI");
    // The directory part alone has 63 characters, so adding ZEB.INI would give 70. Past the limit
    // of 63 the result is empty, not cut.
    EXPECT_EQ(config::settings_path(std::string("C:\\") + std::string(59, 'D') + "\\Z"), "");
    std::string at_limit = "C:\\" + std::string(52, 'D') + "\\ZEB.EXE";  // 63 characters
    EXPECT_EQ(config::settings_path(at_limit).size(), 63u);
}

}  // namespace
