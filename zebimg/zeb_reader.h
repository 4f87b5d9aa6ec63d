#pragma once
// The system's image files as the tool reads them: the header and map
// checked against the file's size before anything is decoded, the data
// part decoded to the tracks it stores, and those tracks as a diskette.
#include <cstdint>
#include <span>
#include <vector>

#include "image/image_file.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace zebimg {

using platform::floppy::Loaded;

struct ZebStart {
    image::ImageHeader header;
    image::TrackMap map{};
    uint64_t file_size = 0;
    uint32_t track_size = 0;
    int last_track = 0;
    std::vector<int> listed;  // tracks the map lists (readers take every nonzero entry), ascending
    std::vector<int> stored;  // the first of them, whose bytes the data part holds
};

// From the file's first 208 bytes (fewer when it is shorter) and its size;
// the bytes start with the magic. The error says why the file is no image
// file to read: truncated, a format code outside 144..150, a drive other
// than A: or B:, sizes that disagree with the file.
[[nodiscard]] Loaded<ZebStart> read_zeb_start(std::span<const uint8_t> start, uint64_t file_size);

// The diskette the file stands for: the stored tracks in the format's
// layout, every other track of the format formatted and empty (F6h, as a
// format leaves it). A compressed data part must decode to exactly the
// header's raw size.
[[nodiscard]] Loaded<platform::floppy::Diskette> read_zeb_diskette(const ZebStart& start,
                                                                   std::span<const uint8_t> file);

// The same diskette as a raw image, decoded straight into it (no diskette
// is built): the conversion to raw.
[[nodiscard]] Loaded<std::vector<uint8_t>> read_zeb_raw(const ZebStart& start, std::span<const uint8_t> file);

// A track as the messages name it: "track 5 (cylinder 2, head 1)".
[[nodiscard]] std::string track_name(int track);

}  // namespace zebimg
