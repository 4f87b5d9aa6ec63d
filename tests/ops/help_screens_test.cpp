// The host's help over the operations' own screens: a dialog, its
// question and an I/O ERROR box read in English, with their keys, and the
// screen the system showed comes back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/compare.h"
#include "platform/cp932.h"
#include "platform/host/help_overlay.h"
#include "tests/ops/ops_rig.h"

namespace {

namespace keys = platform::testing::keys;

std::string video_text(const platform::Video& video) {
    std::string text;
    for (int y = 0; y < video.rows(); ++y) {
        std::string cells;
        for (int x = 0; x < video.columns(); ++x) cells.push_back(static_cast<char>(video.char_at(x, y)));
        text += platform::cp932_cells_to_utf8(cells) + "\n";
    }
    return text;
}

struct HelpRig : rig::OpsRig {
    // The help over the screen as it stands: what it shows; afterwards the
    // shown screen, cursor and shape are as before.
    std::string help() {
        const std::vector<uint8_t> before = tm.shown.cells();
        const int x = tm.shown.cursor_x();
        const int y = tm.shown.cursor_y();
        const uint16_t lines = tm.shown.cursor_lines();
        std::string shown;
        platform::host::run_help_overlay(tm.video, [&]() -> uint16_t {
            shown = video_text(tm.video);
            return keys::ESC;
        });
        EXPECT_EQ(tm.shown.cells(), before) << "the screen after the help:\n" << tm.dump();
        EXPECT_EQ(tm.shown.cursor_x(), x);
        EXPECT_EQ(tm.shown.cursor_y(), y);
        EXPECT_EQ(tm.shown.cursor_lines(), lines);
        return shown;
    }
};

void expect_shows(const std::string& help, const std::vector<const char*>& texts) {
    for (const char* text : texts) EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
}

// Verify of an empty drive: the dialog, "OK?" and the I/O ERROR box that
// the drive not being ready brings.
TEST(HelpScreens, TheDialogItsQuestionAndAnIoErrorBoxInEnglish) {
    HelpRig r;
    r.ctx.settings.compare_mode = 0;
    r.keys.key_when("FLOPPY DISK ONE DRIVE COMPARE", keys::ENTER, [&] {
        expect_shows(r.help(), {"Keys (dialogs)", "the previous or the next field", "V 検査", "verify: read the",
                                "C 比較", "compare with other diskettes", "F12, Ctrl-]"});
    });
    r.keys.key_when("準備はＯＫ？", keys::ENTER, [&] {
        expect_shows(r.help(), {"Keys (questions)", "answer with that choice", "準備はＯＫ？", "ready?",
                                "Y はい", "yes", "N いいえ", "no"});
    });
    r.keys.key_when("I/O ERROR", 'A', [&] {
        const std::string help = r.help();
        expect_shows(help, {"Keys (questions)", "R 再試行", "retry", "A 中止", "abort", "I 無視", "ignore"});
        EXPECT_EQ(help.find("Keys (dialogs)"), std::string::npos) << "the box is in front\n" << help;
    });
    r.keys.key_when("FLOPPY DISK ONE DRIVE COMPARE", keys::ESC);
    (void)ops::one_drive_compare(r.ctx, 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
}

}  // namespace
