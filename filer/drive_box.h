#pragma once
// The mini filer's drive box (L): a one-letter field that changes the
// current drive.
#include "ui/ui.h"

namespace filer {

// Asks for a drive letter at (x, y) and makes it current; a letter that
// names no drive changes nothing. The screen under the box is restored.
void choose_drive(ui::Ui& ui, int x, int y);

}  // namespace filer
