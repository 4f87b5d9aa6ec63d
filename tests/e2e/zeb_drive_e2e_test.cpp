// An image file of the system in drive A: of the real zeb in a real
// terminal (tmux): a used-tracks file that zebimg made from a diskette of
// mkfs.fat's making verifies and compares as the diskette it stands for,
// a one-drive copy onto it lands in it, and after the save zebimg reads the
// copied file back whole from a file of the same kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

std::string zebimg(const std::string& arguments, const fs::path& dir) {
    return e2e::run_command("cd " + fat_image::quoted(dir) + " && " +
                            fat_image::quoted(fs::path(ZEB_BINARY_DIR) / "zebimg") + " " + arguments + " 2>&1");
}

// The value of one line of zebimg info ("  tracks stored: 2" gives "2").
std::string info_value(const std::string& info, const std::string& key) {
    const std::string line = "  " + key + ": ";
    const size_t at = info.find(line);
    if (at == std::string::npos) return "(none)";
    const size_t start = at + line.size();
    return info.substr(start, info.find('\n', start) - start);
}

std::string content(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 511) & 0xFF);
    return s;
}

class ZebDrive : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<e2e::ZebDirectory>(std::string("zeb_e2e_zebdrive_") +
                                                       (std::string(GetParam()).empty() ? "raw" : "compressed"));
        dir_ = zeb_dir_->path();
    }
    void TearDown() override { zeb_dir_.reset(); }

    void step(e2e::TmuxSession& tmux, const std::string& text, const std::string& keys) {
        ASSERT_EQ(tmux.follow({{text, keys}}), "") << "waiting for " << text << "\n" << tmux.screen();
    }

    std::unique_ptr<e2e::ZebDirectory> zeb_dir_;
    fs::path dir_;
};

TEST_P(ZebDrive, AUsedTracksFileVerifiesComparesAndKeepsACopyMadeOntoIt) {
    const std::string kind = GetParam();
    ASSERT_TRUE(fat_image::build_file({1440, "-n SMALL", {}, {{"NOTE.TXT", "a note\r\n"}}}, dir_ / "small.img"));
    const std::string big = content(300000);
    ASSERT_TRUE(fat_image::build_file({1440, "-n BIG", {}, {{"BIG.BIN", big}}}, dir_ / "big.img"));
    ASSERT_EQ(zebimg("convert --used " + kind + " small.img disk.zeb", dir_), "");
    // The raw image of the diskette the file stands for, to compare with.
    ASSERT_EQ(zebimg("convert disk.zeb same.img", dir_), "");
    const std::string before = zebimg("info disk.zeb", dir_);
    ASSERT_EQ(info_value(before, "map"), "0-1") << before;

    e2e::TmuxSession tmux("./zeb --drive-a disk.zeb --drive-a same.img --drive-a big.img", dir_.string());
    const std::vector<std::pair<std::string, std::string>> steps = {
        // Verify, every track: the ones the file does not store read too.
        {MENU, "v"},
        {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"},
        {READY, "Enter"},
        {"Track 160(100%)", ""},
        {CONTINUE, ""},
    };
    for (const auto& [text, keys] : steps) {
        step(tmux, text, keys);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(tmux.screen().find("ERROR"), std::string::npos) << tmux.screen();
    const std::vector<std::pair<std::string, std::string>> rest = {
        {CONTINUE, "n"},
        // Compare, every track, with its raw image.
        {MENU, "v"},
        {"FLOPPY DISK ONE DRIVE COMPARE", "Down Right Enter"},
        {READY, "Enter"},
        {DISK_CHANGE, "F12"},
        {"Host drives", "n"},
        {"same.img inserted", "Escape"},
        {DISK_CHANGE, "y"},
        {"他と比較？", ""},
    };
    for (const auto& [text, keys] : rest) {
        step(tmux, text, keys);
        if (HasFatalFailure()) return;
    }
    EXPECT_NE(tmux.screen().find("No difference"), std::string::npos) << tmux.screen();
    const std::vector<std::pair<std::string, std::string>> copy = {
        {"他と比較？", "n"},
        {CONTINUE, "n"},
        // Copy the used tracks of big.img onto the file: its data goes to
        // tracks the file did not store.
        {MENU, "F12"},
        {"Host drives", "n"},
        {"big.img inserted", "Escape"},
        {MENU, "c"},
        {"FLOPPY DISK ONE DRIVE COPY", "Down Down Right Enter"},
        {READY, "Enter"},
        {DISK_CHANGE, "F12"},
        {"Host drives", "n"},
        {"disk.zeb inserted", "Escape"},
        {DISK_CHANGE, "y"},
        {"他のディスクに書込？", "n"},
        {CONTINUE, "n"},
        {MENU, "Escape"},
        {"EXIT=0", ""},
    };
    for (const auto& [text, keys] : copy) {
        step(tmux, text, keys);
        if (HasFatalFailure()) return;
    }

    const std::string after = zebimg("info disk.zeb", dir_);
    EXPECT_EQ(info_value(after, "kind"), "zeb") << after;
    EXPECT_EQ(info_value(after, "compressed"), kind.empty() ? "no" : "yes") << after;
    EXPECT_EQ(info_value(after, "format"), "1.44MB") << after;
    const int stored = std::stoi(info_value(after, "tracks stored"));
    EXPECT_GT(stored, 2) << after;
    EXPECT_LT(stored, 160) << "only what holds data is added\n" << after;

    fs::create_directories(dir_ / "out");
    EXPECT_EQ(zebimg("get disk.zeb /BIG.BIN out", dir_), "");
    const std::vector<uint8_t> got = fat_image::read_file(dir_ / "out" / "BIG.BIN");
    EXPECT_TRUE(std::string(got.begin(), got.end()) == big) << got.size() << " bytes";
    ASSERT_EQ(zebimg("convert disk.zeb back.img", dir_), "");
    EXPECT_EQ(fat_image::run("fsck.fat -n " + fat_image::quoted(dir_ / "back.img")), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZebDrive, ::testing::Values("", "--compress"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).empty() ? "Raw" : "Compressed";
                         });

}  // namespace
