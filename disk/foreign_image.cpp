/*
 * Turns the bytes of a diskette image into the stored tracks of one known format.
 * read_foreign_image loads an open file through DOS, foreign_image_of_bytes recognises and decodes
 * the container, and of_diskette copies the tracks that fit the format. The map and the track
 * bytes are filled together there, and track() depends on their agreement. A step that fails gives
 * an empty optional.
 */
#include "disk/foreign_image.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "types/format_table.h"
#include "platform/floppy/diskette_format.h"
#include "platform/floppy/image_file.h"

namespace disk {

namespace {

using platform::floppy::Diskette;
using platform::floppy::Track;

constexpr size_t READ_PIECE = 32768;

// The container's own words for the disk: a D88 disk name, or the lines
// of an IMD comment after its header line.
std::string comment_of(const Diskette& diskette) {
    // The D88 name ends at its first zero byte, or fills the array when there is none. A name that
    // is not empty wins over the IMD text.
    const auto& name = diskette.extras.d88_name;
    const auto end = std::find(name.begin(), name.end(), uint8_t{0});
    if (end != name.begin()) return std::string(name.begin(), end);
    const std::string& imd = diskette.extras.imd_header;
    const size_t line_end = imd.find('\n');
    if (line_end == std::string::npos) return {};
    std::string comment = imd.substr(line_end + 1);
    while (!comment.empty() && std::isspace(static_cast<unsigned char>(comment.back()))) comment.pop_back();
    return comment;
}

std::string shown_name(platform::floppy::Container container) {
    std::string name = platform::floppy::container_name(container);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

int ForeignImage::stored_tracks() const {
    return static_cast<int>(std::count_if(map_.begin(), map_.end(), [](uint8_t e) { return e != 0; }));
}

uint32_t ForeignImage::raw_size() const { return static_cast<uint32_t>(tracks_.size()); }

std::span<const uint8_t> ForeignImage::track(int t) const {
    if (t < 0 || t >= static_cast<int>(map_.size()) || map_[static_cast<size_t>(t)] == 0) return {};
    // Only stored tracks take up bytes, so the offset counts the stored tracks before t, not t
    // itself. With tracks 0, 2 and 3 stored, track 3 starts at 2 * track_size_.
    const auto before = std::count_if(map_.begin(), map_.begin() + t, [](uint8_t e) { return e != 0; });
    return std::span<const uint8_t>(tracks_).subspan(static_cast<size_t>(before) * track_size_, track_size_);
}

std::optional<ForeignImage> ForeignImage::of_diskette(const Diskette& diskette, std::string container,
                                                      uint32_t file_size) {
    const std::optional<int> kind = platform::floppy::format_kind_of(diskette);
    if (!kind) return std::nullopt;
    const disk::FormatInfo& format = *disk::format_info(*kind);
    ForeignImage image;
    image.container_ = std::move(container);
    image.format_kind_ = *kind;
    image.comment_ = comment_of(diskette);
    image.file_size_ = file_size;
    image.track_size_ = static_cast<uint32_t>(format.bytes_per_track());
    for (int t = 0; t <= format.last_track(); ++t) {
        const Track& track = diskette.track(t);
        // This test must come before the copying: the sector lookup below is dereferenced
        // unchecked, and track() needs exactly one track size of bytes for each map entry set.
        if (!platform::floppy::holds_layout(track, format.sectors_per_track, format.sector_size)) continue;
        image.map_[static_cast<size_t>(t)] = 1;
        // Sectors are looked up by number from 1, so the bytes come out in number order however
        // the track arranges them.
        for (int r = 1; r <= format.sectors_per_track; ++r) {
            const std::vector<uint8_t>& data = platform::floppy::only_sector_numbered(track, r)->data;
            image.tracks_.insert(image.tracks_.end(), data.begin(), data.end());
        }
    }
    return image;
}

std::optional<ForeignImage> foreign_image_of_bytes(std::span<const uint8_t> bytes) {
    // The system's own files are read by their own reader only.
    if (image::has_image_magic(bytes) || bytes.size() > FOREIGN_IMAGE_LIMIT) return std::nullopt;
    const std::optional<platform::floppy::Container> container = platform::floppy::container_of_bytes(bytes);
    if (!container) return std::nullopt;
    platform::floppy::Loaded<Diskette> diskette = platform::floppy::decode_image(bytes, *container, "image");
    if (!diskette.ok()) return std::nullopt;
    return ForeignImage::of_diskette(*diskette.value, shown_name(*container), static_cast<uint32_t>(bytes.size()));
}

std::optional<ForeignImage> read_foreign_image(platform::Dos& dos, int handle) {
    // A large file is none, and is not read to tell.
    const auto size = dos.seek(handle, 0, platform::SeekOrigin::END);
    if (!size.ok() || size.value > FOREIGN_IMAGE_LIMIT) return std::nullopt;
    // Finding the size left the file position at the end.
    if (!dos.seek(handle, 0, platform::SeekOrigin::START).ok()) return std::nullopt;
    std::vector<uint8_t> bytes;
    // The extra piece is room for the last read, which finds the end. A file of 40000 bytes grows
    // to 32768, 65536 and 72768 before being cut back to 40000, all without reallocating.
    bytes.reserve(size.value + READ_PIECE);
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + READ_PIECE);
        const auto got = dos.read(handle, bytes.data() + had, READ_PIECE);
        if (!got.ok()) return std::nullopt;
        // Drops the part of the piece the read did not fill. A short read does not end the loop;
        // only a read of 0 bytes does.
        bytes.resize(had + std::min(got.value, READ_PIECE));
        if (got.value == 0) break;
        if (bytes.size() > FOREIGN_IMAGE_LIMIT) return std::nullopt;
    }
    return foreign_image_of_bytes(bytes);
}

}  // namespace disk
