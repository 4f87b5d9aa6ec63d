#pragma once
// Image files: the 48-byte header, the 160-byte track map and the data part
// behind them (raw tracks, or one compressed stream of them). Integers are
// little-endian. Files are read and written through DOS handles only, which
// never translate line ends or end-of-file bytes: the header's integers and
// flags are raw bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_file.h"
#include "types/track_map.h"

namespace image {

inline constexpr size_t IMAGE_HEADER_SIZE = 48;
inline constexpr size_t TRACK_MAP_SIZE = 160;
inline constexpr uint32_t IMAGE_DATA_OFFSET = IMAGE_HEADER_SIZE + TRACK_MAP_SIZE;  // 208
inline constexpr size_t IMAGE_COMMENT_SIZE = 32;
inline constexpr size_t IMAGE_MAGIC_SIZE = 5;
inline constexpr std::array<uint8_t, IMAGE_MAGIC_SIZE> IMAGE_MAGIC = {'K', 'W', 'O', 'C', 'P'};

// The used-track map as the file stores it, byte for byte.
using TrackMap = disk::TrackMap;
static_assert(std::tuple_size_v<TrackMap> == TRACK_MAP_SIZE);
using HeaderBytes = std::array<uint8_t, IMAGE_HEADER_SIZE>;

struct ImageHeader {
    uint8_t drive = 0;        // 0 = A:, 1 = B:
    uint8_t format_kind = 0;  // a FormatKind
    uint8_t compressed = 0;   // 1 = one compressed stream, anything else raw
    uint32_t raw_size = 0;    // bytes of track data the data part stands for
    uint32_t stored_size = 0; // raw: raw_size; compressed: output count + 1
    std::array<uint8_t, IMAGE_COMMENT_SIZE> comment{};  // zero-padded, no terminator when full
};

// Track size and last track index of a format as the data part lays it out.
struct TrackLayout {
    uint32_t track_size = 0;
    int last_track = 0;
};

// Nothing for a code that is no FormatKind.
[[nodiscard]] std::optional<TrackLayout> track_layout(int format_kind);

// --- Header bytes -----------------------------------------------------------

[[nodiscard]] HeaderBytes encode_header(const ImageHeader& header);

// True when the bytes start with the magic (a shorter input never does).
[[nodiscard]] bool has_image_magic(std::span<const uint8_t> bytes);

// The header of an image file, or nothing for "Unknown file type": no
// magic, fewer than 48 bytes, a format_kind outside 144..150, or a drive
// other than 0 and 1. Every reader goes through here.
[[nodiscard]] std::optional<ImageHeader> decode_header(std::span<const uint8_t> bytes);

// The comment's bytes up to the first zero, at most 32.
[[nodiscard]] std::string_view comment_text(const ImageHeader& header);

[[nodiscard]] inline bool is_compressed(const ImageHeader& header) { return header.compressed == 1; }

// raw_size divided by the format's track size, remainder dropped; 0 for an
// unknown format.
[[nodiscard]] uint32_t track_count(const ImageHeader& header);

// --- Writer steps -----------------------------------------------------------

// Map entries equal to 1 from track 0 to the format's last track.
[[nodiscard]] int count_marked_tracks(const TrackMap& map, int format_kind);

// The header a save starts with: magic, drive, format, compression flag,
// both sizes = marked tracks x track size, and the comment cut to 32 bytes
// (a double-byte character that would straddle the end keeps its first
// byte only, as the field holds bytes).
[[nodiscard]] ImageHeader make_header(int drive, int format_kind, bool compressed, const TrackMap& map,
                                      std::string_view comment);

// The sizes of a compressed file once the compressor has finished: the bytes
// given to it and its output count plus one. A raw file keeps the planned
// sizes.
void finish_compressed_header(ImageHeader& header, uint32_t bytes_given, uint32_t output_count);

enum class [[nodiscard]] ImageStatus : uint8_t {
    OK,
    UNKNOWN_FILE_TYPE,
    READ_FAILED,
    WRITE_FAILED,
};

// Seeks to offset 0 and writes the 48-byte header again.
ImageStatus rewrite_image_header(platform::Dos& dos, int handle, const ImageHeader& header);

// --- Reader steps -----------------------------------------------------------

struct ImageStart {
    ImageHeader header;
    TrackMap map{};  // entries past the end of a short file read as 0
};

// Reads the header and checks it (decode_header), then the map; the handle
// is left at the data part.
[[nodiscard]] std::optional<ImageStart> read_image_start(platform::Dos& dos, int handle, ImageStatus& status);

// Reads only the header (the preview); nothing for an unknown file type or
// a failed read.
[[nodiscard]] std::optional<ImageHeader> read_image_header(platform::Dos& dos, int handle);

// Readers treat every nonzero entry up to the format's last track as a
// stored track.
[[nodiscard]] bool is_stored_track(const TrackMap& map, int format_kind, int track);

// Offset in a raw file of the k-th stored track (counting from 0).
[[nodiscard]] uint32_t raw_track_offset(int format_kind, int k);

// Reads up to count bytes, as many DOS reads as it takes; returns the bytes
// read (fewer at the end of the file). Read failures give what was read.
[[nodiscard]] size_t read_fully(platform::Dos& dos, int handle, uint8_t* buffer, size_t count);

// --- Files ------------------------------------------------------------------

// One open DOS file, closed when the owner lets go of it.
using ImageFile = platform::DosFile;

// Opens an existing file for reading; nothing when DOS refuses.
[[nodiscard]] std::optional<ImageFile> open_image_for_reading(platform::Dos& dos, std::string_view path);
// Creates (or truncates) a file for writing; nothing when DOS refuses.
[[nodiscard]] std::optional<ImageFile> create_image_file(platform::Dos& dos, std::string_view path);

}  // namespace image
