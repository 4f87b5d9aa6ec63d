#pragma once
// The current format, format detection and the
// CMOS drive types with the Drive row texts.
#include <cstdint>

#include "disk/disk_state.h"
#include "disk/format_table.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace disk {

inline constexpr int16_t FORMAT_UNKNOWN = -1;   // no known format, or unreadable
inline constexpr int16_t FORMAT_GAVE_UP = -2;   // the user gave up in the I/O ERROR box

// Makes kind current; any other value changes nothing. Returns kind.
int apply_format(DiskState& disk, int kind);
// A FormatKind, FORMAT_UNKNOWN or FORMAT_GAVE_UP.
[[nodiscard]] int detect_format(ui::Ui& ui, DiskState& disk, int drive);
[[nodiscard]] int detect_and_apply_format(ui::Ui& ui, DiskState& disk, int drive);

// Fills drive_types from CMOS register 10h and rewrites the Drive row texts.
void read_drive_types(platform::Machine& machine, DiskState& disk);
// The shared Drive row: two choices, the texts of disk.drive_texts.
void setup_drive_row(ui::OptionSelector& row, DiskState& disk);

}  // namespace disk
