#pragma once
// A fresh toolkit on a fresh test machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_machine.h"
#include "ui/ui.h"

namespace ui_test {

namespace keys = platform::testing::keys;

class UiTest : public ::testing::Test {
protected:
    platform::testing::TestMachine tm;
    ui::Ui ui{tm.machine};

    // The whole screen as shown, characters and attributes.
    std::string snapshot() const {
        const std::vector<uint8_t>& cells = tm.shown.cells();
        return std::string(cells.begin(), cells.end());
    }
};

}  // namespace ui_test
