// Every screen the operation tests show is read for Japanese text the
// host's help has no English for: each run of cells the system shows on a
// test machine, in every test of this binary, fails the test that showed it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp932.h"
#include "platform/host/help_table.h"
#include "platform/testing/test_machine.h"
#include "tests/ops/ops_rig.h"
#include "ui/dialogs.h"

namespace {

using platform::testing::ShownScreen;

// Japanese that tests make up and show through the system (a notice too
// wide for its box); it is no text of the system's.
constexpr const char* MADE_BY_TESTS[] = {
    "イメージが途中で終わっていますので残りのトラックは書かれていません",
};

bool made_by_a_test(const std::string& run) {
    for (const char* text : MADE_BY_TESTS)
        if (platform::utf8_to_cp932(text).value().find(run) != std::string::npos) return true;
    return false;
}

class HelpCoverage : public ::testing::Environment {
public:
    void SetUp() override {
        platform::testing::watch_screens(
            [this](const ShownScreen& screen, int first, int count) { look(screen, first, count); });
    }
    void TearDown() override { platform::testing::watch_screens({}); }

    // The runs seen so far (CP932), known or not.
    const std::set<std::string>& seen() const { return seen_; }

private:
    void look(const ShownScreen& screen, int first, int count) {
        const int columns = screen.columns();
        for (int y = first / columns; y <= (first + count - 1) / columns; ++y) {
            std::string row;
            for (int x = 0; x < columns; ++x) row.push_back(static_cast<char>(screen.char_at(x, y)));
            for (const std::string& run : platform::host::japanese_runs(row)) {
                if (!seen_.insert(run).second) continue;
                if (!platform::host::help_knows_run(run) && !made_by_a_test(run))
                    ADD_FAILURE() << "the help has no English for \"" << platform::cp932_to_utf8(run)
                                  << "\", shown on row " << y << ":\n"
                                  << platform::cp932_cells_to_utf8(row);
            }
        }
    }

    std::set<std::string> seen_;
};

HelpCoverage* const coverage = static_cast<HelpCoverage*>(::testing::AddGlobalTestEnvironment(new HelpCoverage));

// The watch sees what the system shows, spaced-out words read whole: a
// question box of the system's own is read as the help reads it.
TEST(HelpCoverage, SeesTheRunsTheSystemShows) {
    rig::OpsRig r;
    r.keys.key_when("準備はＯＫ？", platform::testing::keys::ESC);
    (void)ui::ask_ready(r.ctx.ui, 2, 5);
    for (const char* run : {"準備はＯＫ？", "はい", "いいえ"})
        EXPECT_TRUE(coverage->seen().count(platform::utf8_to_cp932(run).value())) << run;
}

}  // namespace
