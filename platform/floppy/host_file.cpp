/*
 * Reads whole image files and replaces them so that a kill during a save leaves the old file or
 * the new one. Both kinds of save run through put_host_file: it resolves links, locks the target's
 * directory, clears stale temporaries, writes a complete new file, and then gives it the target's
 * name. The directory lock ties saves and cleanup together: a save holds it shared until its
 * folder descriptor closes, while cleanup runs only when the lock can be had exclusively without
 * waiting. Failures come back as text built from the path and the system's error.
 */
#include "platform/floppy/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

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

bool is_temporary_of(std::string_view name, const std::string& base) {
    const std::string head = "." + base + std::string(TEMPORARY_MARK);
    // The length must match exactly, so a file whose name merely starts alike is spared. For
    // "a.img" the head ".a.img.zeb-" has 11 characters, and only names of 17 go on to the check of
    // the tail.
    if (name.size() != head.size() + TEMPORARY_TAIL || name.substr(0, head.size()) != head) return false;
    return name.substr(head.size()).find_first_not_of(TAIL_CHARACTERS) == std::string_view::npos;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
public:
    TemporaryName(int directory_fd, std::string name) : directory_fd_(directory_fd), name_(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    // Runs on every early return of a save, so a failed one leaves no temporary behind. An empty
    // name means there is nothing to remove; copying is deleted so that one object alone answers
    // for the name.
    ~TemporaryName() {
        if (!name_.empty()) ::unlinkat(directory_fd_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    void keep() { name_.clear(); }

private:
    int directory_fd_;
    std::string name_;
};

struct DirectoryCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// With the directory locked against every save in it.
void remove_temporaries_of(int directory_fd, const std::string& base) {
    // closedir closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's stays open. The duplicate shares the caller's lock, which closing it does not
    // release.
    std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(::dup(directory_fd)));
    if (!listing) return;
    // Names are gathered first and unlinked after the listing ends, because removing entries while
    // readdir walks the directory may upset what it returns.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!is_temporary_of(entry->d_name, base)) continue;
        // Links are not followed: a symbolic link that happens to fit the pattern is not a regular
        // file here and stays.
        struct stat info{};
        if (::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale) ::unlinkat(directory_fd, name.c_str(), 0);
}

// A save holds its directory shared from before its temporary exists until
// it is in place; stale temporaries are removed only under an exclusive
// lock, so never while any save in that directory is under way.
bool lock_exclusive_now(int directory_fd) { return ::flock(directory_fd, LOCK_EX | LOCK_NB) == 0; }

void lock_shared(int directory_fd) {
    // Waits only while another process holds the lock exclusively; other shared holders do not
    // block it. A signal may interrupt the wait, which then starts over.
    while (::flock(directory_fd, LOCK_SH) != 0 && errno == EINTR) {
    }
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

bool host_file_writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

Loaded<std::vector<uint8_t>> read_host_file(const std::string& path) {
    using Result = Loaded<std::vector<uint8_t>>;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return Result::failure(reason(path, errno));
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the name is given to another meanwhile.
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return Result::failure(reason(path, errno));
    if (!S_ISREG(info.st_mode)) return Result::failure(path + ": not a regular file");
    if (static_cast<uint64_t>(info.st_size) > MAX_IMAGE_FILE_SIZE) {
        return Result::failure(path + ": too large for a diskette image");
    }
    // The size seen by fstat bounds the read: bytes appended later are left out, and a file that
    // shrank gives the shorter result.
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

void remove_stale_saves(const std::string& path) {
    // Saves put their temporaries beside the file a link leads to, so the link is resolved before
    // looking for them.
    const std::string target = resolved_target(path);
    UniqueFd folder(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && lock_exclusive_now(folder.get())) remove_temporaries_of(folder.get(), base_name(target));
}

namespace {

enum class Existing { REPLACE, KEEP };

// The one way a complete new file takes its place: replace_host_file and
// create_host_file differ only in what an existing file of that name gets.
Outcome put_host_file(const std::string& path, std::span<const uint8_t> bytes, NewFile how, Existing existing,
                      Flush flush) {
    const bool to_disk = flush == Flush::TO_DISK;
    const std::string target = resolved_target(path);
    const std::string base = base_name(target);
    UniqueFd folder(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return Outcome::failure(reason(path, errno));
    // When another save holds the lock the cleanup is skipped, not waited for. Asking for the
    // shared lock next turns an exclusive one into shared, so that other saves in this directory
    // can go on.
    if (lock_exclusive_now(folder.get())) remove_temporaries_of(folder.get(), base);
    lock_shared(folder.get());

    mode_t mode = 0666;
    struct stat info{};
    const bool replacing = ::fstatat(folder.get(), base.c_str(), &info, 0) == 0;
    if (replacing && existing == Existing::KEEP) return Outcome::failure(reason(path, EEXIST));
    if (replacing) {
        mode = info.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. It is applied by
        // hand because fchmod below ignores it: 0666 with mask 022 gives 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    UniqueFd file;
    if (how == NewFile::UNNAMED_WHERE_POSSIBLE) file = create_unnamed_file(folder.get(), mode);
    const bool unnamed = file.valid();
    // Declared after folder and so destroyed before it: the name is unlinked while the directory
    // is still open and locked.
    std::optional<TemporaryName> temporary;
    for (int attempt = 0; !unnamed && attempt < 100 && !temporary; ++attempt) {
        std::string name = temporary_name(base);
        // O_EXCL makes sure the file is a new one. Only EEXIST is worth another name; other errors
        // would repeat, so they end the loop.
        file = UniqueFd(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.valid()) temporary.emplace(folder.get(), std::move(name));
        else if (errno != EEXIST) break;
    }
    if (!file.valid()) return Outcome::failure(reason(path, errno));

    // Creation may have cut the mode by the process mask; an existing file's 0666 would otherwise
    // come back as 0644.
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
        // A link cannot take a name in use, so the finished file first gets a temporary name, from
        // which the rename below can replace the target.
        for (int attempt = 0; attempt < 100 && !temporary; ++attempt) {
            std::string name = temporary_name(base);
            if (link_unnamed_file(file.get(), folder.get(), name.c_str())) temporary.emplace(folder.get(), std::move(name));
            else if (errno != EEXIST) break;
        }
        if (!temporary) return Outcome::failure(reason(path, errno));
    }
    // Closed before the rename, since some file systems report a failed write only at close, and
    // the old file is still in place then.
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
    // The temporary name is gone after the rename, so the destructor has nothing left to unlink.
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
