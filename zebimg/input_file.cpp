/*
 * Tells diskette files apart by their content and decodes them into an InputFile. load_input opens
 * a path as FileBytes and passes the bytes to decode_input, which asks kind_of_bytes for the kind
 * and then takes either the zeb path or the common container decoder. probe_zeb is the short way:
 * it reads no more than the start of a file and yields only a zeb header and map. Failures travel
 * back as the error of a Loaded value.
 */
#include "zebimg/input_file.h"

#include <sys/mman.h>

#include <array>

#include "platform/floppy/host_file.h"
#include "platform/floppy/zeb_container.h"
#include "zebimg/input_path.h"

namespace zebimg {

namespace {

using platform::floppy::Container;

}  // namespace

const char* kind_name(FileKind kind) {
    // There is no default, so a compiler can warn when a kind is added to the enum and not here.
    switch (kind) {
    case FileKind::ZEB: return "zeb";
    case FileKind::D88: return "D88";
    case FileKind::IMD: return "IMD";
    case FileKind::FDI:
    case FileKind::DIM:
    case FileKind::TELEDISK:
    case FileKind::NFD:
    case FileKind::DCP:
    case FileKind::SCP:
    case FileKind::HFE:
    case FileKind::HFE_V3: return platform::floppy::container_name(container_of(kind));
    case FileKind::RAW: break;
    }
    return "raw";
}

Container container_of(FileKind kind) {
    switch (kind) {
    case FileKind::D88: return Container::D88;
    case FileKind::IMD: return Container::IMD;
    case FileKind::ZEB: return Container::ZEB;
    case FileKind::FDI: return Container::FDI;
    case FileKind::DIM: return Container::DIM;
    case FileKind::TELEDISK: return Container::TELEDISK;
    case FileKind::NFD: return Container::NFD;
    case FileKind::DCP: return Container::DCP;
    case FileKind::SCP: return Container::SCP;
    case FileKind::HFE: return Container::HFE;
    case FileKind::HFE_V3: return Container::HFE_V3;
    case FileKind::RAW: break;
    }
    return Container::RAW;
}

Loaded<ZebStart> zeb_start(std::span<const uint8_t> bytes, uint64_t file_size) {
    std::string error;
    // The span is cut to the bytes there are, as first() must not be asked for more than the span
    // holds. file_size is passed apart because bytes may be only the beginning of the file.
    std::optional<ZebStart> start =
        image::read_zeb_start(bytes.first(std::min(bytes.size(), size_t{image::IMAGE_DATA_OFFSET})), file_size, error);
    if (!start) return Loaded<ZebStart>::failure(error);
    return Loaded<ZebStart>::success(std::move(*start));
}

Loaded<FileKind> kind_of_bytes(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<FileKind>;
    // When no container is recognised, FFh stands in as a value that matches no case, and control
    // falls out of the switch to the error below.
    switch (platform::floppy::container_of_bytes(bytes).value_or(static_cast<Container>(0xFF))) {
    case Container::RAW: return Result::success(FileKind::RAW);
    case Container::D88: return Result::success(FileKind::D88);
    case Container::IMD: return Result::success(FileKind::IMD);
    case Container::ZEB: return Result::success(FileKind::ZEB);
    case Container::FDI: return Result::success(FileKind::FDI);
    case Container::DIM: return Result::success(FileKind::DIM);
    case Container::TELEDISK: return Result::success(FileKind::TELEDISK);
    case Container::NFD: return Result::success(FileKind::NFD);
    case Container::DCP: return Result::success(FileKind::DCP);
    case Container::SCP: return Result::success(FileKind::SCP);
    case Container::HFE: return Result::success(FileKind::HFE);
    case Container::HFE_V3: return Result::success(FileKind::HFE_V3);
    }
    return Result::failure(name + ": " + std::to_string(bytes.size()) +
                           " bytes, neither an image file (no KWOCP) nor a D88, IMD, TeleDisk, FDI, NFD, DCP/DCU, DIM, "
                           "SCP, HFE or raw diskette image "
                           "(raw images are 737280, 1228800, 1474560 or 1261568 bytes)");
}

// A zeb file gets its own path because its header and map are kept beside the diskette; for other
// kinds zeb stays empty.
Loaded<InputFile> decode_input(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<InputFile>;
    Loaded<FileKind> kind = kind_of_bytes(bytes, name);
    if (!kind.ok()) return Result::failure(kind.error);
    InputFile input;
    input.name = name;
    input.kind = *kind.value;
    if (input.kind == FileKind::ZEB) {
        Loaded<ZebStart> start = zeb_start(bytes, bytes.size());
        if (!start.ok()) return Result::failure(name + ": " + start.error);
        Loaded<platform::floppy::Diskette> diskette = platform::floppy::zeb_diskette(*start.value, bytes);
        if (!diskette.ok()) return Result::failure(name + ": " + diskette.error);
        input.diskette = std::move(*diskette.value);
        // The start is moved only now, since zeb_diskette above still needed it.
        input.zeb = std::move(*start.value);
        return Result::success(std::move(input));
    }
    Loaded<platform::floppy::Diskette> diskette =
        platform::floppy::decode_image(bytes, container_of(input.kind), name);
    // decode_image was given the name, so its error is passed on without adding the name again.
    if (!diskette.ok()) return Result::failure(diskette.error);
    input.diskette = std::move(*diskette.value);
    return Result::success(std::move(input));
}

FileBytes::~FileBytes() {
    // Without a mapping the bytes lie in read_, which frees itself.
    if (mapped_) ::munmap(mapped_, size_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapped_(other.mapped_), size_(other.size_), read_(std::move(other.read_)) {
    // Exactly one object may unmap the pages. The size can stay behind, because bytes() and the
    // destructor look at mapped_ first.
    other.mapped_ = nullptr;
}

// The span is good only as long as this object lives.
std::span<const uint8_t> FileBytes::bytes() const {
    if (mapped_) return {static_cast<const uint8_t*>(mapped_), size_};
    return read_;
}

Loaded<FileBytes> FileBytes::open(const std::string& path) {
    Loaded<OpenedInput> opened = open_input_file(path);
    if (!opened.ok()) return Loaded<FileBytes>::failure(opened.error);
    const int fd = opened.value->fd.get();
    const uint64_t size = opened.value->size;
    // Checked before the file is mapped or a buffer of its size is allocated.
    if (size > platform::floppy::MAX_IMAGE_FILE_SIZE)
        return Loaded<FileBytes>::failure(path + ": too large for a diskette image");
    FileBytes file;
    // mmap refuses a length of 0, so an empty file takes the way below and ends with no bytes. A
    // mapping stays valid after the descriptor is closed, which happens when opened goes at the
    // return.
    if (size > 0) {
        void* mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            file.mapped_ = mapped;
            file.size_ = static_cast<size_t>(size);
            return Loaded<FileBytes>::success(std::move(file));
        }
    }
    // A file system that cannot map it: read.
    file.read_.resize(static_cast<size_t>(size));
    Loaded<size_t> got = read_into(fd, file.read_, path);
    if (!got.ok()) return Loaded<FileBytes>::failure(got.error);
    // The file may have become shorter since its size was taken; the buffer is cut to what was
    // read, so no zero filling passes for content.
    file.read_.resize(*got.value);
    return Loaded<FileBytes>::success(std::move(file));
}

Loaded<InputFile> load_input(const std::string& path) {
    Loaded<FileBytes> file = FileBytes::open(path);
    if (!file.ok()) return Loaded<InputFile>::failure(file.error);
    // The mapping ends with this call, so the InputFile must not point into these bytes.
    return decode_input(file.value->bytes(), path);
}

Loaded<ZebProbe> probe_zeb(const std::string& path) {
    using Result = Loaded<ZebProbe>;
    Loaded<OpenedInput> file = open_input_file(path);
    if (!file.ok()) return Result::failure(file.error);
    std::array<uint8_t, image::IMAGE_DATA_OFFSET> start{};
    Loaded<size_t> read = read_into(file.value->fd.get(), start, path);
    if (!read.ok()) return Result::failure(read.error);
    const size_t got = *read.value;
    ZebProbe probe;
    // Covers only what was read: in a file shorter than the buffer the zeros after it are not file
    // content.
    const std::span<const uint8_t> bytes(start.data(), got);
    // Returns the probe with is_zeb still false, which is success and not an error.
    if (!image::has_image_magic(bytes)) return Result::success(probe);
    // The size is that of the whole file, not of the part read here.
    Loaded<ZebStart> z = zeb_start(bytes, file.value->size);
    if (!z.ok()) return Result::failure(path + ": " + z.error);
    probe.is_zeb = true;
    probe.start = std::move(*z.value);
    return Result::success(std::move(probe));
}

}  // namespace zebimg
