/*
 * Gives the configuration tests a simulated machine and a ready context, so that a dialog can be
 * called directly or the whole utility run from the machine. Tests write ZEB.INI, queue keys and
 * screen checks in the order they should happen, start the code, and then read back the file or
 * the settings.
 */
#pragma once
// The configuration utility on a fresh test machine: its ZEB.INI in C:,
// scripted keys with looks at the screen between them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "config/config_parts.h"
#include "config/settings.h"
#include "platform/testing/test_machine.h"

namespace config_test {

namespace keys = platform::testing::keys;

inline constexpr int X = 2;  // the dialogs' left column
inline constexpr int Y = 1;  // their top row

class ConfigTest : public ::testing::Test {
protected:
    // Prepares the screen and the drive list for tests that call a dialog directly with ctx.
    ConfigTest() {
        m.machine.arguments = {"C:\\ZEBCFG.EXE"};
        ctx.ui.screen.screen_init();
        ui::read_drive_types(m.machine, ctx.drives);
        ui::setup_drive_row(ctx.drive_row, ctx.drives);
    }

    std::filesystem::path ini_path() const { return m.drive_c() / "ZEB.INI"; }
    void write_ini(const std::string& bytes) {
        std::ofstream out(ini_path(), std::ios::binary);
        out << bytes;
    }
    // Text mode puts 0x0D before each 0x0A byte, so a record holding the value 10 makes a longer
    // file. ini_record() reverses this.
    void write_ini(const config::SettingsRecord& r) { write_ini(config::to_text_mode(config::to_bytes(r))); }
    std::string ini() const {
        std::ifstream in(ini_path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    config::SettingsRecord ini_record() const {
        const std::string file = ini();
        uint8_t bytes[config::SETTINGS_SIZE] = {};
        const size_t n = config::from_text_mode(file, bytes, sizeof bytes);
        return config::from_bytes(bytes, n);
    }

    void key(uint16_t word) { m.keyboard.push_key(word); }
    void keys_of(std::initializer_list<uint16_t> words) { m.keyboard.push_keys(words); }
    void type(const std::string& cp932) { m.keyboard.push_bytes(cp932); }
    void then(std::function<void()> look) { m.keyboard.push_action(std::move(look)); }
    bool shows(const std::string& utf8) const { return m.dump().find(utf8) != std::string::npos; }

    // Option rows: the label at X + 2, the choices from X + 2 + label_width.
    int choice_column(int label_width, int item_width, int i) const {
        // A choice takes its width plus one column of gap: label width 12, item width 7, choice 1
        // gives 2 + 2 + 12 + 8 = 24.
        return X + 2 + label_width + i * (item_width + 1);
    }
    bool highlighted(int x, int y) const { return m.attr_at(x, y) == ui::ATTR_HOTKEY_HIGHLIGHT; }
    bool has_keyboard(int y) const { return m.attr_at(X + 2, y) == ui::ATTR_EDIT_LABEL; }
    // One beep is two tones.
    size_t beeps() const { return m.speaker.tones.size() / 2; }

    platform::testing::TestMachine m;
    // Has to stay below m, since members are built in order of declaration and this one refers to
    // m.machine.
    config::ConfigContext ctx{m.machine};
};

}  // namespace config_test
