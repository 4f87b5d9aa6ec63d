#pragma once
// A fresh toolkit on a fresh test machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/test_machine.h"
#include "ui/ui.h"

namespace ui_test {

namespace keys = platform::testing::keys;

class UiTest : public ::testing::Test {
protected:
    platform::testing::TestMachine tm;
    ui::Ui ui{tm.machine};

    // The whole shadow buffer, characters and attributes.
    std::string snapshot() const {
        const uint8_t* cells = tm.video.cells();
        return std::string(reinterpret_cast<const char*>(cells), tm.video.cell_count() * 2);
    }
};

// Records which cells the toolkit asked to show.
class ShownCells : public platform::VideoSink {
public:
    void cells_shown(int first, int count) override {
        total += count;
        runs.push_back({first, count});
    }
    void cursor_changed() override {}
    struct Run {
        int first;
        int count;
    };
    std::vector<Run> runs;
    int total = 0;
};

}  // namespace ui_test
