/*
 * Wraps one floppy device node, answering 0 or an errno. open() takes the device exclusively for
 * transfers, while open_to_ask() only gets a descriptor good for queries, as describe_floppy()
 * needs. Both replace the descriptor and set read_only_, which write() obeys.
 */
#include "platform/device/floppy_file.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <linux/fd.h>

#include "platform/device/device_safety.h"
#include "platform/device/floppy_drive.h"

namespace platform::device {

// The low two bits of the minor number select the drive: minors 1 and 29 both give unit 1.
FloppyFile::FloppyFile(std::string path) : path_(std::move(path)) {
    if (const std::optional<dev_t> number = device_number(path_)) unit_ = static_cast<int>(minor(*number) & 3);
}

int FloppyFile::open() {
    close();
    read_only_ = false;
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return errno;
    if (!S_ISBLK(info.st_mode)) return ENOTBLK;
    // A blocking open lets the driver look at the drive: ENXIO when it is
    // empty, EROFS when the diskette is protected. The descriptor kept is
    // non-blocking and writable either way, since the driver takes its
    // geometry and format ioctls only from a writable one.
    constexpr int FLAGS = O_RDWR | O_DIRECT | O_EXCL | O_CLOEXEC;
    int result = 0;
    // O_EXCL yields EBUSY while the device is mounted or held exclusively; O_DIRECT keeps cached
    // blocks of an earlier diskette out of reads.
    int fd = ::open(path_.c_str(), FLAGS);
    if (fd < 0) {
        const int error = errno;
        if (error != ENXIO && error != EROFS) return error;
        read_only_ = error == EROFS;
        // ENOMEDIUM is returned with the descriptor kept open, so the caller can still query an
        // empty drive.
        result = error == ENXIO ? ENOMEDIUM : 0;
        fd = ::open(path_.c_str(), FLAGS | O_NONBLOCK);
        if (fd < 0) return errno;
    }
    fd_ = UniqueFd(fd);
    return result;
}

// Without O_EXCL this works on a drive in use. Here read_only_ means missing permission, not a
// protected diskette.
int FloppyFile::open_to_ask() {
    close();
    read_only_ = false;
    int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        read_only_ = true;
        fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    fd_ = UniqueFd(fd);
    return 0;
}

std::optional<FloppyDescription> describe_floppy(const std::string& path) {
    if (!is_floppy_device(path)) return std::nullopt;
    FloppyFile file(path);
    if (file.open_to_ask() != 0) return std::nullopt;
    floppy_drive_params params{};
    if (file.control(FDGETDRVPRM, &params) != 0) return std::nullopt;
    const FloppyType type = floppy_type(params.cmos);
    // raw_commands stays empty when it could not be asked, which differs from false.
    FloppyDescription description{type.name, type.cmos_code, std::nullopt};
    // Raw commands need a descriptor open for writing.
    if (!file.read_only()) description.raw_commands = has_raw_commands(file);
    return description;
}

std::string FloppyFile::why_busy() const {
    const std::optional<dev_t> number = device_number(path_);
    return number ? busy_reason(*number) : std::string();
}

int FloppyFile::control(unsigned long request, void* argument) {
    if (!fd_.valid()) return EBADF;
    if (::ioctl(fd_.get(), request, argument) != 0) return errno;
    return 0;
}

int FloppyFile::read(uint64_t offset, std::span<uint8_t> data) {
    if (!fd_.valid()) return EBADF;
    // O_DIRECT moves whole sectors only.
    if (offset % 512 != 0 || data.size() % 512 != 0) return EINVAL;
    return direct_.read(fd_.get(), offset, data);
}

int FloppyFile::write(uint64_t offset, std::span<const uint8_t> data) {
    if (!fd_.valid()) return EBADF;
    // The descriptor itself is writable, so protection is enforced here.
    if (read_only_) return EROFS;
    if (offset % 512 != 0 || data.size() % 512 != 0) return EINVAL;
    return direct_.write(fd_.get(), offset, data);
}

}  // namespace platform::device
