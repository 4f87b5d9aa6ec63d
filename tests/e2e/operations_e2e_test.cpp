// The five operations of the real zeb in a real terminal (tmux), on
// diskettes made by mkfs.fat and mtools and on those of its own format; the
// results read back with the same tools.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<e2e::ZebDirectory>(
            std::string("zeb_e2e_ops_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir_ = zeb_dir_->path();
        ASSERT_TRUE(fat_image::build_file(
            {1440, "-n SOURCE", {}, {{"NOTE.TXT", "a note\r\n"}, {"SUB", {}, true}, {"SUB/DATA.BIN", std::string(40000, 'z')}}},
            dir_ / "src.img"));
    }
    void TearDown() override {
        if (!mounted_.empty()) (void)::umount(mounted_.c_str());
        zeb_dir_.reset();
    }
    // Runs zeb with the options; the keys, each a send-keys argument, are
    // sent once the text before them is on screen.
    void run(const std::string& options, const std::vector<std::pair<std::string, std::string>>& steps,
             int exit_code = 0) {
        e2e::TmuxSession tmux("./zeb " + options, dir_.string());
        const std::string missing = tmux.follow(steps);
        ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
        ASSERT_TRUE(tmux.wait_for("EXIT=" + std::to_string(exit_code))) << tmux.screen();
    }
    std::vector<uint8_t> bytes(const std::string& name) const { return fat_image::read_file(dir_ / name); }
    std::unique_ptr<e2e::ZebDirectory> zeb_dir_;
    fs::path dir_;
    std::string mounted_;  // a filesystem the test mounted, unmounted at its end
};

using namespace e2e::texts;

TEST_F(Operations, FormatMakesADosDisketteOtherToolsRead) {
    // Method "U 物理", then down to the volume label.
    run("--new-a fmt.img", {{MENU, "f"},
                            {"FLOPPY DISK FORMAT", "Down Right Down Down Down e 2 e Enter"},
                            {READY, "Enter"},
                            {CONTINUE, "n"},
                            {MENU, "Escape"}});
    ASSERT_EQ(fs::file_size(dir_ / "fmt.img"), 1474560u);
    EXPECT_EQ(fat_image::run("fsck.fat -n " + fat_image::quoted(dir_ / "fmt.img")), 0);
    EXPECT_NE(fat_image::mtools_output(bytes("fmt.img"), "mlabel -s").find("E2E"), std::string::npos);
}

// The ZEB.INI the build places asks before a diskette with files is
// formatted over: F, Enter, Enter shows its files, and N keeps them.
TEST_F(Operations, TheBuildsSettingsAskBeforeAFilledDisketteIsFormatted) {
    fs::remove(dir_ / "ZEB.INI");
    ASSERT_EQ(std::system((std::string(ZEB_BINARY_DIR) + "/default_settings " + fat_image::quoted(dir_ / "ZEB.INI")).c_str()), 0);
    const std::vector<uint8_t> before = bytes("src.img");
    run("--drive-a src.img", {{MENU, "f"},
                              {"FLOPPY DISK FORMAT", "Enter"},
                              {READY, "Enter"},
                              {"NOTE    .TXT", ""},
                              {"Formated Disk !", "Escape"},
                              {"上書しますか？", "n"},
                              {"FLOPPY DISK FORMAT", "Escape"},
                              {MENU, "Escape"}});
    EXPECT_EQ(bytes("src.img"), before);
}

// Three targets swapped through the panel: a new blank one, one already
// formatted, and one of another layout (1.2MB); each becomes the source.
TEST_F(Operations, CopyOntoThreeDiskettesSwappedThroughThePanel) {
    ASSERT_TRUE(fat_image::build_file({1440, {}, {}, {{"OLD.TXT", "old"}}}, dir_ / "formatted.img"));
    ASSERT_TRUE(fat_image::build_file({1200, {}, {}, {}}, dir_ / "other.img"));
    auto next_target = [](const char* name) {
        return std::vector<std::pair<std::string, std::string>>{
            {"ディスク交換", "F12"}, {"Host drives", "n"}, {std::string(name) + " inserted", "Escape"},
            {"ディスク交換", "y"}};
    };
    std::vector<std::pair<std::string, std::string>> steps = {
        {MENU, "c"}, {"FLOPPY DISK ONE DRIVE COPY", "Enter"}, {READY, "Enter"}};
    for (const char* name : {"copy.img", "formatted.img", "other.img"}) {
        for (auto& step : next_target(name)) steps.push_back(step);
        steps.push_back({"他のディスクに書込？", std::string(name) == "other.img" ? "n" : "y"});
    }
    steps.push_back({CONTINUE, "n"});
    steps.push_back({MENU, "Escape"});
    run("--drive-a src.img --new-a copy.img --drive-a formatted.img --drive-a other.img", steps);
    for (const char* name : {"copy.img", "formatted.img", "other.img"})
        EXPECT_EQ(bytes(name), bytes("src.img")) << name;
}

