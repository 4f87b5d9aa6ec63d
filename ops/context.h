#pragma once
// The process-wide state of the main program, owned by its entry and handed
// to every operation.
#include "config/settings.h"
#include "disk/disk_state.h"
#include "filer/mini_filer.h"
#include "ui/drive_row.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace ops {

struct Context {
    explicit Context(platform::Machine& machine) : ui(machine) {}
    ui::Ui ui;
    config::SettingsRecord settings;
    disk::DiskState disk;
    // The drives the CMOS reports, and the Drive row every operation dialog
    // shows; its selected is the drive the operation works on.
    ui::DriveTypes drives;
    ui::OptionSelector drive_row;
    // The sort box's last choices, kept while the program runs.
    filer::SortMemory sort_memory;
};

}  // namespace ops
