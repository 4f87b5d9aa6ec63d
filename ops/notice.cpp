/*
 * Shows a framed message over an operation dialog and waits for the user to confirm it. Both entry
 * points end in draw, which copies the screen under the notice, clears the rows it takes, paints
 * box and lines, waits in pause_confirm and puts the screen back. One entry point takes a finished
 * layout; the other takes only text and a wished position, wraps the text by bytes and fits the
 * box into the dialog. No state outlives a call.
 */
#include "ops/notice.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ops/dialog_parts.h"
#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace ops {

namespace {

constexpr uint8_t ATTR_NOTICE_BOX = 0x0C;
// The " 確認 " box of pause_confirm: 8 columns, 3 rows.
constexpr int CONFIRM_WIDTH = 8;
constexpr int CONFIRM_ROWS = 3;
// Columns of a fitted box beside its text: border and blank on the left;
// blank, the confirmation box, blank and border on the right.
constexpr int BOX_EXTRA = 2 + 1 + CONFIRM_WIDTH + 2;

// The dialog's inside, as far as it lies on the screen.
Frame inside(const ui::Ui& ui, const Frame& dialog) {
    return {std::max(dialog.x1 + 1, 0), std::max(dialog.y1 + 1, 0), std::min(dialog.x2 - 1, ui.screen.columns() - 1),
            std::min(dialog.y2 - 1, ui.screen.rows() - 1)};
}

// Pieces of at most width bytes, never half a double-byte character; a
// piece ends at its last blank when it has one.
void wrap_into(std::vector<std::string>& out, std::string_view text, size_t width) {
    // With width 10, "disk is full now" has its last blank within the first ten bytes at 7, giving
    // "disk is" and "full now"; the blank itself is dropped. Text that fits, even empty text,
    // gives one piece.
    while (text.size() > width) {
        size_t cut = 0;
        size_t blank = std::string_view::npos;
        while (cut < text.size()) {
            // Double-byte characters are stepped over whole, so cut never falls inside a pair.
            const size_t n = ui::is_key_lead_byte(static_cast<uint8_t>(text[cut])) && cut + 1 < text.size() ? 2 : 1;
            if (cut + n > width) break;
            if (text[cut] == ' ') blank = cut;
            cut += n;
        }
        // A first character wider than width must still be taken, or the loop would never end.
        if (cut == 0) cut = std::min<size_t>(2, text.size());
        if (blank != std::string_view::npos && blank > 0) {
            out.emplace_back(text.substr(0, blank));
            text.remove_prefix(blank + 1);
        } else {
            out.emplace_back(text.substr(0, cut));
            text.remove_prefix(cut);
        }
    }
    out.emplace_back(text);
}

void draw(ui::Ui& ui, const Frame& dialog, const NoticePlace& place, const std::vector<std::string>& lines) {
    ui::Screen& screen = ui.screen;
    const Frame room = inside(ui, dialog);
    const int top = std::min(place.y1, place.confirm_y);
    const int bottom = std::max(place.y2, place.confirm_y + CONFIRM_ROWS - 1);
    // The copy spans the dialog's inner width as well as both boxes, because the clearing below
    // reaches past the notice on either side.
    const int left = std::min({room.x1, place.x1, place.confirm_x});
    const int right = std::max({room.x2, place.x2, place.confirm_x + CONFIRM_WIDTH - 1});
    std::optional<platform::Block> saved = ui::rect_buffer(ui, left, top, right, bottom);
    if (saved) screen.save_rect(left, top, right, bottom, std::span<uint8_t>(saved->data(), saved->size()));

    clear_area(ui, room.x1, std::max(top, room.y1), room.x2, std::min(bottom, room.y2));
    screen.draw_box(place.x1, place.y1, place.x2, place.y2, ATTR_NOTICE_BOX);
    int row = place.y1 + 1;
    for (const std::string& line : lines) screen.put_text(place.text_x, row++, ATTR_NOTICE_BOX, line.c_str());
    ui::pause_confirm(ui, place.confirm_x, place.confirm_y);

    if (saved) {
        screen.restore_rect(left, top, right, bottom, std::span<const uint8_t>(saved->data(), saved->size()));
    } else {
        clear_area(ui, left, top, right, bottom);
    }
}

}  // namespace

void show_notice_at(ui::Ui& ui, const Frame& dialog, const NoticePlace& place,
                    std::initializer_list<std::string_view> lines) {
    draw(ui, dialog, place, std::vector<std::string>(lines.begin(), lines.end()));
}

void show_notice(ui::Ui& ui, const Frame& dialog, int x, int y, std::initializer_list<std::string_view> lines) {
    const Frame room = inside(ui, dialog);
    const int room_width = room.x2 - room.x1 + 1;
    const int room_rows = room.y2 - room.y1 + 1;
    std::vector<std::string> shown;
    const size_t text_width = static_cast<size_t>(std::max(room_width - BOX_EXTRA, 2));
    for (std::string_view line : lines) wrap_into(shown, line, text_width);
    // Lines past the dialog's last row would be lost anyway.
    shown.resize(std::clamp<size_t>(shown.size(), 1, static_cast<size_t>(std::max(room_rows - 2, 1))));

    int width = 0;
    for (const std::string& line : shown) width = std::max(width, static_cast<int>(line.size()));
    // Distance between the borders, not a column count: 10 bytes of text give 22, so with x1 = 0
    // the text is in columns 2-11, the confirmation box in 13-20 and the right border in 22.
    const int box_width = width + BOX_EXTRA - 1;
    // The confirmation box needs three inner rows even beside a single line.
    const int box_height = std::max(static_cast<int>(shown.size()), CONFIRM_ROWS) + 1;
    // The outer max wins, so a box too large for the dialog keeps its upper left corner inside.
    const int x1 = std::max(std::min(x, room.x2 - box_width), room.x1);
    const int y1 = std::max(std::min(y, room.y2 - box_height), room.y1);
    const int x2 = x1 + box_width;
    const int y2 = y1 + box_height;
    draw(ui, dialog, {x1, y1, x2, y2, x1 + 2, x2 - 1 - CONFIRM_WIDTH, y2 - CONFIRM_ROWS}, shown);
}

}  // namespace ops
