// The progress line: on a terminal only, once the work has taken more than
// a second, and gone before anything else is written.
#include <gtest/gtest.h>

#include <sstream>

#include "zebimg/progress.h"

namespace {

using namespace std::chrono_literals;

TEST(Progress, ShownOnATerminalOnceASecondHasPassed) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "no terminal");
        std::ostringstream err;
        auto now = std::chrono::steady_clock::time_point{};
        {
            zebimg::Progress progress(err, terminal, 3, [&] { return now; });
            progress.at(0, "a.zeb");
            now += 999ms;
            progress.at(1, "b.zeb");
            EXPECT_EQ(err.str(), "") << "not within the first second";
            now += 2ms;
            progress.at(2, "c.zeb");
            EXPECT_EQ(err.str(), terminal ? "\r\x1b[K[3/3] c.zeb" : "");
        }
        EXPECT_EQ(err.str(), terminal ? "\r\x1b[K[3/3] c.zeb\r\x1b[K" : "") << "cleared at the end";
    }
}

}  // namespace
