#pragma once
// A notice the user confirms with a key: a box of text lines at (x, y) with
// the confirmation box beside it; the screen under both comes back.
#include <initializer_list>

#include "ui/ui.h"

namespace ops {

void show_notice(ui::Ui& ui, int x, int y, std::initializer_list<const char*> lines);

}  // namespace ops
