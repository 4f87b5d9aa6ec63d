#pragma once
// Thin disk services: one disk BIOS call each, DOS absolute sectors, the
// diskette parameter tables and the drive recovery after a disk error.
// No service retries or reports by itself; each returns the status byte.
#include <array>
#include <cstddef>
#include <cstdint>

#include "disk/disk_state.h"
#include "types/format_table.h"
#include "platform/machine.h"
#include "ui/ui.h"

namespace disk {

using DisketteParameterTable = std::array<uint8_t, platform::PARAMETER_TABLE_SIZE>;

// One table per FormatKind, in the order of FORMAT_TABLE.
inline constexpr std::array<DisketteParameterTable, 7> PARAMETER_TABLES = {{
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08},  // 720KB
    {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08},  // 1.2MB
    {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08},  // 1.44MB
    {0xDF, 0x02, 0x25, 0x03, 0x08, 0x35, 0xFF, 0x54, 0xF6, 0x0F, 0x08},  // JPN2HD
    {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08},  // 512/18
    {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08},  // 512/9
    {0xDF, 0x02, 0x25, 0x03, 0x08, 0x35, 0xFF, 0x54, 0xF6, 0x0F, 0x08},  // 1024/8
}};

// Each table's sector size code and last sector are its format's.
[[nodiscard]] constexpr bool parameter_tables_match_formats() {
    for (size_t i = 0; i < FORMAT_TABLE.size(); ++i) {
        const FormatInfo& f = FORMAT_TABLE[i];
        if ((128 << PARAMETER_TABLES[i][3]) != f.sector_size || PARAMETER_TABLES[i][4] != f.sectors_per_track)
            return false;
    }
    return true;
}
static_assert(PARAMETER_TABLES.size() == FORMAT_TABLE.size() && parameter_tables_match_formats());

// The table of a FormatKind; nullptr for any other code.
[[nodiscard]] platform::ParameterTable parameter_table(int kind);

[[nodiscard]] int disk_call(platform::Machine& machine, int function, int drive, int head, int cylinder,
                            int sector, int count, uint8_t* buffer, size_t buffer_size);
// Callers never need the status of a reset.
int reset_drive(platform::Machine& machine, int drive);
[[nodiscard]] int read_track(platform::Machine& machine, int drive, int head, int cylinder, int count,
                             uint8_t* buffer, size_t buffer_size);
[[nodiscard]] int write_track(platform::Machine& machine, int drive, int head, int cylinder, int count,
                              uint8_t* buffer, size_t buffer_size);
// What can be read of a track whose read failed: a track read stops at its
// first bad sector, so each sector is read on its own; one that gives no
// data is left zero. The buffer then holds this track only, never what an
// earlier read left after the bad sector.
void read_track_sector_by_sector(platform::Machine& machine, int drive, int track, const CurrentFormat& format,
                                 uint8_t* buffer, size_t buffer_size);
[[nodiscard]] int verify_track(platform::Machine& machine, int drive, int head, int cylinder, int count,
                               uint8_t* buffer, size_t buffer_size);
// Formats track t (cylinder t / 2, head t mod 2) with sectors 1..n.
[[nodiscard]] int format_track(platform::Machine& machine, int drive, int track, int sectors);
[[nodiscard]] int set_media_type(platform::Machine& machine, int drive, int last_cylinder, int sectors_per_track);
void install_parameter_table(platform::Machine& machine, int kind);
// Installs the kind's table, resets, sets DASD type 3 and the media type.
int prepare_drive_for_format(platform::Machine& machine, int drive, int kind);
// The " WAIT " recovery after an answered disk error.
void recover_drive(ui::Ui& ui, DiskState& disk, int drive);
// 06h when the diskette was changed, 00h when not.
[[nodiscard]] int disk_changed(platform::Machine& machine, int drive);
// DOS absolute sectors; 0, or the BIOS status of the failure (never 0).
[[nodiscard]] int absolute_disk_io(platform::Machine& machine, bool write, int drive, uint32_t first_sector,
                                   int count, uint8_t* buffer, size_t buffer_size);

}  // namespace disk
