#pragma once
// The disk BIOS calls the backend tests make of a real drive: the
// parameter table in force, a request over the test's buffer, and the
// address list a format hands over.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/device/layouts.h"
#include "platform/disk_bios.h"
#include "platform/floppy/floppy_disk_bios.h"

namespace bios_call {

using Table = std::array<uint8_t, platform::PARAMETER_TABLE_SIZE>;

inline Table table_for(int size_code, int last_sector, uint8_t fill = 0xF6) {
    Table table = platform::floppy::BIOS_PARAMETER_TABLE;
    table[3] = static_cast<uint8_t>(size_code);
    table[4] = static_cast<uint8_t>(last_sector);
    table[8] = fill;
    return table;
}

inline Table table_for(const platform::device::Layout& layout, uint8_t fill = 0xF6) {
    return table_for(layout.size_code(), layout.sectors_per_track, fill);
}

// count sectors from sector on (cylinder, head), moved through the first
// buffer_size bytes of buffer.
inline platform::DiskRequest request(uint8_t function, int cylinder, int head, int sector, int count,
                                     std::vector<uint8_t>& buffer, size_t buffer_size) {
    platform::DiskRequest request;
    request.function = function;
    request.cylinder = static_cast<uint8_t>(cylinder);
    request.head = static_cast<uint8_t>(head);
    request.sector = static_cast<uint8_t>(sector);
    request.count = static_cast<uint8_t>(count);
    request.buffer = buffer.data();
    request.buffer_size = buffer_size;
    return request;
}

// The address fields of a track's sectors, R from first_r upward, at the
// start of buffer.
inline void put_address_list(std::vector<uint8_t>& buffer, int cylinder, int head,
                             const platform::device::Layout& layout, int first_r = 1) {
    for (int i = 0; i < layout.sectors_per_track; ++i) {
        uint8_t* field = buffer.data() + i * 4;
        field[0] = static_cast<uint8_t>(cylinder);
        field[1] = static_cast<uint8_t>(head);
        field[2] = static_cast<uint8_t>(first_r + i);
        field[3] = static_cast<uint8_t>(layout.size_code());
    }
}

}  // namespace bios_call
