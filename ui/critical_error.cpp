/*
 * Shows a failed DOS operation in a box and turns the chosen action into the handler's result. The
 * screen under the box is saved first and put back before the result is acted on, so the exception
 * for Abort leaves a restored screen too.
 */
#include "ui/critical_error.h"

#include <array>

#include "ui/restart_point.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr const char* CRITICAL_ERROR_TEXTS[16] = {
    "Write protected", "Drive not exist", "Drive not ready",  "Invalid command",
    "CRC error",       "Invalid structure", "SEEK error",     "Invalid media",
    "Sector not found", "Paper end",        "Write fault",    "Read fault",
    "Disk I/O error",  "Disk I/O error",    "Disk I/O error", "Invalid disk change",
};

constexpr int BOX_TOP = 5;
constexpr int BOX_BOTTOM = 10;
constexpr int SAVED_WIDTH = 41;

}  // namespace

const char* critical_error_text(uint8_t code) {
    // Codes of 16 and above share the general text instead of reading past the table.
    return code < 16 ? CRITICAL_ERROR_TEXTS[code] : "Disk I/O error";
}

int critical_error_handler(Ui& ui, uint8_t code, uint16_t ax, uint16_t, uint16_t) {
    auto& screen = ui.screen;
    const int x = screen.ui_left() + 10;
    // The handler runs inside DOS: its buffer is its own, not the heap's.
    std::array<uint8_t, SAVED_WIDTH * (BOX_BOTTOM - BOX_TOP + 1) * 2> saved{};
    // The save is two columns wider than the frame; restore_rect below must be given the same
    // rectangle.
    screen.save_rect(x, BOX_TOP, x + SAVED_WIDTH - 1, BOX_BOTTOM, saved);
    screen.draw_box(x, BOX_TOP, x + 38, BOX_BOTTOM, 0x0C);
    // Bit 15 of ax is clear for a disk error, and the low byte is then the drive: 0 gives A, 2
    // gives C.
    bool disk_error = (ax & 0x8000) == 0;
    if (disk_error)
        screen.print_at(x + 2, 6, 0x0C, "Fatal error Drive %c:", 'A' + (ax & 0xFF));
    else
        screen.put_text(x + 2, 6, 0x0C, "Fatal error Device");
    screen.print_at(x + 2, 7, 0x0E, "%s", critical_error_text(code));

    OptionSelector action;
    action.count = 3;
    action.item_width = 8;
    action.label_width = 6;
    action.selected = 0;
    action.label = "\x8f\x88\x92u";              // 処置
    action.items[0] = "R \x8d\xc4\x8e\x8e\x8ds";  // R 再試行
    action.items[1] = "A \x92\x86  \x8e~";        // A 中  止
    action.items[2] = "I \x96\xb3  \x8e\x8b";     // I 無  視
    (void)option_selector(ui, x + 2, 9, SELECTOR_EDIT, action);
    screen.restore_rect(x, BOX_TOP, x + SAVED_WIDTH - 1, BOX_BOTTOM, saved);

    // The row's positions differ from the results: item 0 (retry) returns 1 and item 2 (ignore)
    // returns 0.
    switch (action.selected) {
    case 1:
        throw CriticalAbort{};
    case 2:
        return 0;
    default:
        return 1;
    }
}

}  // namespace ui
