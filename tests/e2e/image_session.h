#pragma once
// What e2e tests of zeb on image files share: the screen texts they wait
// for, and a fixture giving each test a directory of its own with zebimg
// at hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "tests/e2e/tmux_session.h"

namespace e2e {

namespace texts {
inline constexpr const char* MENU = "処理を選んでください。";
inline constexpr const char* READY = "準備はＯＫ？";
inline constexpr const char* CONTINUE = "続けますか？";
inline constexpr const char* DISK_CHANGE = "ディスク交換";
}  // namespace texts

// Each test runs in the directory "<prefix><test name>".
class ImageSessionTest : public ::testing::Test {
protected:
    explicit ImageSessionTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<ZebDirectory>(prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir_ = zeb_dir_->path();
    }
    void TearDown() override { zeb_dir_.reset(); }

    void follow(TmuxSession& tmux, const TmuxSession::Steps& steps) {
        const std::string missing = tmux.follow(steps);
        ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
    }
    // Verifies the diskette in A:, then compares it with `other`, the next
    // file of A: in the host's drive panel: no error, no difference.
    void verify_and_compare_with(TmuxSession& tmux, const std::string& other) {
        using namespace texts;
        follow(tmux, {{MENU, "v"}, {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"}, {READY, "Enter"}, {"Track 160(100%)", ""}, {CONTINUE, ""}});
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(tmux.screen().find("ERROR"), std::string::npos) << tmux.screen();
        follow(tmux, {{CONTINUE, "n"},
                      {MENU, "v"},
                      {"FLOPPY DISK ONE DRIVE COMPARE", "Down Right Enter"},
                      {READY, "Enter"},
                      {DISK_CHANGE, "F12"},
                      {"Host drives", "n"},
                      {other + " inserted", "Escape"},
                      {DISK_CHANGE, "y"},
                      {"他と比較？", ""}});
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_NE(tmux.screen().find("No difference"), std::string::npos) << tmux.screen();
    }
    // Saves A: as `name` (typed key by key) through the panel, then quits.
    void save_as_and_quit(TmuxSession& tmux, const std::string& name) {
        std::string keys;
        for (int i = 0; i < 16; ++i) keys += "BSpace ";
        for (char c : name) keys += std::string(1, c) + " ";
        follow(tmux, {{texts::MENU, "F12"},
                      {"Host drives", "s"},
                      {"Save as (", keys + "Enter"},
                      {"A: saved as " + name, "Escape"},
                      {texts::MENU, "Escape"},
                      {"EXIT=0", ""}});
    }
    std::string zebimg(const std::string& arguments) {
        return run_command("cd " + quote(dir_.string()) + " && " +
                           quote((std::filesystem::path(ZEB_BINARY_DIR) / "zebimg").string()) + " " + arguments +
                           " 2>&1");
    }

    std::unique_ptr<ZebDirectory> zeb_dir_;
    std::filesystem::path dir_;

private:
    std::string prefix_;
};

}  // namespace e2e
