#pragma once
#include "ui/ui.h"

namespace ui {

// Edits the NUL-terminated CP932 text (buffer of at least max_len + 1
// bytes) in place on row y from column x; returns the control code that
// ended editing.
[[nodiscard]] int edit_line(Ui& ui, int x, int y, char* text, int max_len, int at_end);

}  // namespace ui
