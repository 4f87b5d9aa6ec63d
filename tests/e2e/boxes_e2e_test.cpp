// Boxes of the real zeb in a real terminal (tmux): the "Unknown file type"
// box of a batch and the "Different!" box of a compare show on rows that
// hold nothing of the screen before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

// Display columns of a character as the terminal lays it out.
int columns_of(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6);
    return wide ? 2 : 1;
}

// One captured row as cells: the UTF-8 of the character that starts in
// each column ("" for the right half of a wide one, " " past the end).
std::vector<std::string> cells_of(const std::string& row, int width = 80) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < row.size();) {
        const auto lead = static_cast<uint8_t>(row[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0xFF >> (n + 1));
        for (size_t k = 1; k < n && i + k < row.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(row[i + k]) & 0x3F);
        cells.push_back(row.substr(i, n));
        if (columns_of(c) == 2) cells.emplace_back();
        i += n;
    }
    while (static_cast<int>(cells.size()) < width) cells.emplace_back(" ");
    return cells;
}

std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

// Columns `from` to `to` of the rows hold only blanks, apart from the
// columns of the boxes (first, last).
void expect_blank_beside(const std::string& screen, int top, int bottom, int from, int to,
                         const std::vector<std::pair<int, int>>& boxes) {
    const std::vector<std::string> rows = rows_of(screen);
    for (int y = top; y <= bottom; ++y) {
        ASSERT_LT(static_cast<size_t>(y), rows.size()) << screen;
        const std::vector<std::string> cells = cells_of(rows[static_cast<size_t>(y)]);
        std::string left;
        for (int x = from; x <= to; ++x) {
            bool boxed = false;
            for (const auto& [first, last] : boxes) boxed = boxed || (x >= first && x <= last);
            if (!boxed && cells[static_cast<size_t>(x)] != " ") left += cells[static_cast<size_t>(x)];
        }
        EXPECT_EQ(left, "") << "left over on row " << y << "\n" << screen;
    }
}

class Boxes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<e2e::ZebDirectory>(
            std::string("zeb_e2e_boxes_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir_ = zeb_dir_->path();
        ASSERT_TRUE(fat_image::build_file(
            {1440, "-n SOURCE", {}, {{"NOTE.TXT", "a note\r\n"}, {"DATA.BIN", std::string(30000, 'z')}}},
            dir_ / "src.img"));
    }
    void TearDown() override { zeb_dir_.reset(); }

    // Waits for the text, then sends the keys (a send-keys argument list).
    void step(e2e::TmuxSession& tmux, const std::string& text, const std::string& keys) {
        ASSERT_EQ(tmux.follow({{text, keys}}), "") << "waiting for " << text << "\n" << tmux.screen();
    }

    std::unique_ptr<e2e::ZebDirectory> zeb_dir_;
    fs::path dir_;
};

// A batch of an image and a file that is none, marked in the filer: the
// box of the second shows nothing of the first one's comment, type and
// drive lines.
TEST_F(Boxes, UnknownFileTypeInABatch) {
    fat_image::write_file(dir_ / "B2.IMG", "no image");
    e2e::TmuxSession tmux("./zeb --drive-a src.img --type-b 1.44 --new-b tgt1.img --new-b tgt2.img", dir_.string());
    const std::vector<std::pair<std::string, std::string>> steps = {
        {MENU, "r"},
        {"FLOPPY DISK TO FILE", "Enter"},
        {READY, "Enter"},
        {"Path   [", "A 1 . I M G Enter"},
        {"Comment[", "e 2 e Enter"},
        {CONTINUE, "n"},
        {MENU, "w"},
        {"FILE TO FLOPPY DISK", "Enter"},
        // The filer lists the two files by name.
        {"mini filer", "m"},
        {"Mask [", "BSpace BSpace BSpace '?' '?' . I M G Enter"},
        {"Mask:??.IMG", "s"},
        {"DIRECTION", "Right Enter"},
        {"Sort:Name", "Space Space"},
        {"Mark: 2", "Enter"},
        // A1.IMG onto B:, then the next diskette through the panel.
        {"Type:1.44MB", "Right Enter"},
        {READY, "Enter"},
        {DISK_CHANGE, "F12"},
        {"Host drives", "n"},
        {"tgt2.img inserted", "Escape"},
        {DISK_CHANGE, "y"},
    };
    for (const auto& [text, keys] : steps) {
        step(tmux, text, keys);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(tmux.wait_for("Unknown file type")) << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_NE(rows_of(screen)[2].find("B2.IMG"), std::string::npos) << screen;
    // The box (14-35) and its 確認 (36-43) on rows 3-5 of the dialog (9-64).
    expect_blank_beside(screen, 3, 5, 9, 64, {{14, 35}, {36, 43}});
    EXPECT_NE(rows_of(screen)[4].find("確認"), std::string::npos) << screen;
    tmux.send_keys("Enter");
    step(tmux, CONTINUE, "n");
    step(tmux, MENU, "Escape");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    EXPECT_EQ(fat_image::read_file(dir_ / "tgt1.img"), fat_image::read_file(dir_ / "src.img"));
}

// "Different!" after a compare that passed: nothing of that compare's
// status line, bar or "No difference" shows on the box's rows.
TEST_F(Boxes, DifferentAfterACompare) {
    fs::copy_file(dir_ / "src.img", dir_ / "same.img");
    ASSERT_TRUE(fat_image::build_file({1200, {}, {}, {}}, dir_ / "other.img"));
    e2e::TmuxSession tmux("./zeb --drive-a src.img --drive-a same.img --drive-a other.img", dir_.string());
    const std::vector<std::pair<std::string, std::string>> steps = {
        {MENU, "v"},
        {"FLOPPY DISK ONE DRIVE COMPARE", "Down Right Enter"},
        {READY, "Enter"},
        {DISK_CHANGE, "F12"},
        {"Host drives", "n"},
        {"same.img inserted", "Escape"},
        {DISK_CHANGE, "y"},
        {"他と比較？", ""},
        {DISK_CHANGE, "F12"},
        {"Host drives", "n"},
        {"other.img inserted", "Escape"},
        {DISK_CHANGE, "y"},
    };
    for (const auto& [text, keys] : steps) {
        step(tmux, text, keys);
        if (HasFatalFailure()) return;
        if (text == std::string("他と比較？")) {
            EXPECT_NE(tmux.screen().find("No difference"), std::string::npos) << tmux.screen();
            tmux.send_keys("y");
        }
    }
    ASSERT_TRUE(tmux.wait_for("FDの種類を確認")) << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_EQ(screen.find("No difference"), std::string::npos) << screen;
    // The box (10-30) on rows 8-10 of the dialog (9-64).
    expect_blank_beside(screen, 8, 10, 9, 64, {{10, 30}});
    tmux.send_keys("a");
    step(tmux, "FLOPPY DISK ONE DRIVE COMPARE", "Escape");
    step(tmux, MENU, "Escape");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
}

}  // namespace
