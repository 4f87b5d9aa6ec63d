/*
 * Builds and writes what makes a formatted diskette usable: the boot sector, two FATs, the root
 * directory and an optional label. write_boot_sector has to run first, then write_file_system.
 * Both work in the one sector buffer of ctx.disk, so the buffer must be filled or cleared anew
 * whenever its contents change purpose. JPN2HD diskettes are written through the disk BIOS on
 * cylinder 0, the other kinds through DOS's logical sectors once the boot sector is in place.
 */
#include "ops/logical_format.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "disk/disk_services.h"
#include "types/format_table.h"
#include "disk/track_map.h"
#include "platform/byte_order.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace ops {

namespace {

using platform::put_le16;
using platform::put_le32;

constexpr int DRIVE_C = 2;
constexpr int BOX_X = 6;
constexpr int BOX_Y = 7;
constexpr uint8_t ATTR_MARK = 0xC0;
// Tells DOS that the serial number, label and file system type fields follow.
constexpr uint8_t EXTENDED_BOOT_SIGNATURE = 0x29;
// This text and the next are padded with blanks to the full width of their fields, because they
// are copied by field size.
constexpr char FILE_SYSTEM_TYPE[] = "FAT12   ";
constexpr char NO_LABEL[] = "NO NAME    ";
constexpr char JPN2HD_OEM_NAME[] = "KWO-DADI";

// Bytes 0Bh-1Fh of a boot sector: the FAT layout's parameters, sectors per
// track, two heads, no hidden sectors.
void put_geometry(uint8_t* from_0b, const disk::FatLayout& layout, const disk::FormatInfo& format) {
    // from_0b stands for byte 0Bh of the sector, so 0Bh is taken off each offset: the sectors per
    // track at 18h lie 13 bytes in. The hidden sectors are not written, so the caller's array must
    // start out as zeros.
    std::copy(layout.bpb.begin(), layout.bpb.end(), from_0b);
    put_le16(from_0b + (0x18 - 0x0B), static_cast<unsigned>(format.sectors_per_track));
    put_le16(from_0b + (0x1A - 0x0B), 2);
}

uint8_t* sector_buffer(Context& ctx) { return ctx.disk.sector_buffer; }

void clear_sector_buffer(Context& ctx) {
    if (uint8_t* buffer = sector_buffer(ctx)) std::memset(buffer, 0, disk::SECTOR_BUFFER_SIZE);
}

// Without a buffer the size is 0 as well, so the two given to disk_call agree.
size_t sector_buffer_size(Context& ctx) { return sector_buffer(ctx) ? disk::SECTOR_BUFFER_SIZE : 0; }

// One sector of cylinder 0 through the disk BIOS.
int write_cylinder0_sector(Context& ctx, int drive, int head, int sector) {
    return disk::disk_call(ctx.ui.machine, platform::DISK_WRITE, drive, head, 0, sector, 1, sector_buffer(ctx),
                           sector_buffer_size(ctx));
}

// The same with the I/O ERROR box at (x, y): 0, or -1 when the user gave up.
int write_cylinder0_sector_asking(Context& ctx, int x, int y, int drive, int head, int sector) {
    // Answer 0 tries the same sector again, with no limit on the tries; any other answer gives up.
    for (;;) {
        const int status = write_cylinder0_sector(ctx, drive, head, sector);
        if (status == platform::DISK_OK) return 0;
        if (ui::ask_io_error(ctx.ui, x, y, status) != 0) return -1;
    }
}

// The common loop of reading and writing logical sectors: 0 when done, -1 when the user gives up.
// The drive is not reset between tries.
int logical_sector_io(Context& ctx, bool write, int x, int y, int drive, int count, uint32_t first,
                      uint8_t* buffer, size_t buffer_size) {
    for (;;) {
        const int status = disk::absolute_disk_io(ctx.ui.machine, write, drive, first, count, buffer, buffer_size);
        if (status == 0) return 0;
        if (ui::ask_io_error(ctx.ui, x, y, status) != 0) return -1;
    }
}

// Expects the buffer zeroed by write_file_system, since the same zeros go to all ten sectors. The
// first sector of each FAT is then written a second time with its media bytes. Returns 1 when done
// and -1 when the user gives up, as write_file_system does.
int write_jpn2hd_file_system(Context& ctx, int x, int y, int drive) {
    ui::Screen& screen = ctx.ui.screen;
    // FATs and root directory: head 0 sectors 2-8, then head 1 sectors 1-3.
    for (int s = 2; s <= 8; ++s) {
        screen.put_text(x + s, y, ATTR_MARK, "   ");
        if (write_cylinder0_sector_asking(ctx, x, y, drive, 0, s) == -1) return -1;
    }
    for (int s = 1; s <= 3; ++s) {
        screen.put_text(x + s, y, ATTR_MARK, "   ");
        if (write_cylinder0_sector_asking(ctx, x, y, drive, 1, s) == -1) return -1;
    }
    const disk::FatLayout& layout = *disk::fat_layout(disk::FORMAT_JPN2HD);
    uint8_t* buffer = sector_buffer(ctx);
    // Entry 10 counts from byte 0Bh of the boot sector and so is byte 15h, the media descriptor,
    // which must also open each FAT.
    buffer[0] = layout.bpb[10];
    buffer[1] = 0xFF;
    buffer[2] = 0xFF;
    // Both FATs begin with the media bytes; a FAT without them is no file
    // system, so their writes are checked like the others.
    for (int s : {2, 2 + layout.fat_sectors()})
        if (write_cylinder0_sector_asking(ctx, x, y, drive, 0, s) == -1) return -1;
    return 1;
}

}  // namespace

