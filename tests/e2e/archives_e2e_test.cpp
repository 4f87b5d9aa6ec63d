// The real zeb on diskettes from archive containers: a compressed
// TeleDisk file verifies and compares against its raw image, and changed,
// is saved through the panel's save-as while the .td0 stays as it was; it
// is a source of "W ﾌｧｲﾙ→FD" as well; a JPN2HD diskette saved as FDI reads
// back as the same diskette.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/teledisk_file.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

class Archives : public e2e::ImageSessionTest {
protected:
    Archives() : ImageSessionTest("zeb_e2e_archives_") {}
};

TEST_F(Archives, ATeleDiskDisketteVerifiesComparesAndIsSavedUnderAnotherName) {
    ASSERT_TRUE(fat_image::build_file({1440, "-n ARCHIVE", {}, {{"NOTE.TXT", "a note\r\n"}}}, dir_ / "x.img"));
    ASSERT_TRUE(fat_image::build_file({1440, "-n BIG", {}, {{"BIG.BIN", std::string(200000, 'b')}}}, dir_ / "big.img"));
    const std::vector<uint8_t> td0 = teledisk_file::teledisk_of_raw(fat_image::read_file(dir_ / "x.img"), 18, 2, 2, 4);
    fat_image::write_file(dir_ / "x.td0", std::string(td0.begin(), td0.end()));

    e2e::TmuxSession tmux("./zeb --drive-a x.td0 --drive-a x.img --drive-a big.img", dir_.string());
    verify_and_compare_with(tmux, "x.img");
    if (HasFatalFailure()) return;
    // Copy big.img onto the TeleDisk diskette; the panel then says why its
    // file cannot take the change and offers a D88 file beside it.
    follow(tmux, {{"他と比較？", "n"},
                  {CONTINUE, "n"},
                  {MENU, "F12"},
                  {"Host drives", "n"},
                  {"big.img inserted", "Escape"},
                  {MENU, "c"},
                  {"FLOPPY DISK ONE DRIVE COPY", "Enter"},
                  {READY, "Enter"},
                  {DISK_CHANGE, "F12"},
                  {"Host drives", "n"},
                  {"x.td0 inserted", "Escape"},
                  {DISK_CHANGE, "y"},
                  {"他のディスクに書込？", "n"},
                  {CONTINUE, "n"},
                  {MENU, "F12"},
                  {"TeleDisk files are read only", "s"},
                  {"Save as (", ""}});
    if (HasFatalFailure()) return;
    EXPECT_NE(tmux.screen().find("x.d88"), std::string::npos) << "the name offered\n" << tmux.screen();
    follow(tmux, {{"Save as (", "Enter"}, {"A: saved as x.d88", "Escape"}, {MENU, "Escape"}, {"EXIT=0", ""}});
    if (HasFatalFailure()) return;

    EXPECT_TRUE(fat_image::read_file(dir_ / "x.td0") == td0) << "the TeleDisk file was written";
    EXPECT_EQ(zebimg("compare x.d88 big.img"), "same\n");
    EXPECT_EQ(zebimg("compare x.td0 x.img"), "same\n");
}

TEST_F(Archives, ATeleDiskFileIsWrittenOntoABlankDiskette) {
    ASSERT_TRUE(fat_image::build_file({1440, "-n ARCHIVE", {}, {{"NOTE.TXT", "a note\r\n"}}}, dir_ / "x.img"));
    const std::vector<uint8_t> raw = fat_image::read_file(dir_ / "x.img");
    const std::vector<uint8_t> td0 = teledisk_file::teledisk_of_raw(raw, 18, 2, 2, 4);
    fat_image::write_file(dir_ / "x.td0", std::string(td0.begin(), td0.end()));
    e2e::TmuxSession tmux("./zeb --new-b b.img --type-b 1.44", dir_.string());
    follow(tmux, {{MENU, "w"},
                  {"FILE TO FLOPPY DISK", "X . T D 0 Enter"},
                  {"Type:1.44MB(TELEDISK)", "Right Enter"},
                  {READY, "Enter"},
                  {"他のディスクに書込？", "n"},
                  {MENU, "Escape"},
                  {"EXIT=0", ""}});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(fat_image::read_file(dir_ / "b.img") == raw);
}

TEST_F(Archives, AJpn2hdDisketteSavedAsFdiReadsBack) {
    ASSERT_TRUE(fat_image::build_file(
        {1232, "-F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -n JPN", {}, {{"NOTE.TXT", "a note\r\n"}}},
        dir_ / "j.img"));
    e2e::TmuxSession tmux("./zeb --type-a 1.2 --drive-a j.img", dir_.string());
    save_as_and_quit(tmux, "j.fdi");
    if (HasFatalFailure()) return;
    EXPECT_EQ(zebimg("compare j.fdi j.img"), "same\n");
    const std::string info = zebimg("info j.fdi");
    EXPECT_NE(info.find("FDI"), std::string::npos) << info;
    EXPECT_NE(info.find("JPN2HD"), std::string::npos) << info;
    // floptool, another reader of FDI, gives the raw image byte for byte.
    const fs::path out = dir_ / "oracle.img";
    ASSERT_EQ(fat_image::run("floptool flopconvert pc98_fdi pc98 " + e2e::quote((dir_ / "j.fdi").string()) + " " +
                             e2e::quote(out.string())),
              0);
    EXPECT_TRUE(fat_image::read_file(out) == fat_image::read_file(dir_ / "j.img"));
}

}  // namespace
