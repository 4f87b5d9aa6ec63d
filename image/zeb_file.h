#pragma once
// A whole image file ("zeb file") in memory: its header and map checked
// against the file's size before anything is decoded, its data part decoded
// to the tracks it stores, and a file written from tracks. The tool and the
// drives over image files read and write them through here.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/memory.h"

namespace image {

// What a format leaves in every byte of a track: the tracks a file does not
// store read as this.
inline constexpr uint8_t BLANK_FILL = 0xF6;

struct ZebStart {
    ImageHeader header;
    TrackMap map{};
    uint64_t file_size = 0;
    uint32_t track_size = 0;
    int last_track = 0;
    std::vector<int> listed;  // tracks the map lists (readers take every nonzero entry), ascending
    std::vector<int> stored;  // the first of them, whose bytes the data part holds
};

// From the file's first 208 bytes (fewer when it is shorter) and its size;
// the bytes start with the magic. Nothing, with `error` saying why, for a
// file that is no image file to read: truncated, a format code outside
// 144..150, a drive other than A: or B:, sizes that disagree with the file.
[[nodiscard]] std::optional<ZebStart> read_zeb_start(std::span<const uint8_t> start, uint64_t file_size,
                                                     std::string& error);

// Takes the next bytes of the stored tracks, in map order; false for bytes
// past the last stored track.
using StoredBytes = std::function<bool(std::span<const uint8_t>)>;

// Hands the data part's bytes to `put`; empty, or why the data part is
// unusable. A compressed data part must decode to exactly the header's raw
// size.
[[nodiscard]] std::string decode_zeb_data(const ZebStart& start, std::span<const uint8_t> file,
                                          const StoredBytes& put);

// The diskette the file stands for as a raw image: the tracks in order,
// those not stored as a format leaves them.
[[nodiscard]] std::optional<std::vector<uint8_t>> read_zeb_raw(const ZebStart& start, std::span<const uint8_t> file,
                                                               std::string& error);

// A track's bytes (sector 1 first, one track size), or nothing when the
// source cannot give them.
using TrackSource = std::function<std::optional<std::span<const uint8_t>>(int track)>;

enum class [[nodiscard]] ZebWriteStatus : uint8_t {
    OK,
    NO_MEMORY,     // no dictionary fits the compressor
    WRITE_FAILED,  // the compressor's output failed
    NO_TRACK,      // the source gave no bytes for a track: the caller knows which
};

// The whole file into `out`: header and map, then every track the map marks
// with 1 up to the format's last one, raw or compressed as the header says
// (fast: by the fast compressor, in other bytes than the save's); the
// header at the end carries the final sizes.
ZebWriteStatus write_zeb(const ImageHeader& header, const TrackMap& map, const TrackSource& track,
                         std::vector<uint8_t>& out, platform::Memory& memory, bool fast = false);

// A track as the messages name it: "track 5 (cylinder 2, head 1)".
[[nodiscard]] std::string track_name(int track);

}  // namespace image
