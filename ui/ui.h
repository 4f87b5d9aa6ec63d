#pragma once
// The toolkit's context: the machine and the screen. Every widget and dialog
// takes it.
#include <cstddef>
#include <optional>

#include "platform/machine.h"
#include "ui/screen.h"

namespace ui {

struct Ui {
    explicit Ui(platform::Machine& m) : machine(m), screen(m) {}
    platform::Machine& machine;
    Screen screen;
};

// A near-heap buffer for the screen rectangle (x1, y1)-(x2, y2); nothing
// when the heap is short.
[[nodiscard]] std::optional<platform::Block> rect_buffer(Ui& ui, int x1, int y1, int x2, int y2);

}  // namespace ui
