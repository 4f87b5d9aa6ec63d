// The help over the system's screen: the English of the Japanese texts on
// it and the keys of the screen in front, inside 80 x 25 (in pages when it
// needs more), and every cell, the cursor and its shape as before once it
// closes.
#include "platform/host/help_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/host/help_table.h"
#include "platform/video.h"

namespace {

constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_PAGE_DOWN = 0x5100;
constexpr uint16_t KEY_PAGE_UP = 0x4900;

void put(platform::Video& video, int x, int y, const std::string& utf8, uint8_t attr = 0x0F) {
    const std::string bytes = platform::utf8_to_cp932(utf8).value();
    for (size_t i = 0; i < bytes.size(); ++i) {
        video.cells()[((y * video.columns()) + x + static_cast<int>(i)) * 2] = static_cast<uint8_t>(bytes[i]);
        video.cells()[((y * video.columns()) + x + static_cast<int>(i)) * 2 + 1] = attr;
    }
}

std::string screen_text(const platform::Video& video) {
    std::string text;
    for (int y = 0; y < video.rows(); ++y) {
        std::string cells;
        for (int x = 0; x < video.columns(); ++x) cells.push_back(static_cast<char>(video.char_at(x, y)));
        text += platform::cp932_cells_to_utf8(cells) + "\n";
    }
    return text;
}

// Runs the help with these keys (Esc after them) and gives the screen as
// it stood at each key.
std::vector<std::string> run_help(platform::Video& video, std::vector<uint16_t> keys) {
    std::vector<std::string> seen;
    size_t next = 0;
    platform::host::run_help_overlay(video, [&]() -> uint16_t {
        seen.push_back(screen_text(video));
        if (seen.size() > 20) ADD_FAILURE() << "the help does not close";
        return next < keys.size() ? keys[next++] : KEY_ESC;
    });
    return seen;
}

TEST(HelpOverlay, ShowsTheMainMenuInEnglishAndGivesEveryCellBack) {
    platform::Video video(25, 80);
    put(video, 13, 0, "ZEB  Floppy Disk Utility", 0x0E);
    put(video, 10, 2, "処理を選んでください。 [ESC] で終了。");
    put(video, 10, 3, "C コピー   F ﾌｫｰﾏｯﾄ   V 検査比較 R FD→ﾌｧｲﾙ W ﾌｧｲﾙ→FD", 0x0C);
    put(video, 0, 24, "bottom", 0x1F);
    video.set_cursor(5, 7);
    video.set_cursor_lines(platform::CURSOR_LINES_HALF);
    const std::vector<uint8_t> before(video.cells(), video.cells() + video.cell_count() * 2);

    const std::vector<std::string> seen = run_help(video, {});
    ASSERT_EQ(seen.size(), 1u);
    for (const char* english : {"choose an operation; Esc ends the program", "copy a diskette with one drive",
                                "verify, or compare diskettes", "diskette to image file", "image file to diskettes",
                                "Keys (main menu)", "run that operation at once", "end the program",
                                "F12, Ctrl-]", "the drive panel"})
        EXPECT_NE(seen[0].find(english), std::string::npos) << english << "\n" << seen[0];
    EXPECT_EQ(seen[0].find("bottom"), std::string::npos) << "the help covers the screen\n" << seen[0];

    EXPECT_EQ(std::vector<uint8_t>(video.cells(), video.cells() + video.cell_count() * 2), before);
    EXPECT_EQ(video.cursor_x(), 5);
    EXPECT_EQ(video.cursor_y(), 7);
    EXPECT_EQ(video.cursor_lines(), platform::CURSOR_LINES_HALF);
}

// A screen full of texts: the help pages through them inside 80 x 25, and
// each English shows whole on one page. F1 closes it as Esc does.
TEST(HelpOverlay, MoreThanFitsGoesOnPages) {
    platform::Video video(25, 80);
    std::vector<std::string> english;
    int y = 0;
    for (const auto& entry : platform::host::help_table()) {
        if (entry.screen != platform::host::HelpScreen::MESSAGE || !entry.text || y >= 25) continue;
        std::string text(entry.text);
        if (text.find('\n') != std::string::npos) continue;
        put(video, 0, y++, text);
        english.push_back(entry.english);
    }
    ASSERT_GT(english.size(), 20u);
    const std::vector<std::string> seen = run_help(video, {KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_PAGE_UP, KEY_F1});
    ASSERT_EQ(seen.size(), 4u) << "F1 closes the help";
    EXPECT_NE(seen[0].find("page 1 of 2"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("page 2 of 2"), std::string::npos) << seen[1];
    EXPECT_EQ(seen[2], seen[1]) << "no page after the last";
    EXPECT_EQ(seen[3], seen[0]);
    for (const std::string& text : english)
        EXPECT_TRUE(seen[0].find(text) != std::string::npos || seen[1].find(text) != std::string::npos) << text;
}

}  // namespace
