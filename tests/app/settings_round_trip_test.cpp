// What the configuration utility writes is what the main program starts
// with: its dialogs' first choices and the filer's sort order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "config/config_program.h"
#include "config/settings.h"
#include "platform/testing/test_machine.h"
#include "ui/screen.h"

namespace {

namespace keys = platform::testing::keys;

// The files as the filer lists them, top to bottom.
std::vector<std::string> listed(const platform::testing::TestMachine& m) {
    const std::vector<std::string> names = {"A       .ZZZ", "B       .MMM", "C       .AAA", "ZEB     .INI"};
    std::vector<std::string> order;
    for (int y = 0; y < 25; ++y)
        for (const std::string& name : names)
            if (m.row_text(y).find(name) != std::string::npos) order.push_back(name.substr(0, 1));
    return order;
}

TEST(SettingsRoundTrip, ZebStartsOnTheChoicesZebcfgWrote) {
    struct Case {
        const char* name;
        uint16_t sort_key;
        size_t file_size;
        std::vector<std::string> order;
    };
    // Sizes: A 10, B 5000, C 300, ZEB.INI 88 or 89.
    const Case cases[] = {
        {"Size, Descend", keys::ch('s'), 88, {"B", "C", "Z", "A"}},
        {"Ext, Descend: sort code 10 in text mode", keys::ch('e'), 89, {"A", "B", "Z", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestMachine m;
        const config::SettingsBytes defaults = config::to_bytes(config::SettingsRecord{});
        std::ofstream(m.drive_c() / "ZEB.INI", std::ios::binary)
            .write(reinterpret_cast<const char*>(defaults.data()), defaults.size());
        for (auto [name, size] : {std::pair{"A.ZZZ", 10}, {"B.MMM", 5000}, {"C.AAA", 300}})
            std::ofstream(m.drive_c() / name, std::ios::binary) << std::string(size, 'x');

        // zebcfg: copy Verify "N No ", the filer's sort and Descend, written.
        m.machine.arguments = {"C:\\ZEBCFG.EXE"};
        m.keyboard.push_keys({keys::ch('c'), keys::DOWN, keys::RIGHT, keys::ENTER, keys::ch('y')});
        m.keyboard.push_keys({keys::ch('o'), keys::DOWN, c.sort_key, keys::ch('d'), keys::ENTER, keys::ch('y')});
        m.keyboard.push_keys({keys::ESC, keys::ch('y')});
        ASSERT_EQ(config::run_config(m.machine), config::CONFIG_EXIT_OK);
        EXPECT_EQ(std::filesystem::file_size(m.drive_c() / "ZEB.INI"), c.file_size);

        // zeb: the copy dialog, then the filer of "W ﾌｧｲﾙ→FD" (Enter on its empty path).
        m.machine.arguments = {"C:\\ZEB.EXE"};
        m.keyboard.push_key(keys::ch('c'));
        m.keyboard.push_action([&] {
            EXPECT_EQ(m.text_at(24, 3, 4), "N No") << m.dump();
            EXPECT_EQ(m.attr_at(24, 3), ui::ATTR_HOTKEY_HIGHLIGHT) << m.dump();
        });
        m.keyboard.push_keys({keys::ESC, keys::ch('w'), keys::ENTER});
        m.keyboard.push_action([&] { EXPECT_EQ(listed(m), c.order) << m.dump(); });
        m.keyboard.push_keys({keys::ESC, keys::ESC, keys::ESC});
        EXPECT_EQ(app::run_program(m.machine), app::EXIT_OK);
        EXPECT_TRUE(m.keyboard.empty()) << m.dump();
        EXPECT_EQ(m.dump().find("が見つかりません"), std::string::npos);
    }
}

}  // namespace
