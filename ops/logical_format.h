#pragma once
// The logical format: an empty FAT12 file system on a diskette whose tracks
// already carry one of the four DOS formats. The boot sector goes through
// the disk BIOS; the FATs, root directory and label of 720KB, 1.2MB and
// 1.44MB through DOS; JPN2HD wholly through the disk BIOS, without a label.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ops/context.h"

namespace ops {

// Bytes 0Bh-3Dh of a 720KB, 1.2MB or 1.44MB boot sector: serial 0, the
// label field "NO NAME".
inline constexpr size_t BOOT_TEMPLATE_FIRST = 0x0B;
inline constexpr size_t BOOT_TEMPLATE_SIZE = 0x3E - 0x0B;
inline constexpr size_t BOOT_SERIAL = 0x27;
inline constexpr size_t BOOT_LABEL = 0x2B;
inline constexpr size_t LABEL_SIZE = 11;
// The first bytes of the JPN2HD boot sector; the rest of its 1024 is 0.
inline constexpr size_t JPN2HD_BOOT_HEAD_SIZE = 32;

using BootTemplate = std::array<uint8_t, BOOT_TEMPLATE_SIZE>;
using Jpn2hdBootHead = std::array<uint8_t, JPN2HD_BOOT_HEAD_SIZE>;

// Nothing sensible for a kind without a DOS file system: all zero.
[[nodiscard]] BootTemplate boot_template(int kind);
[[nodiscard]] Jpn2hdBootHead jpn2hd_boot_head();

// The serial of a diskette formatted now, from the DOS date and time.
[[nodiscard]] uint32_t volume_serial(platform::Machine& machine);

// DOS absolute sectors with the I/O ERROR box at (x, y): 0, or -1 when the
// user gave up.
[[nodiscard]] int read_logical_sector(Context& ctx, int x, int y, int drive, int count, uint32_t first,
                                      uint8_t* buffer, size_t buffer_size);
[[nodiscard]] int write_logical_sector(Context& ctx, int x, int y, int drive, int count, uint32_t first,
                                       uint8_t* buffer, size_t buffer_size);

// kind (144-147) must be current. 0 when the boot sector is written, else -1.
[[nodiscard]] int write_boot_sector(Context& ctx, int drive, int kind);
// Writes the FATs and root directory, one mark per sector from (x + 1, y),
// and with has_label the label (at most 11 bytes, as the format dialog
// takes it) into the boot sector and the root. 1 when done, -1 when a step
// failed or the user gave up.
[[nodiscard]] int write_file_system(Context& ctx, int x, int y, int drive, int kind, bool has_label,
                                    const char* label);

}  // namespace ops
