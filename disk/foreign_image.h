#pragma once
// Diskette image files of the drives' containers (raw, D88, IMD and any
// other the floppy layer reads) as sources of file to disk and of the
// preview: such a file stands for an image file of all tracks of the
// format its diskette is in. The file is read whole through DOS and
// decoded by the container code, which only turns bytes into a diskette.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_file.h"
#include "platform/dos.h"
#include "platform/floppy/diskette.h"

namespace disk {

// Larger files are no diskette image (a raw one is at most 1474560 bytes;
// a D88 file may hold a few disks).
inline constexpr size_t FOREIGN_IMAGE_LIMIT = 16u << 20;

class ForeignImage {
public:
    // "RAW", "D88", "IMD": what the type lines show in place of 圧縮/非圧縮.
    [[nodiscard]] const std::string& container() const { return container_; }
    [[nodiscard]] int format_kind() const { return format_kind_; }
    // What the container keeps in place of a comment (a D88 disk name, an
    // IMD comment); empty for a raw file. Any bytes: the screen cuts it.
    [[nodiscard]] const std::string& comment() const { return comment_; }
    // 1 for every track the diskette holds whole in the format's layout
    // (sectors 1..n of the format's size, each with its data); a track
    // that is unformatted or laid out otherwise is not stored.
    [[nodiscard]] const image::TrackMap& map() const { return map_; }
    [[nodiscard]] int stored_tracks() const;
    // Bytes of the stored tracks, as an image file's raw_size.
    [[nodiscard]] uint32_t raw_size() const;
    [[nodiscard]] uint32_t file_size() const { return file_size_; }
    // Stored track t as the disk service writes it: sectors 1..n in order,
    // one track size of bytes; empty for a track not stored.
    [[nodiscard]] std::span<const uint8_t> track(int t) const;

    // The diskette as a source, or nothing when it is in none of the
    // system's formats (told by cylinder 0 head 0, as detection tells it).
    [[nodiscard]] static std::optional<ForeignImage> of_diskette(const platform::floppy::Diskette& diskette,
                                                                 std::string container, uint32_t file_size);

private:
    std::string container_;
    int format_kind_ = 0;
    std::string comment_;
    image::TrackMap map_{};
    uint32_t file_size_ = 0;
    uint32_t track_size_ = 0;
    std::vector<uint8_t> tracks_;  // the stored tracks back to back, in track order
};

// Reads the open file from its start and decodes it; nothing when it is no
// diskette image, is one of the system's own image files (those go through
// read_image_start), its diskette is in none of the formats, or a read
// fails.
[[nodiscard]] std::optional<ForeignImage> read_foreign_image(platform::Dos& dos, int handle);

// The same from the file's bytes.
[[nodiscard]] std::optional<ForeignImage> foreign_image_of_bytes(std::span<const uint8_t> bytes);

}  // namespace disk
