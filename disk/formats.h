#pragma once
// The seven diskette formats, the current format, format detection and the
// CMOS drive types with the Drive row texts.
#include <cstdint>

#include "disk/disk_state.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace disk {

inline constexpr int16_t FORMAT_720K = 144;
inline constexpr int16_t FORMAT_1200K = 145;
inline constexpr int16_t FORMAT_1440K = 146;
inline constexpr int16_t FORMAT_JPN2HD = 147;
inline constexpr int16_t FORMAT_512_18 = 148;
inline constexpr int16_t FORMAT_512_9 = 149;
inline constexpr int16_t FORMAT_1024_8 = 150;
inline constexpr int16_t FORMAT_UNKNOWN = -1;   // no known format, or unreadable
inline constexpr int16_t FORMAT_GAVE_UP = -2;   // the user gave up in the I/O ERROR box

struct FormatInfo {
    int16_t kind;
    const char* format_name;
    int sectors_per_track;
    int sector_size;
    int bytes_per_track;
    int last_track;
    int cylinders;
    const char* bar_blank;
    bool dos_file_system;
};

// nullptr outside 144..150.
[[nodiscard]] const FormatInfo* format_info(int kind);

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
