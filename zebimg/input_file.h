#pragma once
// The files the tool reads: the system's image files ("zeb" files, raw or
// compressed data part) and raw, D88 and IMD diskette images, told apart
// by their content.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/outcome.h"
#include "image/zeb_file.h"

namespace zebimg {

using image::track_name;
using image::ZebStart;
using platform::floppy::Loaded;

enum class FileKind : uint8_t { ZEB, RAW, D88, IMD, FDI, DIM, TELEDISK, NFD, DCP, SCP, HFE, HFE_V3 };

[[nodiscard]] const char* kind_name(FileKind kind);
[[nodiscard]] platform::floppy::Container container_of(FileKind kind);

struct InputFile {
    std::string name;
    FileKind kind = FileKind::RAW;
    std::optional<ZebStart> zeb;  // a zeb file's header and map
    platform::floppy::Diskette diskette;  // a zeb file's tracks as a diskette
};

// Zeb by the magic, else a diskette container; the error names the file.
[[nodiscard]] Loaded<FileKind> kind_of_bytes(std::span<const uint8_t> bytes, const std::string& name);

// A regular file's bytes (anything else is refused, see input_path.h):
// mapped, so its pages are read where they lie, never copied; read where
// the file system cannot map it.
class FileBytes {
public:
    [[nodiscard]] static Loaded<FileBytes> open(const std::string& path);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&&) = delete;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    [[nodiscard]] std::span<const uint8_t> bytes() const;

private:
    FileBytes() = default;
    void* mapped_ = nullptr;
    size_t size_ = 0;
    std::vector<uint8_t> read_;
};

// The whole file read and decoded; every error starts with the name.
[[nodiscard]] Loaded<InputFile> decode_input(std::span<const uint8_t> bytes, const std::string& name);
[[nodiscard]] Loaded<InputFile> load_input(const std::string& path);

// A zeb file's header and map from its first bytes (the whole file or at
// least its first 208 bytes) and its size; the error says why it does not
// read.
[[nodiscard]] Loaded<ZebStart> zeb_start(std::span<const uint8_t> bytes, uint64_t file_size);

// A zeb file's header and map without the rest of the file (what info
// shows), or nothing when the file is no zeb file; an error when it is
// one that cannot be read.
struct ZebProbe {
    bool is_zeb = false;
    ZebStart start;
};
[[nodiscard]] Loaded<ZebProbe> probe_zeb(const std::string& path);

}  // namespace zebimg
