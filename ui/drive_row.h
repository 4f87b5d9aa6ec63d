#pragma once
// The drives the CMOS reports and the Drive row that every dialog about a
// drive shows, in both programs; with what each drive type lets the format
// dialogs choose.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"
#include "ui/widgets.h"

namespace ui {

inline constexpr size_t DRIVE_TEXT_SIZE = 16;

// Choices of the format dialogs' type row, as the settings record stores them.
inline constexpr int FORMAT_TYPE_1440K = 0;
inline constexpr int FORMAT_TYPE_1200K = 1;
inline constexpr int FORMAT_TYPE_720K = 2;
inline constexpr int FORMAT_TYPE_JPN2HD = 3;

struct DriveTypes {
    // CMOS codes of drives A: and B:.
    std::array<int16_t, 2> codes{};
    // Choice texts of the Drive row; read_drive_types rewrites them.
    std::array<std::array<char, DRIVE_TEXT_SIZE>, 2> texts{{{"A A:(1.44MB) "}, {"B B:(1.20MB) "}}};
};

// Fills the codes from CMOS register 10h and rewrites the texts.
void read_drive_types(platform::Machine& machine, DriveTypes& drives);
// The Drive row: two choices, the texts of drives (which must outlive it).
void setup_drive_row(OptionSelector& row, DriveTypes& drives);

[[nodiscard]] int drive_code(const DriveTypes& drives, int drive);
[[nodiscard]] bool drive_missing(const DriveTypes& drives, int drive);
// The type a format dialog shows once its drive is chosen: the drive's own
// capacity where it has one, else the type as it was.
[[nodiscard]] int16_t format_type_for_drive(int code, int16_t type);
// The format dialogs' type row: "1 1.44MB" to "4 JPN2HD" under the label 種類.
[[nodiscard]] OptionSelector format_type_row(int16_t selected);
// A type the drive cannot format: a 1.2 MB drive takes neither 1.44MB nor
// 720KB; a 1.44 MB drive takes 1.2MB and JPN2HD only as a 3-mode drive.
[[nodiscard]] bool format_type_refused(int code, bool three_mode, int type);

// The format dialogs' type row kept to what the chosen drive takes.
struct FormatTypeRule {
    int preset_drive = -1;  // the drive the type was last preset for

    // Presets the type from a drive newly chosen (the first one included) and
    // shows the row at (x, y): the dialog opens on a type the drive takes,
    // and a type chosen later survives passes through the drive field.
    void follow_drive(Ui& ui, int x, int y, OptionSelector& type, const DriveTypes& drives, int drive);
    // After the row was edited from `before`: a type the drive refuses goes
    // back to `before` and is shown again. True when it was refused.
    [[nodiscard]] static bool refuse(Ui& ui, int x, int y, OptionSelector& type, int16_t before, int code,
                                     bool three_mode);
};

}  // namespace ui
