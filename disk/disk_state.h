#pragma once
// Process-wide state of floppy access: the transfer buffers, the saved
// INT 1Eh vector, the current format and the track store.
#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "types/track_map.h"

namespace disk {

inline constexpr int TRACK_BUFFER_SIZE = 9500;
inline constexpr int SECTOR_BUFFER_SIZE = 1025;
inline constexpr size_t TEMP_PATH_SIZE = 32;  // 31 characters and the terminator

// Geometry of the format last applied; every track loop reads it.
struct CurrentFormat {
    int16_t kind = 0;  // FormatKind of the last apply_format, 0 before the first
    int sectors_per_track = 0;
    int bytes_per_track = 0;
    int sector_size = 512;
    int last_track = 159;
    const char* format_name = "";
    const char* bar_blank = "";
};

// One track held by the store: N empty, X in the XMS block, C in its own far
// block, F in the temporary file.
struct TrackSlot {
    char kind = 'N';
    uint8_t track = 255;
    uint32_t offset = 0;
    platform::Block memory;
    bool stored = false;  // a track was put in since the plan
};

struct TrackStore {
    std::array<TrackSlot, MAX_TRACKS> slots{};
    uint16_t xms_handle = 0;
    bool temp_file_used = false;     // the last plan has F slots
    bool temp_file_created = false;  // TEMP.ZEB was made since the operation began
};

struct DiskState {
    platform::Block track_buffer;           // never crosses a 64 KiB boundary
    platform::Block skipped_track_buffer;   // a first block that crossed; kept so the second lies past it
    uint8_t* sector_buffer = nullptr;       // one of the two areas below
    std::array<uint8_t, SECTOR_BUFFER_SIZE> sector_area_1{};
    std::array<uint8_t, SECTOR_BUFFER_SIZE> sector_area_2{};
    platform::ParameterTable saved_parameter_vector = nullptr;
    std::string temp_path;
    CurrentFormat current_format;
    TrackStore store;
};

}  // namespace disk
