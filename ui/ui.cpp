/*
 * Allocates near-heap buffers sized by rect_bytes for saving screen rectangles.
 */
#include "ui/ui.h"

namespace ui {

std::optional<platform::Block> rect_buffer(Ui& ui, int x1, int y1, int x2, int y2) {
    return ui.machine.memory.near_heap.allocate(rect_bytes(x1, y1, x2, y2));
}

}  // namespace ui
