// The real zeb started without a diskette, in a directory holding an image
// that mkfs.fat and mcopy made: the drive panel opens it by a name that Tab
// completes, and verify reads every track of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

TEST(PanelOpenInTmux, ABareZebOpensAnImageByACompletedNameAndVerifiesIt) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    e2e::ZebDirectory zeb_dir("zeb_e2e_panel_open");
    const fs::path dir = zeb_dir.path();
    ASSERT_TRUE(fat_image::build_file({1440, "-n OPENED", {}, {{"NOTE.TXT", "a note\r\n"}}}, dir / "x.img"));
    const std::vector<uint8_t> image = fat_image::read_file(dir / "x.img");

    e2e::TmuxSession tmux("./zeb", dir.string());
    const std::string title = "Open image file (relative to " + fs::canonical(dir).string() + "):";
    const std::string missing = tmux.follow({
             {"処理を選んでください。", "F12"},
             {"Host drives", "o"},
             {title, "x"},
             {"│ x ", "Tab"},
             {"│ x.img ", "Enter"},
             {"A: x.img inserted", "Escape"},
             {"処理を選んでください。", "v"},
             {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"},
             {"準備はＯＫ？", "Enter"},
             {"Track 160(100%)", ""},
             {"続けますか？", "n"},
             {"処理を選んでください。", "Escape"}});
    ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    EXPECT_EQ(fat_image::read_file(dir / "x.img"), image);
}

}  // namespace
