#include "image/foreign_image.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "disk/format_table.h"
#include "platform/floppy/image_file.h"

namespace image {

namespace {

using platform::floppy::Diskette;
using platform::floppy::Sector;
using platform::floppy::SectorError;
using platform::floppy::Track;

constexpr size_t BOOT_SECTORS_PER_TRACK = 24;
constexpr size_t READ_PIECE = 32768;

uint8_t size_code_of(int sector_size) {
    uint8_t code = 0;
    while ((128 << code) < sector_size) ++code;
    return code;
}

// Sector r of the track when it is the only one of that number.
const Sector* sector_numbered(const Track& track, int r) {
    const Sector* found = nullptr;
    for (const Sector& s : track.sectors) {
        if (s.r != r) continue;
        if (found) return nullptr;
        found = &s;
    }
    return found;
}

// The track in the format's layout: exactly sectors 1..n, each of the
// format's size and with its data (a data CRC error keeps the data read).
bool whole_in_layout(const Track& track, const disk::FormatInfo& format) {
    if (!track.formatted || track.sectors.size() != static_cast<size_t>(format.sectors_per_track)) return false;
    const uint8_t code = size_code_of(format.sector_size);
    for (int r = 1; r <= format.sectors_per_track; ++r) {
        const Sector* s = sector_numbered(track, r);
        if (!s || s->fm || s->n != code || s->data.size() != static_cast<size_t>(format.sector_size)) return false;
        if (s->error != SectorError::NONE && s->error != SectorError::DATA_CRC) return false;
    }
    return true;
}

// Sectors per track and sector size of track 0 when it is numbered 1..n
// with one size: what detection reads the first sectors with.
std::optional<std::pair<int, int>> first_track_layout(const Diskette& diskette) {
    const Track& track = diskette.track(0, 0);
    if (!track.formatted || track.sectors.empty()) return std::nullopt;
    const uint8_t code = track.sectors.front().n;
    if (code > 7) return std::nullopt;
    const int n = static_cast<int>(track.sectors.size());
    for (int r = 1; r <= n; ++r) {
        const Sector* s = sector_numbered(track, r);
        if (!s || s->n != code) return std::nullopt;
    }
    return std::pair{n, 128 << code};
}

// The container's own words for the disk: a D88 disk name, or the lines
// of an IMD comment after its header line.
std::string comment_of(const Diskette& diskette) {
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

std::optional<int> foreign_format_kind(const Diskette& diskette) {
    const auto layout = first_track_layout(diskette);
    if (!layout) return std::nullopt;
    const auto [sectors, size] = *layout;
    const std::vector<uint8_t>& boot = sector_numbered(diskette.track(0, 0), 1)->data;
    const int boot_spt = boot.size() > BOOT_SECTORS_PER_TRACK ? boot[BOOT_SECTORS_PER_TRACK] : -1;
    const disk::FormatInfo* dos = nullptr;
    const disk::FormatInfo* plain = nullptr;
    for (const disk::FormatInfo& f : disk::FORMAT_TABLE) {
        if (f.sectors_per_track != sectors || f.sector_size != size) continue;
        (f.dos_file_system ? dos : plain) = &f;
    }
    // A geometry with a plain format of its own (512/18, 512/9, 1024/8)
    // is that one unless its boot sector says the DOS format; 15 x 512 has
    // only the DOS one.
    if (dos && (boot_spt == sectors || !plain)) return dos->kind;
    if (plain) return plain->kind;
    return std::nullopt;
}

int ForeignImage::stored_tracks() const {
    return static_cast<int>(std::count_if(map_.begin(), map_.end(), [](uint8_t e) { return e != 0; }));
}

uint32_t ForeignImage::raw_size() const { return static_cast<uint32_t>(tracks_.size()); }

std::span<const uint8_t> ForeignImage::track(int t) const {
    if (t < 0 || t >= static_cast<int>(map_.size()) || map_[static_cast<size_t>(t)] == 0) return {};
    const auto before = std::count_if(map_.begin(), map_.begin() + t, [](uint8_t e) { return e != 0; });
    return std::span<const uint8_t>(tracks_).subspan(static_cast<size_t>(before) * track_size_, track_size_);
}

std::optional<ForeignImage> ForeignImage::of_diskette(const Diskette& diskette, std::string container,
                                                      uint32_t file_size) {
    const std::optional<int> kind = foreign_format_kind(diskette);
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
        if (!whole_in_layout(track, format)) continue;
        image.map_[static_cast<size_t>(t)] = 1;
        for (int r = 1; r <= format.sectors_per_track; ++r) {
            const std::vector<uint8_t>& data = sector_numbered(track, r)->data;
            image.tracks_.insert(image.tracks_.end(), data.begin(), data.end());
        }
    }
    return image;
}

std::optional<ForeignImage> foreign_image_of_bytes(std::span<const uint8_t> bytes) {
    // The system's own files are read by their own reader only.
    if (has_image_magic(bytes) || bytes.size() > FOREIGN_IMAGE_LIMIT) return std::nullopt;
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
    if (!dos.seek(handle, 0, platform::SeekOrigin::START).ok()) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(size.value + READ_PIECE);
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + READ_PIECE);
        const auto got = dos.read(handle, bytes.data() + had, READ_PIECE);
        if (!got.ok()) return std::nullopt;
        bytes.resize(had + std::min(got.value, READ_PIECE));
        if (got.value == 0) break;
        if (bytes.size() > FOREIGN_IMAGE_LIMIT) return std::nullopt;
    }
    return foreign_image_of_bytes(bytes);
}

}  // namespace image
