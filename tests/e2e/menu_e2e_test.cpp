// The real zeb binary in a real terminal (tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/tmux_session.h"

namespace fs = std::filesystem;

namespace {

// Runs a private copy of zeb in a directory named after the process and the test, so that
// settings, working directory and program are separate for each test. A test that needs settings
// calls write_default_settings() before it opens the session, since zeb looks for them when it
// starts.
class ZebInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() / ("zeb_e2e_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A copy of the binary, so ZEB.INI beside it is the test's own.
        fs::copy_file(fs::path(ZEB_BINARY_DIR) / "zeb", dir_ / "zeb");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write_default_settings() {
        std::ofstream ini(dir_ / "ZEB.INI", std::ios::binary);
        // The record is 88 bytes long. Each replacement puts in as many bytes as it takes out,
        // three at 42 and two at 56, so the length and the other offsets stay put.
        std::string record(88, '\0');
        record.replace(42, 3, "*.*");
        record.replace(56, 2, "C:");
        ini << record;
    }
    fs::path dir_;
};

TEST_F(ZebInTmux, MainMenuAndEscape) {
    write_default_settings();
    e2e::TmuxSession tmux("./zeb", dir_.string());
    ASSERT_TRUE(tmux.wait_for("処理を選んでください。 [ESC] で終了。")) << tmux.screen();
    // One snapshot serves the checks that follow, so they judge the same screen.
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("C コピー"), std::string::npos) << screen;
    EXPECT_NE(screen.find("W ﾌｧｲﾙ→ FD"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ZEB"), std::string::npos) << screen;
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    // The title line stays on the console after the program ends.
    EXPECT_NE(tmux.screen().find("Floppy Disk Utility"), std::string::npos) << tmux.screen();
}

TEST_F(ZebInTmux, MissingSettingsFileIsReportedThenDefaultsUsed) {
    // No ZEB.INI beside it, and no settings directory can be made under a file.
    e2e::TmuxSession tmux("XDG_CONFIG_HOME=" + (dir_ / "zeb").string() + " ./zeb", dir_.string());
    ASSERT_TRUE(tmux.wait_for("が見つかりません。")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("ZEB.INI"), std::string::npos) << screen;
    EXPECT_NE(screen.find("すべてデフォルト設定にします"), std::string::npos) << screen;
    // The message stays up until a key is pressed; the menu appears after it.
    tmux.send_keys("x");
    ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
    tmux.send_keys("Escape");
    EXPECT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
}

TEST_F(ZebInTmux, TooSmallTerminalIsRefused) {
    write_default_settings();
    // The size is 60 columns by 20 rows.
    e2e::TmuxSession tmux("./zeb", dir_.string(), 60, 20);
    // Waits for the exit status whatever its value, so that a wrong status is reported by the
    // check below instead of as a timeout here.
    ASSERT_TRUE(tmux.wait_for("EXIT=")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("80"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("EXIT=0"), std::string::npos) << screen;
}

}  // namespace
