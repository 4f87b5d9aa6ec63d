#include "zebimg/input_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zebimg {

namespace {

using platform::UniqueFd;
using platform::floppy::Loaded;

std::string what_it_is(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISDIR(mode)) return "a directory";
    return "no regular file";
}

std::string refusal(const std::string& path, mode_t mode) {
    if (S_ISBLK(mode))
        return path + ": a block device, where an image file is needed (zebimg convert " + path +
               " FILE makes one of its diskette)";
    return path + ": " + what_it_is(mode) + ", not an image file or a block device";
}

std::string reason(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

Loaded<OpenedInput> open_input_file(const std::string& path) {
    using Result = Loaded<OpenedInput>;
    // Looked at before the open: opening a device may do something to it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Result::failure(reason(path));
    if (!S_ISREG(info.st_mode)) return Result::failure(refusal(path, info.st_mode));
    // Non-blocking, and looked at again once open: the path may name
    // something else by now, and a named pipe must not hold the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return Result::failure(reason(path));
    if (::fstat(fd.get(), &info) != 0) return Result::failure(reason(path));
    if (!S_ISREG(info.st_mode)) return Result::failure(refusal(path, info.st_mode));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Result::failure(reason(path));
    return Result::success(OpenedInput{std::move(fd), static_cast<uint64_t>(info.st_size)});
}

Loaded<size_t> read_into(int fd, std::span<uint8_t> bytes, const std::string& path) {
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Loaded<size_t>::failure(reason(path));
        if (n == 0) break;  // shorter than it was
        got += static_cast<size_t>(n);
    }
    return Loaded<size_t>::success(got);
}

}  // namespace zebimg
