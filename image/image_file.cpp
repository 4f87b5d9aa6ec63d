// Image files, header and track map, as both the writers and the readers
// lay them out.
//
// Header (48 bytes, integers little-endian):
//   00h 5  magic "KWOCP"        08h 4  raw size
//   05h 1  drive (0 A:, 1 B:)   0Ch 4  stored size
//   06h 1  format kind          10h 32 comment, zero-padded
//   07h 1  compressed (1)
// 30h 160  track map, one byte per track
// D0h      data part
#include "image/image_file.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "types/format_table.h"

namespace image {

namespace {

constexpr size_t MAGIC = 0x00;
constexpr size_t DRIVE = 0x05;
constexpr size_t FORMAT_KIND = 0x06;
constexpr size_t COMPRESSED = 0x07;
constexpr size_t RAW_SIZE = 0x08;
constexpr size_t STORED_SIZE = 0x0C;
constexpr size_t COMMENT = 0x10;
// The asserts tie the offsets to the sizes declared in the header, so a change to one alone stops
// the build.
static_assert(MAGIC + IMAGE_MAGIC_SIZE == DRIVE);
static_assert(COMMENT + IMAGE_COMMENT_SIZE == IMAGE_HEADER_SIZE);
static_assert(IMAGE_DATA_OFFSET == 0xD0);

// A short count without an error, as DOS gives on a full disk, is a failure too.
bool write_all(platform::Dos& dos, int handle, const uint8_t* bytes, size_t count) {
    auto written = dos.write(handle, bytes, count);
    return written.ok() && written.value == count;
}

}  // namespace

// Nullopt for a kind the format table lacks; decode_header relies on that to refuse such files.
// last_track is a track number, so loops over the map include it.
std::optional<TrackLayout> track_layout(int format_kind) {
    const disk::FormatInfo* info = disk::format_info(format_kind);
    if (!info) return std::nullopt;
    return TrackLayout{static_cast<uint32_t>(info->bytes_per_track()), info->last_track()};
}

// The fields fill all 48 bytes, and the comment is copied whole with its padding.
HeaderBytes encode_header(const ImageHeader& header) {
    HeaderBytes out{};
    std::copy(IMAGE_MAGIC.begin(), IMAGE_MAGIC.end(), out.begin() + MAGIC);
    out[DRIVE] = header.drive;
    out[FORMAT_KIND] = header.format_kind;
    out[COMPRESSED] = header.compressed;
    platform::put_le32(&out[RAW_SIZE], header.raw_size);
    platform::put_le32(&out[STORED_SIZE], header.stored_size);
    std::copy(header.comment.begin(), header.comment.end(), out.begin() + COMMENT);
    return out;
}

// The size test comes first, so a span shorter than the magic is never compared.
bool has_image_magic(std::span<const uint8_t> bytes) {
    return bytes.size() >= IMAGE_MAGIC_SIZE && std::equal(IMAGE_MAGIC.begin(), IMAGE_MAGIC.end(), bytes.begin() + MAGIC);
}

// Checks the magic, the length, the drive and the format kind; the compressed byte and both sizes
// are returned as read.
std::optional<ImageHeader> decode_header(std::span<const uint8_t> bytes) {
    if (!has_image_magic(bytes) || bytes.size() < IMAGE_HEADER_SIZE) return std::nullopt;
    ImageHeader header;
    header.drive = bytes[DRIVE];
    header.format_kind = bytes[FORMAT_KIND];
    header.compressed = bytes[COMPRESSED];
    header.raw_size = platform::get_le32(&bytes[RAW_SIZE]);
    header.stored_size = platform::get_le32(&bytes[STORED_SIZE]);
    std::copy_n(bytes.begin() + COMMENT, IMAGE_COMMENT_SIZE, header.comment.begin());
    // A drive other than A: or B: would have readers address another drive.
    if (header.drive > 1 || !track_layout(header.format_kind)) return std::nullopt;
    return header;
}

// The view points into header and must not outlive it. A comment that fills all 32 bytes has no
// terminating zero, hence the bound on the length.
std::string_view comment_text(const ImageHeader& header) {
    const char* text = reinterpret_cast<const char*>(header.comment.data());
    size_t length = 0;
    while (length < IMAGE_COMMENT_SIZE && text[length] != 0) ++length;
    return {text, length};
}

// The division drops a partial track: a raw size of two and a half tracks gives 2. An unknown
// format gives 0.
uint32_t track_count(const ImageHeader& header) {
    auto layout = track_layout(header.format_kind);
    return layout ? header.raw_size / layout->track_size : 0;
}

// Map entries past the format's last track do not count, whatever they hold.
int count_marked_tracks(const TrackMap& map, int format_kind) {
    auto layout = track_layout(format_kind);
    if (!layout) return 0;
    int count = 0;
    for (int t = 0; t <= layout->last_track; ++t) count += map[t] == 1;
    return count;
}

// Both sizes start as the marked tracks' bytes: three marked tracks of 9216 bytes give 27648. That
// is final for an uncompressed image; for a compressed one finish_compressed_header replaces them.
ImageHeader make_header(int drive, int format_kind, bool compressed, const TrackMap& map, std::string_view comment) {
    ImageHeader header;
    header.drive = static_cast<uint8_t>(drive);
    header.format_kind = static_cast<uint8_t>(format_kind);
    header.compressed = compressed ? 1 : 0;
    auto layout = track_layout(format_kind);
    uint32_t size = layout ? static_cast<uint32_t>(count_marked_tracks(map, format_kind)) * layout->track_size : 0;
    header.raw_size = size;
    header.stored_size = size;
    // A longer comment is cut at 32 bytes and then has no terminating zero, which comment_text
    // allows for.
    std::memcpy(header.comment.data(), comment.data(), std::min(comment.size(), IMAGE_COMMENT_SIZE));
    return header;
}

// Changes the header in memory only; the file gets the new sizes through rewrite_image_header.
void finish_compressed_header(ImageHeader& header, uint32_t bytes_given, uint32_t output_count) {
    header.raw_size = bytes_given;
    header.stored_size = output_count + 1;
}

// Overwrites the 48 header bytes in place and leaves the track map alone. On success the handle
// stands just after the header, so a caller that goes on with the data must seek first.
ImageStatus rewrite_image_header(platform::Dos& dos, int handle, const ImageHeader& header) {
    auto position = dos.seek(handle, 0, platform::SeekOrigin::START);
    if (!position.ok() || position.value != 0) return ImageStatus::WRITE_FAILED;
    HeaderBytes bytes = encode_header(header);
    return write_all(dos, handle, bytes.data(), bytes.size()) ? ImageStatus::OK : ImageStatus::WRITE_FAILED;
}

// Repeats short reads until count bytes are in, the file ends or a read fails. The result does not
// tell the last two apart; callers compare it with count.
size_t read_fully(platform::Dos& dos, int handle, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        auto got = dos.read(handle, buffer + done, count - done);
        if (!got.ok() || got.value == 0) break;
        // The cap keeps done from passing count, since count - done would otherwise wrap to a huge
        // size.
        done += std::min(got.value, count - done);
    }
    return done;
}

