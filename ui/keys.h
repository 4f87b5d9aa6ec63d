#pragma once
// Key reading. poll_key folds the editing keys into control codes;
// read_key keeps extended keys apart as FF00h + scan code.
#include <cstdint>

#include "ui/ui.h"

namespace ui {

inline constexpr int KEY_HOME = 0x01;
inline constexpr int KEY_RIGHT = 0x04;
inline constexpr int KEY_UP = 0x05;
inline constexpr int KEY_END = 0x06;
inline constexpr int KEY_DELETE = 0x07;
inline constexpr int KEY_BACKSPACE = 0x08;
inline constexpr int KEY_TAB = 0x09;
inline constexpr int KEY_ENTER = 0x0D;
inline constexpr int KEY_LEFT = 0x13;
inline constexpr int KEY_INSERT = 0x16;
inline constexpr int KEY_DOWN = 0x18;
inline constexpr int KEY_ERASE = 0x19;
inline constexpr int KEY_ESC = 0x1B;

inline constexpr int XKEY_UP = 0xFF48;
inline constexpr int XKEY_LEFT = 0xFF4B;
inline constexpr int XKEY_RIGHT = 0xFF4D;
inline constexpr int XKEY_DOWN = 0xFF50;

// The key reader's lead byte: a character key 80h-9Fh or E0h-FFh takes the
// key after it as its second byte. The screen, line editor and text fields
// split text the same way, so a pair typed is a pair shown. Wider than code
// page 932's lead bytes (platform::is_cp932_lead) at 80h and FDh-FFh.
[[nodiscard]] constexpr bool is_key_lead_byte(uint8_t b) { return (b & 0xE0) == 0x80 || (b & 0xE0) == 0xE0; }

[[nodiscard]] int poll_key(Ui& ui);
[[nodiscard]] int read_key(Ui& ui);
// Waits for any key; a double-byte character counts as one key.
uint16_t wait_key(Ui& ui);

}  // namespace ui
