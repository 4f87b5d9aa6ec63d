#pragma once
// The operations on the floppy rig: the program's context as start-up
// leaves it, and text typed a key at a time once a text is on screen.
#include <string>

#include "ops/context.h"
#include "tests/disk/rig.h"
#include "ui/drive_row.h"

namespace rig {

struct OpsRig : Rig {
    ops::Context ctx{machine};
    OpsRig() {
        ctx.ui.screen.screen_init();
        prepare(machine, ctx.disk);
        ui::read_drive_types(machine, ctx.drives);
        ui::setup_drive_row(ctx.drive_row, ctx.drives);
    }
    void type(const char* when, const std::string& text) {
        for (char c : text) keys.key_when(when, static_cast<uint8_t>(c));
    }
};

}  // namespace rig
