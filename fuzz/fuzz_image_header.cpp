// Image header and track map readers on arbitrary files: the header reader
// never reads past its input and whatever it accepts encodes back to the
// same 48 bytes; the reader of a file's start (header, then map, through
// DOS) accepts the same files, gives the map as the file holds it (zeros
// past a short end) and leaves the file at the data part.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "image/image_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/silent_devices.h"
#include "platform/vectors.h"

namespace {

using namespace platform;

class NoDisks : public DiskBios {
public:
    DiskReply call(const DiskRequest&) override { return {DISK_TIMEOUT, 0}; }
};

// Drive C: on a scratch directory of its own, removed at the end.
class FileDrive {
public:
    FileDrive() : dos_(bios_, vectors_, clock_, console_) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zeb-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        directory_ = pattern;
        dos_.mount({'C', directory_.string()});
    }
    ~FileDrive() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    FileDrive(const FileDrive&) = delete;
    FileDrive& operator=(const FileDrive&) = delete;

    Dos& dos_with(std::span<const uint8_t> bytes) {
        std::ofstream out(directory_ / "IMAGE.IMG", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) std::abort();
        return dos_;
    }

private:
    NoDisks bios_;
    InterruptVectors vectors_;
    StillClock clock_;
    SilentConsole console_;
    Dos dos_;
    std::filesystem::path directory_;
};

void check_header(std::span<const uint8_t> bytes, const image::ImageHeader& header) {
    if (bytes.size() < image::IMAGE_HEADER_SIZE || !image::has_image_magic(bytes)) std::abort();
    if (header.drive > 1 || !image::track_layout(header.format_kind)) std::abort();
    image::HeaderBytes again = image::encode_header(header);
    if (std::memcmp(again.data(), bytes.data(), again.size()) != 0) std::abort();
    if (image::comment_text(header).size() > image::IMAGE_COMMENT_SIZE) std::abort();
    auto layout = image::track_layout(header.format_kind);
    if (image::track_count(header) != header.raw_size / layout->track_size) std::abort();
}

void check_start(std::span<const uint8_t> bytes, const std::optional<image::ImageHeader>& header) {
    FileDrive drive;
    Dos& dos = drive.dos_with(bytes);
    auto file = image::open_image_for_reading(dos, "C:\\IMAGE.IMG");
    if (!file) std::abort();
    image::ImageStatus status = image::ImageStatus::READ_FAILED;
    std::optional<image::ImageStart> start = image::read_image_start(dos, file->handle(), status);
    if (start.has_value() != header.has_value()) std::abort();
    if (!start) {
        if (status != image::ImageStatus::UNKNOWN_FILE_TYPE) std::abort();
        return;
    }
    if (status != image::ImageStatus::OK) std::abort();
    if (image::encode_header(start->header) != image::encode_header(*header)) std::abort();
    for (size_t i = 0; i < image::TRACK_MAP_SIZE; ++i) {
        size_t at = image::IMAGE_HEADER_SIZE + i;
        if (start->map[i] != (at < bytes.size() ? bytes[at] : 0)) std::abort();
    }
    auto position = dos.seek(file->handle(), 0, SeekOrigin::CURRENT);
    if (!position.ok() || position.value != std::min<size_t>(bytes.size(), image::IMAGE_DATA_OFFSET)) {
        std::abort();
    }

    // What a save of these tracks would start with reads back the same.
    const int kind = start->header.format_kind;
    const int marked = image::count_marked_tracks(start->map, kind);
    if (marked < 0 || marked > image::track_layout(kind)->last_track + 1) std::abort();
    image::ImageHeader made = image::make_header(start->header.drive, kind, image::is_compressed(start->header),
                                                 start->map, image::comment_text(start->header));
    image::HeaderBytes made_bytes = image::encode_header(made);
    std::optional<image::ImageHeader> reread = image::decode_header(made_bytes);
    if (!reread || image::encode_header(*reread) != made_bytes) std::abort();
    if (made.raw_size != static_cast<uint32_t>(marked) * image::track_layout(kind)->track_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    std::optional<image::ImageHeader> header = image::decode_header(bytes);
    if (header) check_header(bytes, *header);
    check_start(bytes.first(std::min<size_t>(size, 4096)), header);
    return 0;
}
