#pragma once
// Looks at boxes on the screen as the terminal shows it: their frames, the
// cleared cells around them, and where a box of unknown place lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/cp932.h"
#include "platform/testing/test_machine.h"

namespace boxes {

using platform::testing::TestMachine;

struct Rect {
    int x1;
    int y1;
    int x2;
    int y2;
    bool holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
    bool inside(const Rect& outer) const { return x1 > outer.x1 && x2 < outer.x2 && y1 > outer.y1 && y2 < outer.y2; }
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

// The CP932 bytes of UTF-8 text.
inline std::string cp932(std::string_view utf8) { return platform::utf8_to_cp932(utf8).value_or("?"); }

// Every cell of `area` outside the boxes is a blank on black: nothing of
// the screen before shows there, text or bar.
inline void expect_cleared(const TestMachine& tm, const Rect& area, std::initializer_list<Rect> boxes) {
    std::ostringstream left;
    for (int y = area.y1; y <= area.y2; ++y) {
        for (int x = area.x1; x <= area.x2; ++x) {
            bool boxed = false;
            for (const Rect& box : boxes) boxed = boxed || box.holds(x, y);
            if (boxed) continue;
            if (tm.char_at(x, y) != ' ' || (tm.attr_at(x, y) & 0x70) != 0)
                left << " (" << x << "," << y << ")=" << std::hex << int(tm.char_at(x, y)) << "/"
                     << int(tm.attr_at(x, y)) << std::dec;
        }
    }
    EXPECT_EQ(left.str(), "") << "cells left over around the box\n" << tm.dump();
}

// A frame drawn by draw_box in the attribute.
inline void expect_frame(const TestMachine& tm, const Rect& r, uint8_t attr) {
    const struct {
        int x, y;
        uint8_t c;
    } corners[] = {{r.x1, r.y1, 0x01}, {r.x2, r.y1, 0x02}, {r.x1, r.y2, 0x03}, {r.x2, r.y2, 0x04}};
    for (const auto& k : corners) {
        EXPECT_EQ(tm.char_at(k.x, k.y), k.c) << "corner (" << k.x << "," << k.y << ") of " << r << "\n" << tm.dump();
        EXPECT_EQ(tm.attr_at(k.x, k.y), attr) << "corner (" << k.x << "," << k.y << ") of " << r;
    }
}

// The " 確認 " box of pause_confirm with its corner at (x, y).
inline Rect expect_confirm(const TestMachine& tm, int x, int y) {
    const Rect r{x, y, x + 7, y + 2};
    expect_frame(tm, r, 0x0A);
    EXPECT_EQ(tm.text_at(x + 1, y + 1, 6), " 確認 ") << tm.dump();
    EXPECT_EQ(tm.attr_at(x + 1, y + 1), 0xFC);
    return r;
}

// The corner of the " 確認 " text inside `within`, if it shows there.
inline std::optional<Rect> confirm_in(const TestMachine& tm, const Rect& within) {
    const std::string text = cp932(" 確認 ");
    for (int y = within.y1; y <= within.y2; ++y) {
        const size_t at = tm.bytes_at(within.x1, y, within.x2 - within.x1 + 1).find(text);
        if (at != std::string::npos) {
            const int x = within.x1 + static_cast<int>(at);
            return Rect{x - 1, y - 1, x + 6, y + 1};
        }
    }
    return std::nullopt;
}

// The frame of attribute 0Ch around the first place the text shows in one.
inline std::optional<Rect> notice_around(const TestMachine& tm, std::string_view utf8) {
    const std::string text = cp932(utf8);
    const int columns = tm.video.columns();
    const int rows = tm.video.rows();
    auto frame_cell = [&](int x, int y, uint8_t c) { return tm.char_at(x, y) == c && tm.attr_at(x, y) == 0x0C; };
    for (int y = 0; y < rows; ++y) {
        const std::string row = tm.bytes_at(0, y, columns);
        for (size_t at = row.find(text); at != std::string::npos; at = row.find(text, at + 1)) {
            int left = static_cast<int>(at) - 1;
            while (left >= 0 && !frame_cell(left, y, 0x05)) --left;
            if (left < 0) continue;
            int top = y;
            while (top > 0 && frame_cell(left, top, 0x05)) --top;
            int bottom = y;
            while (bottom + 1 < rows && frame_cell(left, bottom, 0x05)) ++bottom;
            int right = left + 1;
            while (right + 1 < columns && !frame_cell(right, top, 0x02)) ++right;
            if (frame_cell(left, top, 0x01) && frame_cell(left, bottom, 0x03) && frame_cell(right, top, 0x02))
                return Rect{left, top, right, bottom};
        }
    }
    return std::nullopt;
}

// A notice of our own over the dialog: inside the dialog and the screen,
// every line shown whole inside it, the " 確認 " box inside it, and the rows
// it takes cleared across the dialog. The notice's box.
inline std::optional<Rect> expect_fitted_notice(const TestMachine& tm, const Rect& dialog,
                                                std::initializer_list<std::string_view> lines) {
    const std::optional<Rect> box = notice_around(tm, *lines.begin());
    if (!box) {
        ADD_FAILURE() << "no notice around " << *lines.begin() << "\n" << tm.dump();
        return std::nullopt;
    }
    const Rect screen{-1, -1, tm.video.columns(), tm.video.rows()};
    EXPECT_TRUE(box->inside(dialog)) << *box << " in the dialog " << dialog << "\n" << tm.dump();
    EXPECT_TRUE(box->inside(screen)) << *box << "\n" << tm.dump();
    expect_frame(tm, *box, 0x0C);
    const Rect text_area{box->x1 + 1, box->y1 + 1, box->x2 - 1, box->y2 - 1};
    for (std::string_view line : lines) {
        bool shown = false;
        for (int y = text_area.y1; y <= text_area.y2; ++y)
            shown = shown || tm.bytes_at(text_area.x1, y, text_area.x2 - text_area.x1 + 1).find(cp932(line)) !=
                                 std::string::npos;
        EXPECT_TRUE(shown) << line << " whole inside " << *box << "\n" << tm.dump();
    }
    const std::optional<Rect> confirm = confirm_in(tm, text_area);
    if (!confirm) {
        ADD_FAILURE() << "no 確認 inside " << *box << "\n" << tm.dump();
    } else {
        EXPECT_TRUE(confirm->inside(*box)) << "確認 " << *confirm << " in " << *box << "\n" << tm.dump();
        expect_confirm(tm, confirm->x1, confirm->y1);
    }
    expect_cleared(tm, {dialog.x1 + 1, box->y1, dialog.x2 - 1, box->y2}, {*box});
    return box;
}

}  // namespace boxes
