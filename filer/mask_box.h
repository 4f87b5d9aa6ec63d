#pragma once
// The mini filer's mask box (M): editing the mask that picks the files
// listed.
#include "types/filer_fields.h"
#include "ui/ui.h"

namespace filer {

// Edits the mask (a FILER_MASK_SIZE buffer) in a box at (x, y); Esc keeps
// the edit. A mask naming another directory or drive is refused with a
// beep and the mask is as before.
void edit_mask(ui::Ui& ui, int x, int y, char* mask);

}  // namespace filer
