#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace platform {

namespace {

// A process may link its own unnamed file only through this name (the
// empty-path form of linkat needs a privilege on older kernels).
std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

UniqueFd create_unnamed_file(int directory_fd, mode_t mode) {
    UniqueFd fd(::openat(directory_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd.valid()) return fd;
    struct stat info{};
    if (::fstatat(AT_FDCWD, proc_name(fd.get()).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return UniqueFd();
    return fd;
}

bool link_unnamed_file(int fd, int directory_fd, const char* name) {
    return ::linkat(AT_FDCWD, proc_name(fd).c_str(), directory_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

UniqueFd reopen_file(int fd, int flags) {
    return UniqueFd(::open(proc_name(fd).c_str(), flags | O_CLOEXEC));
}

}  // namespace platform
