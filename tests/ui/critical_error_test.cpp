// The critical-error box both programs install on the DOS vector.
#include "ui/critical_error.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/test_machine.h"
#include "ui/restart_point.h"

namespace {

using platform::testing::TestMachine;
namespace keys = platform::testing::keys;

TEST(CriticalErrorHandler, BoxTextsAndAnswers) {
    struct Case {
        uint8_t code;
        // Bit 15 marks a device instead of a drive; otherwise the low byte counts drives from A:,
        // so 0x0001 gives "Drive B:" and 0x8000 gives "Device".
        uint16_t ax;
        uint16_t key;
        int answer;  // -1: abort
        const char* title;
        const char* text;
    } cases[] = {
        {0, 0x0001, keys::ENTER, 1, "Fatal error Drive B:", "Write protected"},
        {4, 0x0000, keys::ESC, 1, "Fatal error Drive A:", "CRC error"},
        {8, 0x0000, keys::ch('i'), 0, "Fatal error Drive A:", "Sector not found"},
        {20, 0x0000, keys::ch('R'), 1, "Fatal error Drive A:", "Disk I/O error"},
        {12, 0x8000, keys::ch('a'), -1, "Fatal error Device", "Disk I/O error"},
    };
    for (const auto& c : cases) {
        TestMachine m;
        ui::Ui ui(m.machine);
        ui.screen.screen_init();
        // Text under the box makes a missing restore visible, which a blank screen could hide.
        ui.screen.put_text(0, 6, 0x07, "under the box under the box under the box under the box");
        std::string before = m.dump();
        // Queued ahead of the key, so the checks run while the box is still open and waiting for
        // an answer.
        m.keyboard.push_action([&] {
            EXPECT_EQ(m.text_at(20, 6, static_cast<int>(std::string(c.title).size())), c.title) << m.dump();
            EXPECT_EQ(m.text_at(20, 7, static_cast<int>(std::string(c.text).size())), c.text) << m.dump();
            EXPECT_EQ(m.attr_at(18, 5), 0x0C);
        });
        m.keyboard.push_key(c.key);
        int answer = -1;
        try {
            answer = ui::critical_error_handler(ui, c.code, c.ax, 0, 0);
        } catch (const ui::CriticalAbort&) {
            // Abort arrives as an exception, not as a return value.
            answer = -1;
        }
        EXPECT_EQ(answer, c.answer) << c.text;
        // The screen must also be restored when the handler leaves by the exception.
        EXPECT_EQ(m.dump(), before) << c.text;
        EXPECT_TRUE(m.speaker.tones.empty());
    }
}

}  // namespace
