#pragma once
// What the configuration utility's screens share: its process-wide state,
// the title of a settings dialog and the two fixed questions.
#include "config/settings.h"
#include "platform/machine.h"
#include "ui/drive_row.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace config {

// The utility's title line: its name and its maker.
inline constexpr const char* CONFIG_TITLE_LINE = "ZEBCFG  Configuration of ZEB  Ver 0.1  (C) ZEB Team";

// Owned by the utility's entry for the whole run.
struct ConfigContext {
    explicit ConfigContext(platform::Machine& machine) : ui(machine) {}
    ui::Ui ui;
    SettingsRecord settings;
    ui::DriveTypes drives;
    // The Drive row of the five operation dialogs, as the main program shows it.
    ui::OptionSelector drive_row;
};

// A settings dialog's title, centred on column 29.
void config_title(ui::Ui& ui, int y, const char* text);

// "SET END?": 0 for "Y Yes", 1 for "N No ", -1 for Esc.
[[nodiscard]] int ask_set_end(ui::Ui& ui, int x, int y);
// "Write config": 1 for "Y 書き込む", 0 for "N 書かない", -1 for Esc.
[[nodiscard]] int ask_write_config(ui::Ui& ui, int x, int y);

}  // namespace config