TEST_F(Operations, VerifyReadsEveryTrack) {
    run("--drive-a src.img", {{MENU, "v"},
                              {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"},
                              {READY, "Enter"},
                              {"Track 160(100%)", ""},
                              {CONTINUE, "n"},
                              {MENU, "Escape"}});
}

// The panel opens on the drive the last operation used.
TEST_F(Operations, ThePanelOpensOnTheDriveInUse) {
    ASSERT_TRUE(fat_image::build_file({1200, {}, {}, {}}, dir_ / "b.img"));
    run("--drive-a src.img --drive-b b.img", {{MENU, "v"},
                                             {"FLOPPY DISK ONE DRIVE COMPARE", "b Enter"},
                                             {READY, "Enter"},
                                             {CONTINUE, "F12"},
                                             {"> B: 1.2 MB drive", "Escape"},
                                             {CONTINUE, "n"},
                                             {MENU, "Escape"}});
}

TEST_F(Operations, ToFileAndBackOntoAnotherDrive) {
    run("--drive-a src.img --new-b back.img --type-b 1.44", {{MENU, "r"},
                                              {"FLOPPY DISK TO FILE", "Enter"},
                                              {READY, "Enter"},
                                              {"Path   [", "O U T . I M G Enter"},
                                              {"Comment[", "e 2 e Enter"},
                                              {CONTINUE, "n"},
                                              {MENU, "w"},
                                              {"FILE TO FLOPPY DISK", "O U T . I M G Enter"},
                                              {"Type:1.44MB", "Right Enter"},
                                              {READY, "Enter"},
                                              {"他のディスクに書込？", "n"},
                                              {MENU, "Escape"}});
    EXPECT_EQ(bytes("back.img"), bytes("src.img"));
    EXPECT_NE(fat_image::mtools_output(bytes("back.img"), "mtype", "::SUB/DATA.BIN"), "");
}

// A save the image's directory cannot take leaves the old image as it was
// and no temporary file: a full disk (a small tmpfs), and a read-only
// directory (remounted read-only as root, whom permissions do not stop).
TEST_F(Operations, AFullDiskOrReadOnlyDirectoryKeepsTheOldImage) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only directory" : "full disk");
        const fs::path small = dir_ / (read_only ? "ro" : "small");
        fs::create_directories(small);
        bool mounted = false;
        if (::geteuid() == 0)
            mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, read_only ? "size=4m" : "size=1600k") == 0;
        if (mounted) mounted_ = small.string();
        if (!mounted && ::geteuid() == 0) GTEST_SKIP() << "no tmpfs here, and root writes into read-only directories";
        fs::copy_file(dir_ / "src.img", small / "disk.img");
        const std::vector<uint8_t> before = fat_image::read_file(small / "disk.img");
        if (mounted && read_only) {
            ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m"), 0);
        }
        if (!mounted) fs::permissions(small, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string image = "--drive-a " + (small.filename() / "disk.img").string();
        const std::vector<std::pair<std::string, std::string>> format = {
            {MENU, "f"}, {"FLOPPY DISK FORMAT", "Down Right Enter"}, {READY, "Enter"}};
        auto then = [&](std::vector<std::pair<std::string, std::string>> rest) {
            rest.insert(rest.begin(), format.begin(), format.end());
            return rest;
        };
        if (mounted && read_only) {
            // A file the host will not let us write is a write-protected diskette.
            run(image, then({{"Write protected", "a"}, {CONTINUE, "n"}, {MENU, "Escape"}}));
        } else {
            // Formatting changes the diskette; the new file cannot be made beside the old.
            run(image, then({{"not saved:", "Escape"}, {CONTINUE, "n"}, {MENU, "Escape"}, {"D discard", "d"}}), 1);
        }
        EXPECT_EQ(fat_image::read_file(small / "disk.img"), before);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(small)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"disk.img"}) << "no temporary file is left";
        if (!mounted) fs::permissions(small, fs::perms::owner_all);
        if (mounted) {
            (void)::umount(small.c_str());
            mounted_.clear();
        }
    }
}

}  // namespace
