#pragma once
// The mini filer's sort box (S): the SORT and DIRECTION choices, and the
// memory of the last ones made.
#include <cstdint>

#include "ui/ui.h"

namespace filer {

// The choices last made in the sort box; the box starts from them, not from
// the sort code the filer was opened with. One per process ("Off ", "Ascend "
// at start), owned by the program's context.
struct SortMemory {
    int16_t last_sort_key = 0;
    int16_t last_sort_direction = 0;
};

// The SORT / DIRECTION box at (x, y); Enter and Esc both apply the choices
// to sort_code and to memory.
void choose_sort(ui::Ui& ui, SortMemory& memory, int x, int y, int& sort_code);

}  // namespace filer