// The result starts at byte 0Bh, where put_geometry expects it. It is all zeros for JPN2HD and for
// a kind without a layout, and the serial number is left for write_boot_sector to fill in.
BootTemplate boot_template(int kind) {
    BootTemplate t{};
    const disk::FatLayout* layout = disk::fat_layout(kind);
    const disk::FormatInfo* format = disk::format_info(kind);
    if (!layout || !format || kind == disk::FORMAT_JPN2HD) return t;
    put_geometry(t.data(), *layout, *format);
    t[0x26 - BOOT_TEMPLATE_FIRST] = EXTENDED_BOOT_SIGNATURE;
    // What DOS puts there for a diskette without a label; zero bytes would
    // read as a broken label to other tools.
    std::memcpy(t.data() + (BOOT_LABEL - BOOT_TEMPLATE_FIRST), NO_LABEL, LABEL_SIZE);
    std::memcpy(t.data() + (0x36 - BOOT_TEMPLATE_FIRST), FILE_SYSTEM_TYPE, 8);
    return t;
}

Jpn2hdBootHead jpn2hd_boot_head() {
    Jpn2hdBootHead head{};
    // A short jump counts from its own end: 2 + 1Ch leads to byte 1Eh. The third byte is a NOP.
    head[0] = 0xEB;
    head[1] = 0x1C;
    head[2] = 0x90;
    // Eight bytes from offset 3 end at 0Ah, just before the geometry.
    std::memcpy(head.data() + 3, JPN2HD_OEM_NAME, 8);
    put_geometry(head.data() + 0x0B, *disk::fat_layout(disk::FORMAT_JPN2HD), *disk::format_info(disk::FORMAT_JPN2HD));
    return head;
}

// Packs the date into the upper 16 bits and the time into the lower, combining the parts with OR.
// For y = 15, month 6, day 15 at 10:30, the upper half is 0E00h | C0h | 0Fh = 0ECFh, the lower
// 0A00h | 3C0h | 0Fh = 0BCFh, and the serial 0ECF0BCFh.
uint32_t volume_serial(platform::Machine& machine) {
    const platform::DateTime now = machine.dos.date_and_time();
    const unsigned y = static_cast<unsigned>(now.year - 1980) & 0xFF;
    const unsigned month = static_cast<unsigned>(now.month);
    const unsigned day = static_cast<unsigned>(now.day);
    const unsigned hour = static_cast<unsigned>(now.hour);
    const unsigned minute = static_cast<unsigned>(now.minute);
    const uint32_t high = ((y & 0xFE) << 8) | (month << 5) | day;
    const uint32_t low = (hour << 8) | (minute << 5) | (minute >> 1);
    return ((high & 0xFFFF) << 16) | (low & 0xFFFF);
}

int read_logical_sector(Context& ctx, int x, int y, int drive, int count, uint32_t first, uint8_t* buffer,
                        size_t buffer_size) {
    return logical_sector_io(ctx, false, x, y, drive, count, first, buffer, buffer_size);
}

int write_logical_sector(Context& ctx, int x, int y, int drive, int count, uint32_t first, uint8_t* buffer,
                         size_t buffer_size) {
    return logical_sector_io(ctx, true, x, y, drive, count, first, buffer, buffer_size);
}

