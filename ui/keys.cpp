#include "ui/keys.h"

namespace ui {

namespace {

// Extended keys folded into the control codes of the editing keys.
int fold_scan_code(uint8_t scan) {
    switch (scan) {
    case 0x47: return KEY_HOME;
    case 0x4D: return KEY_RIGHT;
    case 0x48: return KEY_UP;
    case 0x4F: return KEY_END;
    case 0x53: return KEY_DELETE;
    case 0x4B: return KEY_LEFT;
    case 0x52: return KEY_INSERT;
    case 0x50: return KEY_DOWN;
    case 0x77: return KEY_ERASE;
    default: return 0;
    }
}

// A character key (scan 0 from an input method, or any character code) is
// read through DOS so both bytes of a double-byte character arrive as typed.
bool is_character(uint16_t word) { return (word >> 8) == 0 || (word & 0xFF) != 0; }

}  // namespace

int poll_key(Ui& ui) {
    platform::Keyboard& keyboard = ui.machine.keyboard;
    const std::optional<uint16_t> waiting = keyboard.peek_key();
    if (!waiting) return 0;
    if (is_character(*waiting)) return keyboard.read_char();
    return fold_scan_code(static_cast<uint8_t>(keyboard.read_key_word() >> 8));
}

int read_key(Ui& ui) {
    platform::Keyboard& keyboard = ui.machine.keyboard;
    std::optional<uint16_t> waiting;
    while (!(waiting = keyboard.peek_key())) {
    }
    if (is_character(*waiting)) return keyboard.read_char();
    return 0xFF00 | (keyboard.read_key_word() >> 8);
}

uint16_t wait_key(Ui& ui) {
    platform::Keyboard& keyboard = ui.machine.keyboard;
    const uint16_t word = keyboard.read_key_word();
    // The trail byte of a double-byte character belongs to the same key.
    if ((word >> 8) == 0 && is_key_lead_byte(static_cast<uint8_t>(word & 0xFF))) {
        const std::optional<uint16_t> next = keyboard.peek_key();
        if (next && (*next >> 8) == 0) (void)keyboard.read_key_word();
    }
    return word;
}

}  // namespace ui
