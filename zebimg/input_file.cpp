/*
 * Gets a file's bytes from the host and turns them into a diskette. FileBytes maps the file where
 * it can and reads it into memory otherwise, and kind_of_bytes then picks the decoder from the
 * content, not from the extension. load_input joins these steps. probe_zeb is the cheap way for
 * callers that need only a zeb header and map: it reads no further than the start of the data.
 */
#include "zebimg/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/floppy/host_file.h"

namespace zebimg {

namespace {

using platform::floppy::Container;

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        // A failed open leaves -1 here, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

const char* kind_name(FileKind kind) {
    switch (kind) {
    case FileKind::ZEB: return "zeb";
    case FileKind::D88: return "D88";
    case FileKind::IMD: return "IMD";
    case FileKind::RAW: break;
    }
    return "raw";
}

Container container_of(FileKind kind) {
    switch (kind) {
    case FileKind::D88: return Container::D88;
    case FileKind::IMD: return Container::IMD;
    // ZEB lands here as well, but decode_input handles that kind before it asks for a container.
    default: return Container::RAW;
    }
}

Loaded<FileKind> kind_of_bytes(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<FileKind>;
    // The image file magic is tested first, so bytes that carry it are never offered to the
    // diskette formats.
    if (image::has_image_magic(bytes)) return Result::success(FileKind::ZEB);
    // Bytes of no known container become FFh, which matches no case, so control falls through to
    // the failure below.
    switch (platform::floppy::container_of_bytes(bytes).value_or(static_cast<Container>(0xFF))) {
    case Container::RAW: return Result::success(FileKind::RAW);
    case Container::D88: return Result::success(FileKind::D88);
    case Container::IMD: return Result::success(FileKind::IMD);
    }
    return Result::failure(name + ": " + std::to_string(bytes.size()) +
                           " bytes, neither an image file (no KWOCP) nor a D88, IMD or raw diskette image "
                           "(raw images are 737280, 1228800, 1474560 or 1261568 bytes)");
}

Loaded<InputFile> decode_input(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<InputFile>;
    Loaded<FileKind> kind = kind_of_bytes(bytes, name);
    if (!kind.ok()) return Result::failure(kind.error);
    InputFile input;
    input.name = name;
    input.kind = *kind.value;
    if (input.kind == FileKind::ZEB) {
        // The start is parsed before the data because read_zeb_diskette needs it to decode the
        // rest. It is moved into the result only after that.
        Loaded<ZebStart> start = read_zeb_start(bytes.first(std::min(bytes.size(), size_t{image::IMAGE_DATA_OFFSET})),
                                                bytes.size());
        if (!start.ok()) return Result::failure(name + ": " + start.error);
        Loaded<platform::floppy::Diskette> diskette = read_zeb_diskette(*start.value, bytes);
        if (!diskette.ok()) return Result::failure(name + ": " + diskette.error);
        input.diskette = std::move(*diskette.value);
        input.zeb = std::move(*start.value);
        return Result::success(std::move(input));
    }
    Loaded<platform::floppy::Diskette> diskette =
        platform::floppy::decode_image(bytes, container_of(input.kind), name);
    // The name was passed to the decoder, so it is not put in front of the error again here.
    if (!diskette.ok()) return Result::failure(diskette.error);
    input.diskette = std::move(*diskette.value);
    return Result::success(std::move(input));
}

FileBytes::~FileBytes() {
    if (mapped_) ::munmap(mapped_, size_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapped_(other.mapped_), size_(other.size_), read_(std::move(other.read_)) {
    // Leaves the mapping with one owner; otherwise both destructors would unmap it.
    other.mapped_ = nullptr;
}

// The span is valid only while this object lives, since the destructor unmaps or frees what it
// points to.
std::span<const uint8_t> FileBytes::bytes() const {
    if (mapped_) return {static_cast<const uint8_t*>(mapped_), size_};
    return read_;
}

Loaded<FileBytes> FileBytes::open(const std::string& path) {
    FileBytes file;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Mapping is tried only for a regular file that is not empty and within the size limit, as
    // mmap refuses a length of 0. Everything else, a failed open included, goes on to
    // read_host_file, which gives the error or the bytes.
    if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uint64_t>(info.st_size) <= platform::floppy::MAX_IMAGE_FILE_SIZE) {
        const size_t size = static_cast<size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapped != MAP_FAILED) {
            file.mapped_ = mapped;
            file.size_ = size;
            // The descriptor closes on return, but a mapping stays valid without it.
            return Loaded<FileBytes>::success(std::move(file));
        }
    }
    Loaded<std::vector<uint8_t>> read = platform::floppy::read_host_file(path);
    if (!read.ok()) return Loaded<FileBytes>::failure(read.error);
    file.read_ = std::move(*read.value);
    return Loaded<FileBytes>::success(std::move(file));
}

Loaded<InputFile> load_input(const std::string& path) {
    Loaded<FileBytes> file = FileBytes::open(path);
    if (!file.ok()) return Loaded<InputFile>::failure(file.error);
    // Decoding finishes before file is destroyed and its mapping goes away.
    return decode_input(file.value->bytes(), path);
}

Loaded<ZebProbe> probe_zeb(const std::string& path) {
    using Result = Loaded<ZebProbe>;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return Result::failure(path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Result::failure(path + ": " + std::strerror(errno));
    // The size from fstat is passed on as the file's length below, which it reliably is only for a
    // regular file.
    if (!S_ISREG(info.st_mode)) return Result::failure(path + ": not a regular file");
    std::array<uint8_t, image::IMAGE_DATA_OFFSET> start{};
    size_t got = 0;
    // read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
    // the file ends. A signal that interrupts it just repeats the call.
    while (got < start.size()) {
        const ssize_t n = ::read(file.get(), start.data() + got, start.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result::failure(path + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ZebProbe probe;
    // Covers only what was read, so the zero fill behind a short file is not taken for data.
    const std::span<const uint8_t> bytes(start.data(), got);
    // A file of another kind is not an error: the probe goes back as constructed and the caller
    // looks at is_zeb. A file with the magic but a bad header does fail.
    if (!image::has_image_magic(bytes)) return Result::success(probe);
    Loaded<ZebStart> z = read_zeb_start(bytes, static_cast<uint64_t>(info.st_size));
    if (!z.ok()) return Result::failure(path + ": " + z.error);
    probe.is_zeb = true;
    probe.start = std::move(*z.value);
    return Result::success(std::move(probe));
}

}  // namespace zebimg
