#include "platform/floppy/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform::floppy {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { (void)close(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing can report a late write error, so the writer looks at it.
    [[nodiscard]] bool close() {
        if (fd_ < 0) return true;
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

std::string reason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

std::string resolved_target(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
    return path;  // not there yet: created under its own name
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

HostFileState host_file_state(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? HostFileState::MISSING : HostFileState::OTHER;
    }
    return S_ISREG(info.st_mode) ? HostFileState::REGULAR : HostFileState::OTHER;
}

bool host_file_writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

Loaded<std::vector<uint8_t>> read_host_file(const std::string& path) {
    using Result = Loaded<std::vector<uint8_t>>;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return Result::failure(reason(path, errno));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return Result::failure(reason(path, errno));
    if (!S_ISREG(info.st_mode)) return Result::failure(path + ": not a regular file");
    if (static_cast<uint64_t>(info.st_size) > MAX_IMAGE_FILE_SIZE) {
        return Result::failure(path + ": too large for a diskette image");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Result::failure(reason(path, errno));
        if (got == 0) break;  // shrank while we read
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return Result::success(std::move(bytes));
}

Outcome replace_host_file(const std::string& path, std::span<const uint8_t> bytes) {
    std::string target = resolved_target(path);
    std::string directory = directory_of(target);
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor file(::mkstemp(name.data()));
    if (!file.valid()) return Outcome::failure(reason(path, errno));
    TemporaryName temporary(name.data());

    mode_t mode = 0666;
    struct stat info{};
    if (::stat(target.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(file.get(), mode) != 0) return Outcome::failure(reason(path, errno));

    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return Outcome::failure(reason(path, errno));
        done += static_cast<size_t>(put);
    }
    if (::fsync(file.get()) != 0) return Outcome::failure(reason(path, errno));
    if (!file.close()) return Outcome::failure(reason(path, errno));
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        return Outcome::failure(reason(path, errno));
    }
    temporary.keep();
    // The rename itself must reach the disk too.
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) (void)::fsync(folder.get());
    return Outcome::success();
}

}  // namespace platform::floppy
