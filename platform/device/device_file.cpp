#include "platform/device/device_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "platform/device/device_safety.h"

namespace platform::device {

namespace {

bool is_partition(dev_t device) {
    const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::error_code error;
    return std::filesystem::exists("/sys/dev/block/" + number + "/partition", error);
}

}  // namespace

DeviceFile::DeviceFile(std::string path) : path_(std::move(path)) {}

int DeviceFile::open() {
    close();
    read_only_ = false;
    size_ = 0;
    sector_size_ = 512;

    // Opening some other kind of file can do things (a tape rewinds).
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return errno;
    if (!S_ISBLK(info.st_mode)) return ENOTBLK;

    // O_EXCL on a block device: refused (EBUSY) while it is mounted or
    // another program holds it exclusively.
    constexpr int FLAGS = O_DIRECT | O_EXCL | O_CLOEXEC;
    int access = O_RDWR;
    int fd = ::open(path_.c_str(), access | FLAGS);
    if (fd < 0 && errno == EROFS) {
        access = O_RDONLY;
        fd = ::open(path_.c_str(), access | FLAGS);
    }
    int result = 0;
    if (fd < 0 && errno == ENOMEDIUM) {
        // sd lets a non-blocking open of an empty drive through, so SCSI
        // commands still reach it.
        result = ENOMEDIUM;
        fd = ::open(path_.c_str(), access | FLAGS | O_NONBLOCK);
        if (fd < 0 && errno == EROFS) {
            access = O_RDONLY;
            fd = ::open(path_.c_str(), access | FLAGS | O_NONBLOCK);
        }
        if (fd < 0) return errno == EBUSY ? EBUSY : ENOMEDIUM;
    }
    if (fd < 0) return errno;
    fd_ = UniqueFd(fd);
    writable_ = access == O_RDWR;
    read_only_ = !writable_;

    if (fstat(fd_.get(), &info) != 0) {
        const int error = errno;
        close();
        return error;
    }
    if (!S_ISBLK(info.st_mode)) {
        close();
        return ENOTBLK;
    }
    // A read-only loop device opens for writing; its writes fail.
    int kernel_read_only = 0;
    if (ioctl(fd_.get(), BLKROGET, &kernel_read_only) == 0 && kernel_read_only != 0) read_only_ = true;
    int sector_size = 0;
    if (ioctl(fd_.get(), BLKSSZGET, &sector_size) == 0 && sector_size > 0)
        sector_size_ = static_cast<uint32_t>(sector_size);
    if (result == 0) {
        if (ioctl(fd_.get(), BLKGETSIZE64, &size_) != 0) {
            const int error = errno;
            close();
            return error;
        }
        // Drops what the page cache kept of an earlier diskette; needs
        // CAP_SYS_ADMIN, and O_DIRECT does without it.
        (void)ioctl(fd_.get(), BLKFLSBUF, 0);
    }
    // SCSI commands address the whole disk, never a partition of it.
    if (!is_partition(info.st_rdev)) sg_ = SgTransport::probe(fd_.get());
    return result;
}

void DeviceFile::close() {
    sg_.reset();
    fd_.reset();
    writable_ = false;
}

std::string DeviceFile::why_busy() const {
    const std::optional<dev_t> number = device_number(path_);
    return number ? busy_reason(*number) : std::string();
}

int DeviceFile::check_request(uint64_t offset, size_t length) const {
    if (offset % sector_size_ != 0 || length % sector_size_ != 0) return EINVAL;
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - length) return EINVAL;
    return 0;
}

int DeviceFile::read(uint64_t offset, std::span<uint8_t> data) {
    if (const int error = check_request(offset, data.size())) return error;
    if (!fd_.valid()) return EBADF;
    return direct_.read(fd_.get(), offset, data);
}

int DeviceFile::write(uint64_t offset, std::span<const uint8_t> data) {
    if (const int error = check_request(offset, data.size())) return error;
    if (!fd_.valid()) return EBADF;
    // Opened read-only because the medium is write-protected.
    if (!writable_) return EROFS;
    return direct_.write(fd_.get(), offset, data);
}

}  // namespace platform::device