// There is no seek here: the handle must be at the start of the file, and the map is read from
// where the header ended. status is set on both ways out.
std::optional<ImageStart> read_image_start(platform::Dos& dos, int handle, ImageStatus& status) {
    HeaderBytes bytes{};
    size_t got = read_fully(dos, handle, bytes.data(), bytes.size());
    // Passing just the bytes read makes a short file fail the length test instead of having the
    // buffer's zeros decoded as fields.
    auto header = decode_header(std::span<const uint8_t>(bytes.data(), got));
    if (!header) {
        status = ImageStatus::UNKNOWN_FILE_TYPE;
        return std::nullopt;
    }
    ImageStart start{*header, {}};
    (void)read_fully(dos, handle, start.map.data(), start.map.size());
    status = ImageStatus::OK;
    return start;
}

// Like read_image_start, needs the handle at the start of the file, but stops before the track map
// and gives no reason for a failure.
std::optional<ImageHeader> read_image_header(platform::Dos& dos, int handle) {
    HeaderBytes bytes{};
    size_t got = read_fully(dos, handle, bytes.data(), bytes.size());
    return decode_header(std::span<const uint8_t>(bytes.data(), got));
}

// The range is tested before the map is indexed, so any track number may be passed, negative ones
// included.
bool is_stored_track(const TrackMap& map, int format_kind, int track) {
    auto layout = track_layout(format_kind);
    return layout && track >= 0 && track <= layout->last_track && map[track] != 0;
}

// k counts tracks in the data part from 0, where unmarked tracks take no room, so it is not the
// disk's track number. With 9216-byte tracks, k = 2 gives 208 + 18432 = 18640.
uint32_t raw_track_offset(int format_kind, int k) {
    auto layout = track_layout(format_kind);
    return IMAGE_DATA_OFFSET + (layout ? static_cast<uint32_t>(k) * layout->track_size : 0);
}

// The DOS error is dropped here and in create_image_file: the caller learns only that there is no
// file.
std::optional<ImageFile> open_image_for_reading(platform::Dos& dos, std::string_view path) {
    auto opened = dos.open(path, platform::OpenMode::READ);
    if (!opened.ok()) return std::nullopt;
    return ImageFile(dos, opened.value);
}

std::optional<ImageFile> create_image_file(platform::Dos& dos, std::string_view path) {
    auto created = dos.create(path, 0);
    if (!created.ok()) return std::nullopt;
    return ImageFile(dos, created.value);
}

}  // namespace image
