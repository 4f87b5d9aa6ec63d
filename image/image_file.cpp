#include "image/image_file.h"

#include "types/format_table.h"

#include <algorithm>
#include <cstring>

namespace image {

namespace {

void put_u32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t get_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

bool write_all(platform::Dos& dos, int handle, const uint8_t* bytes, size_t count) {
    auto written = dos.write(handle, bytes, count);
    return written.ok() && written.value == count;
}

}  // namespace

std::optional<TrackLayout> track_layout(int format_kind) {
    const disk::FormatInfo* info = disk::format_info(format_kind);
    if (!info) return std::nullopt;
    return TrackLayout{static_cast<uint32_t>(info->bytes_per_track()), info->last_track()};
}

HeaderBytes encode_header(const ImageHeader& header) {
    HeaderBytes out{};
    std::copy(IMAGE_MAGIC.begin(), IMAGE_MAGIC.end(), out.begin());
    out[5] = header.drive;
    out[6] = header.format_kind;
    out[7] = header.compressed;
    put_u32(&out[8], header.raw_size);
    put_u32(&out[12], header.stored_size);
    std::copy(header.comment.begin(), header.comment.end(), out.begin() + 16);
    return out;
}

bool has_image_magic(std::span<const uint8_t> bytes) {
    return bytes.size() >= IMAGE_MAGIC_SIZE && std::equal(IMAGE_MAGIC.begin(), IMAGE_MAGIC.end(), bytes.begin());
}

std::optional<ImageHeader> decode_header(std::span<const uint8_t> bytes) {
    if (!has_image_magic(bytes) || bytes.size() < IMAGE_HEADER_SIZE) return std::nullopt;
    ImageHeader header;
    header.drive = bytes[5];
    header.format_kind = bytes[6];
    header.compressed = bytes[7];
    header.raw_size = get_u32(&bytes[8]);
    header.stored_size = get_u32(&bytes[12]);
    std::copy(bytes.begin() + 16, bytes.begin() + 48, header.comment.begin());
    // A drive other than A: or B: would have readers address another drive.
    if (header.drive > 1 || !track_layout(header.format_kind)) return std::nullopt;
    return header;
}

std::string_view comment_text(const ImageHeader& header) {
    const char* text = reinterpret_cast<const char*>(header.comment.data());
    size_t length = 0;
    while (length < IMAGE_COMMENT_SIZE && text[length] != 0) ++length;
    return {text, length};
}

uint32_t track_count(const ImageHeader& header) {
    auto layout = track_layout(header.format_kind);
    return layout ? header.raw_size / layout->track_size : 0;
}

int count_marked_tracks(const TrackMap& map, int format_kind) {
    auto layout = track_layout(format_kind);
    if (!layout) return 0;
    int count = 0;
    for (int t = 0; t <= layout->last_track; ++t) count += map[t] == 1;
    return count;
}

ImageHeader make_header(int drive, int format_kind, bool compressed, const TrackMap& map, std::string_view comment) {
    ImageHeader header;
    header.drive = static_cast<uint8_t>(drive);
    header.format_kind = static_cast<uint8_t>(format_kind);
    header.compressed = compressed ? 1 : 0;
    auto layout = track_layout(format_kind);
    uint32_t size = layout ? static_cast<uint32_t>(count_marked_tracks(map, format_kind)) * layout->track_size : 0;
    header.raw_size = size;
    header.stored_size = size;
    std::memcpy(header.comment.data(), comment.data(), std::min(comment.size(), IMAGE_COMMENT_SIZE));
    return header;
}

void finish_compressed_header(ImageHeader& header, uint32_t bytes_given, uint32_t output_count) {
    header.raw_size = bytes_given;
    header.stored_size = output_count + 1;
}

ImageStatus write_image_start(platform::Dos& dos, int handle, const ImageHeader& header, const TrackMap& map) {
    std::array<uint8_t, IMAGE_DATA_OFFSET> unit{};
    HeaderBytes bytes = encode_header(header);
    std::copy(bytes.begin(), bytes.end(), unit.begin());
    std::copy(map.begin(), map.end(), unit.begin() + IMAGE_HEADER_SIZE);
    return write_all(dos, handle, unit.data(), unit.size()) ? ImageStatus::OK : ImageStatus::WRITE_FAILED;
}

ImageStatus rewrite_image_header(platform::Dos& dos, int handle, const ImageHeader& header) {
    auto position = dos.seek(handle, 0, platform::SeekOrigin::START);
    if (!position.ok() || position.value != 0) return ImageStatus::WRITE_FAILED;
    HeaderBytes bytes = encode_header(header);
    return write_all(dos, handle, bytes.data(), bytes.size()) ? ImageStatus::OK : ImageStatus::WRITE_FAILED;
}

size_t read_fully(platform::Dos& dos, int handle, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        auto got = dos.read(handle, buffer + done, count - done);
        if (!got.ok() || got.value == 0) break;
        done += std::min(got.value, count - done);
    }
    return done;
}

std::optional<ImageStart> read_image_start(platform::Dos& dos, int handle, ImageStatus& status) {
    HeaderBytes bytes{};
    size_t got = read_fully(dos, handle, bytes.data(), bytes.size());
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

std::optional<ImageHeader> read_image_header(platform::Dos& dos, int handle) {
    HeaderBytes bytes{};
    size_t got = read_fully(dos, handle, bytes.data(), bytes.size());
    return decode_header(std::span<const uint8_t>(bytes.data(), got));
}

bool is_stored_track(const TrackMap& map, int format_kind, int track) {
    auto layout = track_layout(format_kind);
    return layout && track >= 0 && track <= layout->last_track && map[track] != 0;
}

uint32_t raw_track_offset(int format_kind, int k) {
    auto layout = track_layout(format_kind);
    return IMAGE_DATA_OFFSET + (layout ? static_cast<uint32_t>(k) * layout->track_size : 0);
}

bool ImageFile::close() {
    if (handle_ < 0) return true;
    int handle = handle_;
    handle_ = -1;
    return dos_->close(handle).ok();
}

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
