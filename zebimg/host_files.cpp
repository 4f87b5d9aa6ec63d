#include "zebimg/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>


namespace zebimg {

namespace {

Outcome failed(const std::string& path) { return Outcome::failure(path + ": " + std::strerror(errno)); }

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file being written under a name of its own: closed, and removed
// unless it was moved into place, on every way out.
class NewFile {
public:
    NewFile(int fd, std::string name) : fd_(fd), name_(fd >= 0 ? std::move(name) : std::string()) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        (void)close();
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    int fd() const { return fd_; }
    // A late write error shows here.
    [[nodiscard]] bool close() {
        if (fd_ < 0) return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }
    // Moved into place: the name is the target's now.
    void keep() { name_.clear(); }

private:
    int fd_;
    std::string name_;
};

}  // namespace

HostPath host_path(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? HostPath::MISSING : HostPath::OTHER;
    if (S_ISREG(info.st_mode)) return HostPath::FILE;
    if (S_ISDIR(info.st_mode)) return HostPath::DIRECTORY;
    return HostPath::OTHER;
}

Outcome write_host_file(const std::string& path, std::span<const uint8_t> bytes, bool replace) {
    switch (host_path(path)) {
    case HostPath::MISSING: break;
    case HostPath::FILE:
        if (!replace) return Outcome::failure(path + ": exists (--force replaces it)");
        break;
    case HostPath::DIRECTORY: return Outcome::failure(path + ": is a directory");
    case HostPath::OTHER: return Outcome::failure(path + ": not a regular file");
    }
    std::string name = path + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    NewFile file(fd, name);
    if (file.fd() < 0) return failed(path);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.fd(), 0666 & ~mask) != 0) return failed(path);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return failed(path);
        done += static_cast<size_t>(put);
    }
    if (!file.close()) return failed(path);
    // Without replace, link() fails on a file that appeared meanwhile,
    // where rename() would replace it. A file system without links gets
    // the check made above.
    if (!replace) {
        if (::link(name.c_str(), path.c_str()) == 0) return Outcome::success();  // the new name goes with `file`
        if (errno == EEXIST) return Outcome::failure(path + ": exists (--force replaces it)");
        if (errno != EPERM && errno != EOPNOTSUPP) return failed(path);
    }
    if (::rename(name.c_str(), path.c_str()) != 0) return failed(path);
    file.keep();
    return Outcome::success();
}

Outcome make_host_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return Outcome::success();
    if (errno == EEXIST && host_path(path) == HostPath::DIRECTORY) return Outcome::success();
    return failed(path);
}

Outcome set_dos_time(const std::string& path, uint16_t date, uint16_t time) {
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1)) return Outcome::failure(path + ": no such local time for its DOS date");
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return failed(path);
    return Outcome::success();
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string stem_of(const std::string& path) {
    std::string name = base_name(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string extension_of(const std::string& path) {
    const std::string name = base_name(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace zebimg
