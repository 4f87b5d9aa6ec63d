#pragma once
// The current format and format detection.
#include <cstdint>

#include "disk/disk_state.h"
#include "types/format_table.h"
#include "ui/ui.h"

namespace disk {

inline constexpr int16_t FORMAT_UNKNOWN = -1;   // no known format, or unreadable
inline constexpr int16_t FORMAT_GAVE_UP = -2;   // the user gave up in the I/O ERROR box

// Makes kind current; any other value changes nothing. Returns kind.
int apply_format(DiskState& disk, int kind);
// A FormatKind, FORMAT_UNKNOWN or FORMAT_GAVE_UP.
[[nodiscard]] int detect_format(ui::Ui& ui, DiskState& disk, int drive);
[[nodiscard]] int detect_and_apply_format(ui::Ui& ui, DiskState& disk, int drive);

}  // namespace disk
