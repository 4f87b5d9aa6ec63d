/*
 * Declares the dialogs shared by the screens; they draw at a given position through Ui, and most
 * questions return the chosen item's position, counted from 0.
 */
#pragma once
// The standard questions and notices, the beep, dialog titles, the pause
// box and the Esc check.
#include <cstdint>

#include "ui/ui.h"

namespace ui {

void beep(Ui& ui, int kind);
void dialog_title(Ui& ui, int y, const char* text);

// Returns -1 to stop and 0 to carry on, not an item position.
[[nodiscard]] int ask_escape(Ui& ui, int x, int y);
[[nodiscard]] int ask_overwrite(Ui& ui, int x, int y);
[[nodiscard]] int ask_ready(Ui& ui, int x, int y);
[[nodiscard]] int ask_track_difference(Ui& ui, int x, int y, int track);
[[nodiscard]] int ask_wrong_disk(Ui& ui, int x, int y);
[[nodiscard]] int ask_invalid_format(Ui& ui, int x, int y);
[[nodiscard]] int ask_disk_change(Ui& ui, int x, int y);
[[nodiscard]] int ask_io_error(Ui& ui, int x, int y, int status);
[[nodiscard]] int ask_write_another(Ui& ui, int x, int y);
[[nodiscard]] int ask_compare_another(Ui& ui, int x, int y);
[[nodiscard]] int ask_continue(Ui& ui, int x, int y);

void pause_confirm(Ui& ui, int x, int y);
// Returns -1 only after Esc and a confirmed stop, else 0.
[[nodiscard]] int check_escape(Ui& ui, int x, int y);
// Returns 1 when the notice was shown.
[[nodiscard]] int notice_non_dos(Ui& ui, int x, int y, int format_kind);

}  // namespace ui
