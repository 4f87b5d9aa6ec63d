#include "platform/dos/boot_sector.h"

#include <cstring>
#include <string_view>

namespace platform::dos {

namespace {

// Loaded at 0000:7C00h. SI walks the message through INT 10h teletype
// output; then INT 16h waits for a key and INT 19h boots again.
constexpr uint8_t BOOT_PROGRAM[] = {
    0xFA,              // 3E cli
    0x31, 0xC0,        // 3F xor ax, ax
    0x8E, 0xD8,        // 41 mov ds, ax
    0x8E, 0xD0,        // 43 mov ss, ax
    0xBC, 0x00, 0x7C,  // 45 mov sp, 7C00h
    0xFB,              // 48 sti
    0xBE, 0x61, 0x7C,  // 49 mov si, 7C61h (the message)
    0xFC,              // 4C cld
    0xAC,              // 4D next: lodsb
    0x84, 0xC0,        // 4E test al, al
    0x74, 0x09,        // 50 jz wait
    0xB4, 0x0E,        // 52 mov ah, 0Eh
    0xBB, 0x07, 0x00,  // 54 mov bx, 0007h
    0xCD, 0x10,        // 57 int 10h
    0xEB, 0xF2,        // 59 jmp next
    0x31, 0xC0,        // 5B wait: xor ax, ax
    0xCD, 0x16,        // 5D int 16h
    0xCD, 0x19,        // 5F int 19h
};
constexpr size_t PROGRAM_AT = 0x3E;
constexpr size_t MESSAGE_AT = 0x61;
constexpr std::string_view MESSAGE =
    "\r\nThis is not a system disk.\r\nReplace the disk and press any key.\r\n";

// A 1.44MB parameter block; the format writes its own over it.
constexpr uint8_t BPB[] = {
    0x00, 0x02,              // 0Bh bytes per sector
    0x01,                    // 0Dh sectors per cluster
    0x01, 0x00,              // 0Eh reserved sectors
    0x02,                    // 10h FATs
    0xE0, 0x00,              // 11h root entries
    0x40, 0x0B,              // 13h total sectors
    0xF0,                    // 15h media
    0x09, 0x00,              // 16h sectors per FAT
    0x12, 0x00,              // 18h sectors per track
    0x02, 0x00,              // 1Ah heads
    0x00, 0x00, 0x00, 0x00,  // 1Ch hidden sectors
    0x00, 0x00, 0x00, 0x00,  // 20h total sectors, 32-bit
    0x00, 0x00,              // 24h drive, reserved
    0x29,                    // 26h extended signature
    0x00, 0x00, 0x00, 0x00,  // 27h serial
    'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ',  // 2Bh label
    'F', 'A', 'T', '1', '2', ' ', ' ', ' '};                // 36h type

static_assert(PROGRAM_AT + sizeof(BOOT_PROGRAM) == MESSAGE_AT);
static_assert(MESSAGE_AT + MESSAGE.size() + 1 <= 510);
static_assert(0x0B + sizeof(BPB) == PROGRAM_AT);

}  // namespace

std::array<uint8_t, BOOT_SECTOR_SIZE> host_boot_sector() {
    std::array<uint8_t, BOOT_SECTOR_SIZE> s{};
    s[0] = 0xEB;  // jmp short 3Eh
    s[1] = 0x3C;
    s[2] = 0x90;
    std::memcpy(s.data() + 3, "ZEB 1.0 ", 8);
    std::memcpy(s.data() + 0x0B, BPB, sizeof(BPB));
    std::memcpy(s.data() + PROGRAM_AT, BOOT_PROGRAM, sizeof(BOOT_PROGRAM));
    std::memcpy(s.data() + MESSAGE_AT, MESSAGE.data(), MESSAGE.size());
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

}  // namespace platform::dos
