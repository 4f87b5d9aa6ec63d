#include "platform/floppy/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "platform/replace_rules.h"
#include "platform/temporary_journal.h"
#include "platform/unique_fd.h"
#include "platform/unnamed_file.h"

namespace platform::floppy {

namespace {

constexpr std::string_view TEMPORARY_MARK = ".zeb-";
constexpr size_t TEMPORARY_TAIL = 6;
constexpr std::string_view TAIL_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Our temporary for a save of the file named base: ".base.zeb-XXXXXX".
std::string temporary_name(const std::string& base) {
    // The tail is drawn from 62 characters, so two names can still coincide; callers create or
    // link the name exclusively and draw again on EEXIST.
    std::random_device random;
    std::string name = "." + base + std::string(TEMPORARY_MARK);
    for (size_t i = 0; i < TEMPORARY_TAIL; ++i) name += TAIL_CHARACTERS[random() % TAIL_CHARACTERS.size()];
    return name;
}

std::string reason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

std::string resolved_target(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
    return path;  // not there yet: created under its own name
}

std::string directory_of(const std::string& path) {
    // "a.img" gives ".", "/a.img" gives "/", and "/d/a.img" gives "/d".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    // write may take fewer bytes than offered, so the rest is offered again from where it stopped.
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

HostFileState host_file_state(const std::string& path) {
    struct stat info{};
    // stat follows links, so a link to a missing file counts as MISSING. Other failures, such as a
    // directory that may not be searched, give OTHER, so that they are not taken for a new file.
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? HostFileState::MISSING : HostFileState::OTHER;
    }
    return S_ISREG(info.st_mode) ? HostFileState::REGULAR : HostFileState::OTHER;
}

std::string write_refusal(const std::string& path) {
    const std::string target = resolved_target(path);
    UniqueFd folder(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info{};
    if (!folder.valid() || ::fstatat(folder.get(), base_name(target).c_str(), &info, 0) != 0 ||
        !S_ISREG(info.st_mode)) {
        return {};
    }
    return permission_refusal(folder.get(), base_name(target), info);
}

Loaded<std::vector<uint8_t>> read_host_file(const std::string& path) {
    using Result = Loaded<std::vector<uint8_t>>;
    // Not held up by a named pipe swapped in for the file: looked at once open.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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

namespace {

enum class Existing { REPLACE, KEEP };

// The one way a complete new file takes its place: replace_host_file and
// create_host_file differ only in what an existing file of that name gets.
// A file that must replace another gets a name of its own first (a rename
// cannot take an unnamed file); the journal holds that name meanwhile, so
// that a kill leaves nothing the next start does not remove.
Outcome put_host_file(const std::string& path, std::span<const uint8_t> bytes, NewFile how, Existing existing,
                      Flush flush) {
    const bool to_disk = flush == Flush::TO_DISK;
    const std::string target = resolved_target(path);
    const std::string base = base_name(target);
    const TemporaryJournal journal;
    journal.sweep();
    UniqueFd folder(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return Outcome::failure(reason(path, errno));

    mode_t mode = 0666;
    struct stat info{};
    const bool replacing = ::fstatat(folder.get(), base.c_str(), &info, 0) == 0;
    if (replacing && existing == Existing::KEEP) return Outcome::failure(reason(path, EEXIST));
    if (replacing) {
        // Never in place of a file the user keeps from being written, or
        // apart from its other names.
        std::string refusal = permission_refusal(folder.get(), base, info);
        if (refusal.empty()) refusal = link_refusal(folder.get(), base, info);
        if (!refusal.empty()) return Outcome::failure(refusal);
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    UniqueFd file;
    if (how == NewFile::UNNAMED_WHERE_POSSIBLE) file = create_unnamed_file(folder.get(), mode);
    const bool unnamed = file.valid();
    std::optional<JournaledName> temporary;
    for (int attempt = 0; !unnamed && attempt < 100 && !temporary; ++attempt) {
        // Named from the start where no unnamed file can be made.
        std::string name = temporary_name(base);
        (void)journal.record_new(folder.get(), name);
        file = UniqueFd(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.valid()) {
            (void)journal.record(folder.get(), name, file.get());
            temporary.emplace(journal, folder.get(), std::move(name));
        } else {
            const int error = errno;
            journal.forget(folder.get(), name);
            errno = error;
            if (error != EEXIST) break;
        }
    }
    if (!file.valid()) return Outcome::failure(reason(path, errno));

    // The mode after the owner: a change of owner clears set-id bits.
    if (replacing) keep_owner(file.get(), info);
    if (::fchmod(file.get(), mode) != 0) return Outcome::failure(reason(path, errno));
    if (!write_all(file.get(), bytes)) return Outcome::failure(reason(path, errno));
    if (to_disk && ::fsync(file.get()) != 0) return Outcome::failure(reason(path, errno));
    if (unnamed) {
        // A new file takes its name directly; an old one is replaced by a
        // rename from a name the file gets only now that it is whole.
        if (!replacing && link_unnamed_file(file.get(), folder.get(), base.c_str())) {
            if (to_disk) (void)::fsync(folder.get());
            return Outcome::success();
        }
        // The name was taken meanwhile.
        if (existing == Existing::KEEP) return Outcome::failure(reason(path, errno));
        for (int attempt = 0; attempt < 100 && !temporary; ++attempt) {
            std::string name = temporary_name(base);
            (void)journal.record(folder.get(), name, file.get());
            if (link_unnamed_file(file.get(), folder.get(), name.c_str())) {
                temporary.emplace(journal, folder.get(), std::move(name));
            } else {
                const int error = errno;
                journal.forget(folder.get(), name);
                if (error != EEXIST) {
                    errno = error;
                    break;
                }
            }
        }
        if (!temporary) return Outcome::failure(reason(path, errno));
    }
    if (!file.close()) return Outcome::failure(reason(path, errno));
    if (existing == Existing::KEEP) {
        // link fails on a file that appeared meanwhile, where a rename would
        // replace it; a file system without links gets the check above.
        if (::linkat(folder.get(), temporary->name().c_str(), folder.get(), base.c_str(), 0) == 0) {
            if (to_disk) (void)::fsync(folder.get());
            return Outcome::success();  // the temporary name goes with `temporary`
        }
        if (errno != EPERM && errno != EOPNOTSUPP) return Outcome::failure(reason(path, errno));
    }
    if (::renameat(folder.get(), temporary->name().c_str(), folder.get(), base.c_str()) != 0) {
        return Outcome::failure(reason(path, errno));
    }
    temporary->keep();
    // The rename itself must reach the disk too.
    if (to_disk) (void)::fsync(folder.get());
    return Outcome::success();
}

}  // namespace

Outcome replace_host_file(const std::string& path, std::span<const uint8_t> bytes, NewFile how, Flush flush) {
    return put_host_file(path, bytes, how, Existing::REPLACE, flush);
}

Outcome create_host_file(const std::string& path, std::span<const uint8_t> bytes, Flush flush) {
    return put_host_file(path, bytes, NewFile::UNNAMED_WHERE_POSSIBLE, Existing::KEEP, flush);
}

}  // namespace platform::floppy
