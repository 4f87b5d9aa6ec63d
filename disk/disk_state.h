#pragma once
// Process-wide state of floppy access: the transfer buffers, the saved
// INT 1Eh vector, the drive types, the current format and the track store.
#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace disk {

inline constexpr int TRACK_BUFFER_SIZE = 9500;
inline constexpr int SECTOR_BUFFER_SIZE = 1025;
inline constexpr size_t TEMP_PATH_SIZE = 32;  // 31 characters and the terminator

struct DiskState {
    platform::Block track_buffer;           // never crosses a 64 KiB boundary
    uint8_t* sector_buffer = nullptr;       // one of the two areas below
    std::array<uint8_t, SECTOR_BUFFER_SIZE> sector_area_1{};
    std::array<uint8_t, SECTOR_BUFFER_SIZE> sector_area_2{};
    platform::ParameterTable saved_parameter_vector = nullptr;
    std::array<int16_t, 2> drive_types{};
    std::string temp_path;
};

}  // namespace disk
