#pragma once
#include "ui/ui.h"

namespace ui {

// What a field lets the user type: for a typed single-byte character, the
// byte that goes into the text (another letter case, say), or -1 to refuse
// it with a beep. Double-byte characters are not filtered.
using TypedByteFilter = int (*)(uint8_t byte);

// Edits the NUL-terminated CP932 text (buffer of at least max_len + 1
// bytes) in place on row y from column x; returns the control code that
// ended editing.
[[nodiscard]] int edit_line(Ui& ui, int x, int y, char* text, int max_len, int at_end,
                            TypedByteFilter filter = nullptr);

}  // namespace ui
