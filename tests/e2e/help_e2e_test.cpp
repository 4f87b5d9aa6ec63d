// The host's lines and help over the real zeb in a terminal of 80 x 25
// (tmux): a change of diskette asked for and not seen brings a line that
// says how to swap; F1 shows the screen's English on the main menu, in a
// dialog and on an I/O ERROR box, and Esc gives the screen back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;
constexpr const char* NOTICE = "A: no change of diskette seen - F12 or Ctrl-] swaps the diskette";

std::string last_row(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows.size() >= 25 ? rows[24] : std::string("(no row 25)");
}

// Polls until the screen is `expected`; false after the time-out.
bool wait_for_screen(e2e::TmuxSession& tmux, const std::string& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (tmux.screen() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool wait_until_gone(e2e::TmuxSession& tmux, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (tmux.screen().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class Help : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<e2e::ZebDirectory>(
            std::string("zeb_e2e_help_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir_ = zeb_dir_->path();
        ASSERT_TRUE(fat_image::build_file({1440, "-n SOURCE", {}, {{"NOTE.TXT", "a note\r\n"}}}, dir_ / "src.img"));
    }
    void TearDown() override { zeb_dir_.reset(); }

    void step(e2e::TmuxSession& tmux, const std::string& text, const std::string& keys) {
        ASSERT_EQ(tmux.follow({{text, keys}}), "") << "waiting for " << text << "\n" << tmux.screen();
    }
    // F1 over the screen as it stands: the help shows `english`, then Esc
    // gives back the screen as it was.
    void help_shows(e2e::TmuxSession& tmux, const std::vector<std::string>& english) {
        const std::string before = tmux.screen();
        tmux.send_keys("F1");
        ASSERT_TRUE(tmux.wait_for("Help: Esc closes")) << tmux.screen();
        const std::string help = tmux.screen();
        for (const std::string& text : english) EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
        tmux.send_keys("Escape");
        EXPECT_TRUE(wait_for_screen(tmux, before)) << "before:\n" << before << "after:\n" << tmux.screen();
    }

    std::unique_ptr<e2e::ZebDirectory> zeb_dir_;
    fs::path dir_;
};

// One-drive copy: "Y" to "Disk Change" with the source still in the drive
// asks again, now with the line; a swap through Ctrl-] takes it away and
// the copy goes on.
TEST_F(Help, ASwapNoticeWhenTheDriveSawNoChange) {
    e2e::TmuxSession tmux("./zeb --drive-a src.img --new-a target.img", dir_.string());
    step(tmux, MENU, "c");
    step(tmux, "FLOPPY DISK ONE DRIVE COPY", "Enter");
    step(tmux, READY, "Enter");
    ASSERT_TRUE(tmux.wait_for(DISK_CHANGE)) << tmux.screen();
    const std::string bottom = last_row(tmux.screen());
    EXPECT_EQ(bottom.find("no change"), std::string::npos) << "not at the first question";

    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for(NOTICE)) << tmux.screen();
    EXPECT_NE(tmux.screen().find(DISK_CHANGE), std::string::npos) << "asked again\n" << tmux.screen();

    tmux.send_keys("C-]");
    step(tmux, "Host drives", "n");
    step(tmux, "target.img", "C-]");
    ASSERT_TRUE(wait_until_gone(tmux, "Host drives")) << tmux.screen();
    EXPECT_EQ(last_row(tmux.screen()), bottom) << "the row under the line\n" << tmux.screen();
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for("他のディスクに書込？")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("no change"), std::string::npos) << tmux.screen();
}

TEST_F(Help, F1ShowsTheMenuADialogAndAnIoErrorBoxInEnglish) {
    e2e::TmuxSession tmux("./zeb --drive-a src.img", dir_.string());
    ASSERT_TRUE(tmux.wait_for(MENU)) << tmux.screen();
    help_shows(tmux, {"Keys (main menu)", "choose an operation; Esc ends the program", "copy a diskette with one",
                      "diskette to image file", "F12, Ctrl-]"});
    tmux.send_keys("v");
    step(tmux, "FLOPPY DISK ONE DRIVE COMPARE", "Right");
    help_shows(tmux, {"Keys (dialogs)", "V 検査", "verify: read the diskette through", "C 比較", "compare with"});
    tmux.send_keys("Enter");
    step(tmux, READY, "Enter");
    // Drive B: holds no diskette.
    ASSERT_TRUE(tmux.wait_for("I/O ERROR [80h]")) << tmux.screen();
    help_shows(tmux, {"Keys (questions)", "R 再試行", "retry", "A 中止", "abort", "I 無視", "ignore"});
    tmux.send_keys("a");
    ASSERT_TRUE(wait_until_gone(tmux, "I/O ERROR")) << tmux.screen();
}

}  // namespace