// Returns 0 when the sector is written, and -1 without a buffer, for a kind without a layout or
// when the user gives up.
int write_boot_sector(Context& ctx, int drive, int kind) {
    const uint32_t serial = volume_serial(ctx.ui.machine);
    uint8_t* buffer = sector_buffer(ctx);
    if (!buffer || !disk::fat_layout(kind)) return -1;
    clear_sector_buffer(ctx);
    if (kind == disk::FORMAT_JPN2HD) {
        const Jpn2hdBootHead head = jpn2hd_boot_head();
        // Just the head is copied; the rest of the sector stays zero from the clearing above.
        std::copy(head.begin(), head.end(), buffer);
    } else {
        // Jump, OEM name, boot program and signature come from drive C:.
        if (read_logical_sector(ctx, BOX_X, BOX_Y, DRIVE_C, 1, 0, buffer, disk::SECTOR_BUFFER_SIZE) == -1) return -1;
        const BootTemplate t = boot_template(kind);
        // Laid over the sector from drive C:, so that its disk parameters give way to the
        // diskette's. The serial goes in afterwards, as the template holds zeros in its place.
        std::copy(t.begin(), t.end(), buffer + BOOT_TEMPLATE_FIRST);
        put_le32(buffer + BOOT_SERIAL, serial);
    }
    for (;;) {
        // The BIOS counts sectors from 1, so head 0, sector 1 is the boot sector.
        const int status = write_cylinder0_sector(ctx, drive, 0, 1);
        if (status == platform::DISK_OK) return 0;
        if (ui::ask_io_error(ctx.ui, BOX_X, BOX_Y, status) != 0) return -1;
    }
}

// Returns 1 when all is written and -1 otherwise. The boot sector must already describe this kind,
// because the logical sectors are reached through DOS.
int write_file_system(Context& ctx, int x, int y, int drive, int kind, bool has_label, const char* label) {
    uint8_t* buffer = sector_buffer(ctx);
    const disk::FatLayout* layout = disk::fat_layout(kind);
    if (!buffer || !layout) return -1;
    clear_sector_buffer(ctx);
    if (kind == disk::FORMAT_JPN2HD) return write_jpn2hd_file_system(ctx, x, y, drive);
    // The boot sector was just written past DOS: nothing DOS holds of the
    // diskette that was there before may be used.
    ctx.ui.machine.dos.disk_reset();

    // Both FATs and the root directory, cleared sector by sector.
    const char* mark = kind == disk::FORMAT_720K ? "  " : " ";
    const size_t size = disk::SECTOR_BUFFER_SIZE;
    // Starts at 1 to spare the boot sector and stops before the first data sector; the buffer
    // still holds the zeros from above.
    for (int s = 1; s < layout->first_data_sector(); ++s) {
        ctx.ui.screen.put_text(x + s, y, ATTR_MARK, mark);
        if (write_logical_sector(ctx, x, y, drive, 1, static_cast<uint32_t>(s), buffer, size) == -1) return -1;
    }
    // The media byte and two FFh bytes fill the first two FAT12 entries, which belong to no
    // cluster.
    buffer[0] = layout->bpb[10];
    buffer[1] = 0xFF;
    buffer[2] = 0xFF;
    // The second FAT follows the first directly: with 9 sectors to a FAT they begin at sectors 1
    // and 10.
    for (int s : {1, 1 + layout->fat_sectors()})
        if (write_logical_sector(ctx, x, y, drive, 1, static_cast<uint32_t>(s), buffer, size) == -1) return -1;

    // Without a label the boot sector keeps the "NO NAME" of its template.
    if (!has_label || !label || !*label) return 1;
    // Read back because the buffer now holds the start of a FAT; writing it without this would
    // destroy the boot sector.
    if (read_logical_sector(ctx, x, y, drive, 1, 0, buffer, size) == -1) return -1;
    const size_t length = std::min(std::strlen(label), LABEL_SIZE);
    // The field is filled with blanks first, so a four-letter label is followed by seven of them
    // and no closing zero.
    std::memset(buffer + BOOT_LABEL, ' ', LABEL_SIZE);
    std::memcpy(buffer + BOOT_LABEL, label, length);
    if (write_logical_sector(ctx, x, y, drive, 1, 0, buffer, size) == -1) return -1;

    platform::Dos& dos = ctx.ui.machine.dos;
    const std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\" + std::string(label, length);
    // The label is stored a second time as a volume entry in the root directory, which needs the
    // FATs and the root written above. The handle is closed at once, and a failure of either call
    // gives -1.
    const platform::DosResult<int> created = dos.create(path, platform::ATTR_VOLUME);
    if (!created.ok()) return -1;
    return dos.close(created.value).ok() ? 1 : -1;
}

}  // namespace ops
