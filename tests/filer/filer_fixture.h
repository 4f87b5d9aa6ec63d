#pragma once
// The mini filer on a fresh test machine, with host files in its C:.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "filer/mini_filer.h"
#include "platform/testing/test_machine.h"
#include "ui/ui.h"

namespace filer_test {

namespace keys = platform::testing::keys;

inline constexpr int X = 10;
inline constexpr int Y = 2;
inline constexpr int LEN = 25 - Y - 5;  // list window lines
inline constexpr size_t RESULT_SIZE = 60;

class FilerTest : public ::testing::Test {
protected:
    FilerTest() {
        for (auto& b : buffers) b.fill('Z');
        for (auto& b : buffers) results.emplace_back(b.data(), b.size());
    }

    std::filesystem::path c() const { return tm.drive_c(); }

    void file(const std::filesystem::path& relative, size_t size = 0) {
        std::filesystem::create_directories((c() / relative).parent_path());
        std::ofstream out(c() / relative, std::ios::binary);
        out << std::string(size, 'x');
    }
    void file_bytes(const std::filesystem::path& relative, const std::vector<uint8_t>& bytes) {
        std::ofstream out(c() / relative, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void dir(const std::filesystem::path& relative) { std::filesystem::create_directories(c() / relative); }

    int run(std::string_view start = "C:\\", int sort = 0, std::string_view mask = "*.*", int limit = 0) {
        return filer::mini_filer(context, X, Y, start, sort, mask, limit, results);
    }

    // Keys, with a look at the screen before the next one.
    void key(uint16_t word) { tm.keyboard.push_key(word); }
    void keys_of(std::initializer_list<uint16_t> words) { tm.keyboard.push_keys(words); }
    void then(std::function<void()> look) { tm.keyboard.push_action(std::move(look)); }

    // The list line on window row r (39 cells, the bar's width).
    std::string line(int r) const { return tm.text_at(X + 2, Y + 4 + r, 37); }
    // The 8.3 name shown on window row r ("NAME.EXT").
    std::string name_at(int r) const {
        auto trimmed = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        return trimmed(tm.bytes_at(X + 3, Y + 4 + r, 8)) + trimmed(tm.bytes_at(X + 11, Y + 4 + r, 4));
    }
    // Window row of the bar (-1 when none shows).
    int bar_row() const {
        for (int r = 0; r < LEN; ++r) {
            if (tm.attr_at(X + 2, Y + 4 + r) & 0xF0) return r;
        }
        return -1;
    }
    std::string path_line() const {
        std::string s = tm.text_at(X + 2, Y + 1, 40);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string result(int k) const { return std::string(buffers[k].data()); }

    // Rows of letters under the filer, so that a cell it leaves behind, or
    // writes outside its boxes, shows.
    void paint_background() {
        for (int y = 0; y < 25; ++y) {
            std::string row(80, static_cast<char>('a' + y));
            ui.screen.put_text(0, y, 0x07, row.c_str());
        }
    }
    // The shown cells (character, attribute) outside the rectangle.
    std::vector<uint8_t> cells_outside(int x1, int y1, int x2, int y2) const {
        std::vector<uint8_t> out;
        for (int y = 0; y < 25; ++y) {
            for (int x = 0; x < 80; ++x) {
                if (x >= x1 && x <= x2 && y >= y1 && y <= y2) continue;
                out.push_back(tm.char_at(x, y));
                out.push_back(tm.attr_at(x, y));
            }
        }
        return out;
    }
    std::string current_path() {
        return std::string(1, static_cast<char>('A' + tm.dos.current_drive())) + ":\\" +
               tm.dos.current_directory(0).value;
    }

    platform::testing::TestMachine tm;
    ui::Ui ui{tm.machine};
    filer::SortMemory memory;
    filer::FilerContext context{ui, memory};
    std::array<std::array<char, RESULT_SIZE>, 32> buffers{};
    std::vector<std::span<char>> results;
};

}  // namespace filer_test
