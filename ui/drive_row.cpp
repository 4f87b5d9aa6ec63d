/*
 * Reads the two drive types from CMOS, builds the Drive row from them and keeps the format type in
 * line with the chosen drive. read_drive_types() fills a DriveTypes, and the row then points at
 * its texts. The rule methods compare the drive's code with the selected type and redraw the type
 * row after changing it.
 */
#include "ui/drive_row.h"

#include <cstring>

namespace ui {

void read_drive_types(platform::Machine& machine, DriveTypes& drives) {
    static constexpr std::array<const char*, 2> DEFAULT_TEXTS = {"A A:(1.44MB) ", "B B:(1.20MB) "};
    const uint8_t value = machine.cmos.read(platform::CMOS_DRIVE_TYPES);
    // Drive A: is the high half of the byte and B: the low half: 0x42 gives codes 4 and 2.
    const std::array<int16_t, 2> codes = {static_cast<int16_t>(value >> 4), static_cast<int16_t>(value & 0x0F)};
    for (size_t d = 0; d < 2; ++d) {
        drives.codes[d] = codes[d];
        const char* tail = nullptr;
        switch (codes[d]) {
        case platform::CMOS_TYPE_NONE: tail = "None)"; break;
        case platform::CMOS_TYPE_1200K: tail = "1.2)"; break;
        case platform::CMOS_TYPE_1440K: tail = "1.44)"; break;
        default: break;
        }
        auto& text = drives.texts[d];
        text.fill('\0');
        std::strncpy(text.data(), DEFAULT_TEXTS[d], text.size() - 1);
        // Replaces everything after "A A:(", so 1.2 gives "A A:(1.2)"; strncpy zero-fills the
        // rest, and the last byte stays NUL. An unknown code keeps the default text.
        if (tail) std::strncpy(text.data() + 5, tail, text.size() - 6);
    }
}

void setup_drive_row(OptionSelector& row, DriveTypes& drives) {
    row.count = 2;
    row.item_width = 10;
    row.label_width = 8;
    row.label = "Drive";
    row.items[0] = drives.texts[0].data();
    row.items[1] = drives.texts[1].data();
}

// The mask keeps the index at 0 or 1 for any drive number.
int drive_code(const DriveTypes& drives, int drive) { return drives.codes[static_cast<size_t>(drive & 1)]; }

bool drive_missing(const DriveTypes& drives, int drive) {
    return drive_code(drives, drive) == platform::CMOS_TYPE_NONE;
}

OptionSelector format_type_row(int16_t selected) {
    OptionSelector type;
    type.count = 4;
    type.item_width = 8;
    type.label_width = 8;
    type.label = "\x8E\xED\x97\xDE";  // 種類
    type.items[0] = "1 1.44MB";
    type.items[1] = "2 1.20MB";
    type.items[2] = "3 720KB ";
    type.items[3] = "4 JPN2HD";
    type.selected = selected;
    return type;
}

int16_t format_type_for_drive(int code, int16_t type) {
    if (code == platform::CMOS_TYPE_1200K) return FORMAT_TYPE_1200K;
    if (code == platform::CMOS_TYPE_1440K) return FORMAT_TYPE_1440K;
    return type;
}

bool format_type_refused(int code, bool three_mode, int type) {
    if (code == platform::CMOS_TYPE_1440K && !three_mode)
        return type == FORMAT_TYPE_1200K || type == FORMAT_TYPE_JPN2HD;
    // Codes other than the two handled here refuse nothing.
    return code == platform::CMOS_TYPE_1200K && (type == FORMAT_TYPE_1440K || type == FORMAT_TYPE_720K);
}

void FormatTypeRule::follow_drive(Ui& ui, int x, int y, OptionSelector& type, const DriveTypes& drives, int drive) {
    // Returning to a drive after visiting the other one presets the type again, since just the
    // last drive is remembered.
    if (drive == preset_drive) return;
    preset_drive = drive;
    type.selected = format_type_for_drive(drive_code(drives, drive), type.selected);
    (void)option_selector(ui, x, y, SELECTOR_SHOW, type);
}

bool FormatTypeRule::refuse(Ui& ui, int x, int y, OptionSelector& type, int16_t before, int code, bool three_mode) {
    if (!format_type_refused(code, three_mode, type.selected)) return false;
    // The earlier type is restored without being tested itself, so the caller must pass one the
    // drive takes.
    type.selected = before;
    (void)option_selector(ui, x, y, SELECTOR_SHOW, type);
    return true;
}

}  // namespace ui
