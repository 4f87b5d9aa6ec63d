// The real zeb in a real terminal (tmux): a 1.44 MB diskette made by
// mkfs.fat does not go into the 1.2 MB drive B:, and the refusal names the
// option that makes B: a drive that takes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/tmux_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

class DriveRulesInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<e2e::ZebDirectory>(
            std::string("zeb_e2e_drives_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir_ = zeb_dir_->path();
        ASSERT_EQ(fat_image::run("mkfs.fat -C " + fat_image::quoted(dir_ / "x.img") + " 1440"), 0);
        image_ = fat_image::read_file(dir_ / "x.img");
        ASSERT_EQ(image_.size(), 1474560u);
    }
    std::unique_ptr<e2e::ZebDirectory> zeb_dir_;
    fs::path dir_;
    std::vector<uint8_t> image_;
};

TEST_F(DriveRulesInTmux, The12MbDriveBRefusesA144MbDisketteNamingTheFix) {
    // Wide enough for the message on one line.
    e2e::TmuxSession tmux("./zeb --drive-b x.img", dir_.string(), 200, 25);
    ASSERT_TRUE(tmux.wait_for("EXIT=")) << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("drive B: x.img: a 1.44 MB diskette"), std::string::npos) << tmux.screen();
    EXPECT_NE(screen.find("does not fit a 1.2 MB drive"), std::string::npos) << tmux.screen();
    EXPECT_NE(screen.find("--type-b 1.44 or --type-b 3mode"), std::string::npos) << tmux.screen();
    EXPECT_EQ(screen.find("EXIT=0"), std::string::npos) << tmux.screen();
    EXPECT_EQ(fat_image::read_file(dir_ / "x.img"), image_);
}

// The fix the refusal names: B: made a 1.44 MB drive, or a 3-mode one,
// verifies all 160 tracks of the diskette.
TEST_F(DriveRulesInTmux, TheTypeTheRefusalNamesTakesTheDiskette) {
    for (const char* type : {"1.44", "3mode"}) {
        SCOPED_TRACE(type);
        e2e::TmuxSession tmux(std::string("./zeb --drive-b x.img --type-b ") + type, dir_.string());
        const std::string missing = tmux.follow({
                 {"処理を選んでください。", "v"},
                 {"FLOPPY DISK ONE DRIVE COMPARE", "b Enter"},
                 {"準備はＯＫ？", "Enter"},
                 {"Track 160(100%)", ""},
                 {"続けますか？", "n"},
                 {"処理を選んでください。", "Escape"}});
        ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
        ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    }
}

}  // namespace
