// The test machine's own promises that the toolkit's tests rely on.
#include "platform/testing/test_machine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ui/ui_fixture.h"
#include "ui/restart_point.h"
#include "ui/widgets.h"

namespace ui_test {
namespace {

TEST(TestMachine, DriveCIsATemporaryHostDirectory) {
    std::filesystem::path dir;
    {
        platform::testing::TestMachine tm;
        dir = tm.drive_c();
        ASSERT_TRUE(std::filesystem::is_directory(dir));
        auto created = tm.dos.create("C:\\NOTE.TXT", 0);
        ASSERT_TRUE(created.ok()) << created.error;
        const uint8_t text[] = {'h', 'i'};
        EXPECT_TRUE(tm.dos.write(created.value, text, sizeof text).ok());
        EXPECT_TRUE(tm.dos.close(created.value).ok());
        EXPECT_EQ(std::filesystem::file_size(dir / "NOTE.TXT"), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(TestMachine, RowTextShowsTheScreenAsUtf8) {
    platform::testing::TestMachine tm;
    ui::Ui ui(tm.machine);
    ui.screen.clear_screen();
    ui.screen.put_text(0, 3, 15, "\x01\x06\x02 \x8A\xBF\xB1");  // ┌─┐ 漢ｱ
    EXPECT_EQ(tm.row_text(3).substr(0, 16), "┌─┐ 漢ｱ");
    EXPECT_NE(tm.dump().find(" 3|┌─┐ 漢ｱ\n"), std::string::npos);
}

// Abort from a critical error raised while a box waits for a key unwinds to
// the restart point; the box's save area is given back on the way out.
TEST(TestMachine, CriticalErrorFromTheKeyScriptUnwindsToTheRestartPoint) {
    platform::testing::TestMachine tm;
    ui::Ui ui(tm.machine);
    const size_t free_before = tm.memory.near_heap.free_bytes();
    tm.vectors.critical_error = [](uint8_t, uint16_t, uint16_t, uint16_t) -> int { throw ui::CriticalAbort{}; };
    tm.keyboard.push_action([&] { (void)tm.dos.raise_critical_error(platform::CRITICAL_NOT_READY, 0); });
    tm.keyboard.push_key(keys::ENTER);

    std::vector<int> passes;
    size_t free_in_second_pass = 0;
    const int result = ui::with_restart_point([&](int resumed) {
        passes.push_back(resumed);
        if (resumed == -1) free_in_second_pass = tm.memory.near_heap.free_bytes();
        ui::MessageBox box;
        box.title = "T";
        box.count = 1;
        box.item_width = 4;
        box.items[0] = "O OK";
        return ui::message_box(ui, 8, 5, box);
    });
    EXPECT_EQ(passes, (std::vector<int>{0, -1}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(free_in_second_pass, free_before);
}

}  // namespace
}  // namespace ui_test
