/*
 * Turns DOS file calls into host calls relative to open directory descriptors. A path is walked
 * from the drive's root one part at a time: each level is listed, the listing is given 8.3 names,
 * and the part is matched against those, so a DOS name is resolved through the same listing a
 * search shows. Files created but not yet linked sit in a list shared by the drive and its open
 * handles, and listings merge them with what the host has. Closing, removing or replacing such a
 * file takes it off that list, and whoever takes it off decides whether it gets a name. Failures
 * come back as DOS error codes.
 */
#include "platform/dos/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/cp932.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/dos/boot_sector.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/short_names.h"
#include "platform/replace_rules.h"
#include "platform/temporary_journal.h"
#include "platform/unnamed_file.h"

namespace platform::dos {

// A file created under a new name and not yet on the host. The drive lists
// it and opens it by that name; it is linked there when the handle that
// created it lets go of it, unless it was removed or moved first.
struct UnnamedFile {
    UniqueFd directory;  // where it belongs
    dev_t device = 0;    // and that directory's identity, for listings
    ino_t directory_inode = 0;
    std::string host_name;
    // Borrowed, not owned: it is usable while the creating handle is open, or once a temporary's
    // descriptor has moved to `kept`.
    int fd = -1;  // the creating handle's own descriptor, then `kept`'s
    // A temporary stays unnamed after its handle is closed, held here,
    // until it replaces its target or the drive ends.
    bool temporary = false;
    UniqueFd kept;
};

// What a drive shares with its open files.
struct DriveFiles {
    // Empty means no limit is applied to writes. When set, growth through any handle lowers it;
    // truncating or removing a file leaves it unchanged.
    std::optional<uint64_t> free_bytes;
    // Being in this list is what marks a file as still without a name. Handles check it before
    // linking, so taking a file off the list cancels its link.
    std::vector<std::shared_ptr<UnnamedFile>> unnamed;

    // The file is on the host now, or gone: nothing left to link.
    void settle(const std::shared_ptr<UnnamedFile>& file) { std::erase(unnamed, file); }
    // Compares pointers, not names, so a removed file is not mistaken for a newer one created
    // under the same name.
    bool pending(const std::shared_ptr<UnnamedFile>& file) const {
        return std::find(unnamed.begin(), unnamed.end(), file) != unnamed.end();
    }
};

namespace {

using OpenedFile = std::unique_ptr<DosFile>;

// DOS time stamps carry no zone, so the modification time is converted to local time before it is
// packed.
void set_times(HostEntry& entry, const struct stat& info) {
    PackedTime packed = pack_time(local_date_time(info.st_mtim.tv_sec));
    entry.time = packed.time;
    entry.date = packed.date;
}

// The entry of a directory or regular file; nothing for anything else
// (devices, pipes, sockets).
std::optional<HostEntry> describe(std::string host_name, const struct stat& info) {
    HostEntry entry;
    if (S_ISDIR(info.st_mode)) {
        entry.attributes = ATTR_DIRECTORY;
    } else if (S_ISREG(info.st_mode)) {
        entry.attributes = ATTR_ARCHIVE;
        // Judged by the owner's write bit alone, not by whether this process could write: mode
        // 0444 is read-only here even for a user the host would let through.
        if (!(info.st_mode & S_IWUSR)) entry.attributes |= ATTR_READ_ONLY;
        // Clamped before the cast, which would otherwise wrap: a 5 GiB file shows as 4294967295
        // bytes, not as 1 GiB.
        entry.size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), UINT32_MAX));
    } else {
        return std::nullopt;
    }
    // The leading dot is the host's own way of hiding a file. The test has to come before the name
    // is moved into the entry below.
    if (!host_name.empty() && host_name[0] == '.') entry.attributes |= ATTR_HIDDEN;
    set_times(entry, info);
    entry.host_name = std::move(host_name);
    return entry;
}

// Links an unnamed file under the name, replacing what is there: a spare
// name of its own first (a rename cannot take an unnamed file), kept in the
// journal of temporaries until the rename.
bool link_in_place(int fd, int directory_fd, const std::string& name) {
    // The common case: the name is free and one link is enough. Only EEXIST leads on to the
    // replacing path; other errors are final.
    if (link_unnamed_file(fd, directory_fd, name.c_str())) return true;
    if (errno != EEXIST) return false;
    const TemporaryJournal journal;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For A.TXT in process 4321 the first try is ".A.TXT.zeb-4321-0". The process number keeps
        // running programs apart, and the counter steps over names left behind.
        const std::string spare = "." + name + ".zeb-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        (void)journal.record(directory_fd, spare, fd);
        if (!link_unnamed_file(fd, directory_fd, spare.c_str())) {
            // Saved first, because the journal call may change errno before it is tested. A taken
            // spare name moves on to the next attempt; anything else gives up.
            const int error = errno;
            journal.forget(directory_fd, spare);
            if (error == EEXIST) continue;
            return false;
        }
        JournaledName temporary(journal, directory_fd, spare);
        // The rename swaps the target in one step, so the name leads either to the old file or to
        // the complete new one. keep() is reached only after it has succeeded.
        if (::renameat(directory_fd, spare.c_str(), directory_fd, name.c_str()) != 0) return false;
        temporary.keep();
        return true;
    }
    return false;
}

// One open DOS handle. The position lives in the host descriptor, and the shared pointers keep the
// drive's state alive for handles that outlast the drive. `unnamed_` is set only for the handle
// that created the file; others opened on it never give it a name.
class HostFile : public DosFile {
public:
    // Unbuffered: a full disk shows at the write that meets it, not at a
    // later flush that could no longer say which bytes were lost.
    HostFile(UniqueFd fd, std::shared_ptr<DriveFiles> drive, std::shared_ptr<UnnamedFile> unnamed = nullptr)
        : fd_(std::move(fd)), drive_(std::move(drive)), unnamed_(std::move(unnamed)) {}

    DosResult<size_t> read(uint8_t* buffer, size_t count) override {
        // Short reads and interrupted calls are continued, so fewer bytes than asked for means the
        // end of the file or an error was met.
        size_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(fd_.get(), buffer + done, count - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return success(done);
    }

    DosResult<size_t> write(const uint8_t* buffer, size_t count) override {
        // A DOS write of zero bytes sets the file's length to the current position: at position
        // 100 a 300-byte file is cut to 100 bytes, and a 50-byte file is extended to 100.
        if (count == 0) {
            const off_t pos = ::lseek(fd_.get(), 0, SEEK_CUR);
            if (pos < 0 || ::ftruncate(fd_.get(), pos) != 0) return failure<size_t>(DOS_ACCESS_DENIED);
            return success<size_t>(0);
        }
        // Call this once per write, since it also takes the growth off the reported free space.
        count = room_for(count);
        if (count == 0) return success<size_t>(0);  // a full disk: nothing written, no error
        size_t done = 0;
        while (done < count) {
            const ssize_t put = ::write(fd_.get(), buffer + done, count - done);
            if (put < 0 && errno == EINTR) continue;
            // A full disk takes fewer bytes without an error, as on DOS.
            if (put < 0 && errno == ENOSPC) return success(done);
            if (put <= 0) break;
            done += static_cast<size_t>(put);
        }
        // An error after some bytes went out is reported as a short write; only a write that
        // achieved nothing fails.
        if (done == 0) return failure<size_t>(DOS_ACCESS_DENIED);
        return success(done);
    }

    DosResult<uint32_t> seek(int32_t offset, SeekOrigin origin) override {
        int64_t base = 0;
        if (origin == SeekOrigin::CURRENT) base = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (origin == SeekOrigin::END) base = ::lseek(fd_.get(), 0, SEEK_END);
        // Worked out in 64 bits, so a target before the start or beyond 4 GiB - 1 is refused
        // instead of wrapping. Position 10 with offset -20 gives -10 and fails; a target past the
        // end of the file is allowed.
        const int64_t target = base + offset;
        if (base < 0 || target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        if (::lseek(fd_.get(), static_cast<off_t>(target), SEEK_SET) < 0) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        return success(static_cast<uint32_t>(target));
    }

    DosResult<bool> close() override {
        // The name comes first because linking needs the descriptor open. Both results are taken
        // before they are judged, so a failed link still closes the descriptor.
        const bool named = give_name();
        const bool closed = fd_.close();
        return named && closed ? success(true) : failure<bool>(DOS_ACCESS_DENIED);
    }

    // Covers handles dropped without close(). After close() a normal file is no longer pending and
    // a temporary's descriptor has already moved, so the second call changes nothing.
    ~HostFile() override { (void)give_name(); }

private:
    // An unnamed file gets its name as its creator lets go of it; a
    // temporary only when it replaces its target.
    bool give_name() {
        // Nothing to do for a file opened by name, or one already linked, removed or moved to its
        // target.
        if (!unnamed_ || !drive_->pending(unnamed_)) return true;
        if (unnamed_->temporary) {
            // The descriptor is handed over once. On the destructor's call after close() `fd_` is
            // empty, and moving it again would drop the descriptor that keeps the temporary's data
            // alive.
            if (fd_.valid()) {
                unnamed_->kept = std::move(fd_);
                unnamed_->fd = unnamed_->kept.get();
            }
            return true;
        }
        // Taken off the list before the link, so a link that fails is not tried again by the
        // destructor when the descriptor is closed.
        drive_->settle(unnamed_);
        return link_in_place(fd_.get(), unnamed_->directory.get(), unnamed_->host_name);
    }

    // How much of a write of count bytes at the position fits the free
    // space the drive reports; the growth is taken from it.
    size_t room_for(size_t count) {
        if (!drive_->free_bytes) return count;
        const off_t pos = ::lseek(fd_.get(), 0, SEEK_CUR);
        struct stat info{};
        if (pos < 0 || ::fstat(fd_.get(), &info) != 0) return count;
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        const uint64_t end = static_cast<uint64_t>(pos) + count;
        // Overwriting costs nothing; only bytes past the present end count. With size 100,
        // position 90 and count 50, the end is 140 and the growth 40. If 25 bytes are free, 25 are
        // granted, free drops to 0 and the write is cut by 15 to 35 bytes.
        const uint64_t growth = end > size ? end - size : 0;
        uint64_t& free = *drive_->free_bytes;
        const uint64_t granted = std::min(growth, free);
        free -= granted;
        return count - static_cast<size_t>(growth - granted);
    }

    UniqueFd fd_;
    std::shared_ptr<DriveFiles> drive_;
    std::shared_ptr<UnnamedFile> unnamed_;
};

// The listing is taken when the search starts.
class HostSearch : public DosSearch {
public:
    // Pattern and attributes are only stored here; filtering waits until next().
    HostSearch(const DirectoryName& pattern, uint8_t attributes) : pattern_(pattern), attributes_(attributes) {}

    void add(const HostEntry& e) {
        Listed listed;
        // "." and ".." do not follow the 8.3 name form, so their directory form is built
        // separately.
        if (e.short_name == ".") listed.form = dot_name(false);
        else if (e.short_name == "..") listed.form = dot_name(true);
        else listed.form = to_directory_name(e.short_name).value_or(DirectoryName{});
        listed.entry = {e.short_name, e.attributes, e.time, e.date, e.size};
        entries_.push_back(std::move(listed));
    }

    DosResult<FoundEntry> next() override {
        // The index moves past entries that do not match as well, so each entry is looked at once,
        // and a finished search goes on answering DOS_NO_MORE_FILES. Files made or removed after
        // the start do not alter the results.
        while (next_ < entries_.size()) {
            const Listed& listed = entries_[next_++];
            if (matches(pattern_, listed.form) && attributes_match(listed.entry.attributes, attributes_)) {
                return success(listed.entry);
            }
        }
        return failure<FoundEntry>(DOS_NO_MORE_FILES);
    }

private:
    struct Listed {
        DirectoryName form{};
        FoundEntry entry;
    };
    DirectoryName pattern_;
    uint8_t attributes_;
    std::vector<Listed> entries_;
    size_t next_ = 0;
};

struct DirectoryCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The host name a new DOS name is created under, or nothing for a name DOS
// refuses or one with no host form.
std::optional<std::string> new_host_name(std::string_view dos_name) {
    // Cut to 8.3 in the same way as in lookup(), so a file created as LONGFILENAME.TEXT is found
    // again under that name.
    std::optional<DirectoryName> form = truncate_to_directory_name(dos_name);
    if (!form) return std::nullopt;
    return host_name_for(from_directory_name(*form));
}

// Host text for the screen, which shows CP932: text with a character CP932
// lacks keeps its ASCII, the rest becomes '?'.
std::string in_cp932(const std::string& text) {
    if (std::optional<std::string> converted = utf8_to_cp932(text)) return *converted;
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return out;
}

bool exists_at(int directory_fd, const std::string& name) {
    struct stat info{};
    // Errors other than ENOENT count as existing, so a name that cannot be examined is not taken
    // over. Links are not followed, so a dangling one counts too.
    return ::fstatat(directory_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

HostDrive::HostDrive(const std::string& host_directory)
    : root_(host_directory), host_directory_(host_directory), files_(std::make_shared<DriveFiles>()) {}

// Lets go of the drive's share only. A handle still open keeps the shared state and links its file
// when it closes; temporaries held only by the list end with it.
HostDrive::~HostDrive() = default;

// Takes effect at once for files already open, since they read the same shared value.
void HostDrive::set_free_bytes(std::optional<uint64_t> bytes) { files_->free_bytes = bytes; }

std::vector<HostEntry> HostDrive::list(const HostDirectory& directory) const {
    std::vector<std::string> names;
    std::map<std::string, HostEntry> found;
    // The first entry under a host name wins. Host entries are added before unnamed ones, so a
    // file that has since appeared on the host hides a pending one of the same name. `names` and
    // `found` always hold the same set.
    const auto add = [&](std::optional<HostEntry> entry) {
        if (!entry || found.count(entry->host_name)) return;
        names.push_back(entry->host_name);
        found.emplace(entry->host_name, std::move(*entry));
    };
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and the
    // directory stays open for the caller. A duplicate shares its read position with the original,
    // so without the rewind a second listing of the same directory would start at the end.
    std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(::dup(directory.fd.get())));
    if (listing) {
        ::rewinddir(listing.get());
        while (const dirent* d = ::readdir(listing.get())) {
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            struct stat info{};
            // An entry that vanished since readdir() is skipped; it does not fail the listing.
            if (::fstatat(directory.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(info.st_mode)) {
                // Listed as what it leads to, while that is inside the drive.
                std::vector<std::string> path = directory.names;
                path.push_back(name);
                // Opened with O_PATH only to look at it, which needs no read permission and does
                // not wake a device. The entry keeps the link's own name but takes the target's
                // type, size and times.
                UniqueFd target = root_.open(path, O_PATH);
                if (!target.valid() || ::fstat(target.get(), &info) != 0) continue;
            }
            add(describe(name, info));
        }
    }
    struct stat here{};
    if (::fstat(directory.fd.get(), &here) == 0) {
        for (const std::shared_ptr<UnnamedFile>& file : files_->unnamed) {
            struct stat info{};
            // Compared by device and inode, because one directory can be reached by several paths
            // when links lie inside the drive.
            if (file->device != here.st_dev || file->directory_inode != here.st_ino) continue;
            if (::fstat(file->fd, &info) != 0) continue;
            std::optional<HostEntry> entry = describe(file->host_name, info);
            // This mark makes open_entry(), remove() and replace_file() work through the
            // descriptor, as there is no host name to use yet.
            if (entry) entry->unnamed = file;
            add(std::move(entry));
        }
    }
    std::vector<HostEntry> out;
    // The names go in as one set, pending files included, because the 8.3 form of one can clash
    // with that of another.
    for (ShortName& s : assign_short_names(std::move(names))) {
        HostEntry& entry = found[s.host_name];
        entry.short_name = std::move(s.short_name);
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<HostEntry> HostDrive::lookup(const HostDirectory& directory, std::string_view name) const {
    // DOS cuts a long name to 8.3 before it looks it up.
    std::optional<DirectoryName> form = truncate_to_directory_name(name);
    if (!form) return std::nullopt;
    // Turned back into text to compare with the listing's short names. The directory is listed
    // afresh on each lookup, so host changes show at once, at the cost of one listing per path
    // part.
    std::string wanted = from_directory_name(*form);
    for (HostEntry& entry : list(directory)) {
        if (entry.short_name == wanted) return std::move(entry);
    }
    return std::nullopt;
}

std::optional<HostDirectory> HostDrive::host_directory(const Components& components, Components* canonical) const {
    HostDirectory dir{{}, root_.open({}, O_RDONLY | O_DIRECTORY)};
    if (!dir.fd.valid()) return std::nullopt;
    if (canonical) canonical->clear();
    for (const std::string& part : components) {
        std::optional<HostEntry> entry = lookup(dir, part);
        if (!entry || !(entry->attributes & ATTR_DIRECTORY)) return std::nullopt;
        dir.names.push_back(entry->host_name);
        // Reopened from the root by the full chain of host names, not relative to the last
        // directory, so a link at any level is held to the drive's root. `names` and `fd` must
        // keep describing the same directory.
        dir.fd = root_.open(dir.names, O_RDONLY | O_DIRECTORY);
        if (!dir.fd.valid()) return std::nullopt;
        // Takes the listing's spelling, not the caller's. If a later part fails, this holds the
        // parts resolved so far, so use it only on success.
        if (canonical) canonical->push_back(entry->short_name);
    }
    return dir;
}

UniqueFd HostDrive::open_entry(const HostDirectory& directory, const HostEntry& entry, int flags) const {
    // There is no path to open, so a further descriptor is made from the one that holds the file.
    if (entry.unnamed) return reopen_file(entry.unnamed->fd, flags);
    std::vector<std::string> path = directory.names;
    path.push_back(entry.host_name);
    // Not held up by a pipe or device swapped in for the file.
    UniqueFd fd = root_.open(path, flags | O_NONBLOCK | O_NOCTTY);
    struct stat info{};
    // The type is checked on the opened descriptor, not taken from the listing, because the name
    // may lead to something else by now.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
    // Takes off the O_NONBLOCK that was only meant for the opening. The access mode cannot be
    // changed this way and is masked out, and O_PATH descriptors do not accept F_SETFL at all.
    if (!(flags & O_PATH) && ::fcntl(fd.get(), F_SETFL, flags & ~O_ACCMODE) != 0) return UniqueFd();
    return fd;
}

DosResult<std::unique_ptr<DosFile>> HostDrive::create(const Components& path, uint8_t attributes,
                                                      bool handle_free, FileLife life) {
    if (attributes & (ATTR_VOLUME | ATTR_DIRECTORY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    if (path.empty()) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    std::optional<HostDirectory> dir = host_directory(Components(path.begin(), path.end() - 1));
    if (!dir) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    // Settled before anything is truncated or created, so a call without a free handle leaves the
    // files as they were. A missing directory is reported ahead of it.
    if (!handle_free) return failure<OpenedFile>(DOS_TOO_MANY_FILES);
    if (std::optional<HostEntry> entry = lookup(*dir, path.back())) {
        if (entry->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
        // An existing file is emptied in place and keeps its host name. `life` has no effect here,
        // and if the file is still pending, its first creator remains the one to name it.
        UniqueFd fd = open_entry(*dir, *entry, O_RDWR);
        if (!fd.valid() || ::ftruncate(fd.get(), 0) != 0) return failure<OpenedFile>(DOS_ACCESS_DENIED);
        return success<OpenedFile>(std::make_unique<HostFile>(std::move(fd), files_));
    }
    std::optional<std::string> name = new_host_name(path.back());
    if (!name) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    // Something there that the listing does not show (a link that leaves
    // the drive, a device) is not taken over.
    if (exists_at(dir->fd.get(), *name)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    if (UniqueFd fd = create_unnamed_file(dir->fd.get(), 0666); fd.valid()) {
        auto file = std::make_shared<UnnamedFile>();
        struct stat here{};
        // The identity has to be read before the directory descriptor is moved into the record.
        if (::fstat(dir->fd.get(), &here) != 0) return failure<OpenedFile>(DOS_ACCESS_DENIED);
        file->directory = std::move(dir->fd);
        file->device = here.st_dev;
        file->directory_inode = here.st_ino;
        file->host_name = std::move(*name);
        file->fd = fd.get();
        file->temporary = life == FileLife::TEMPORARY;
        // From here on listings show the file and it can be opened, although the host has no name
        // for it.
        files_->unnamed.push_back(file);
        return success<OpenedFile>(std::make_unique<HostFile>(std::move(fd), files_, std::move(file)));
    }
    // Named from the start where no unnamed file can be made: a kill
    // before it replaces its target leaves it for the next start to remove.
    const TemporaryJournal journal;
    const bool temporary = life == FileLife::TEMPORARY;
    // Recorded before the file exists, so a kill right after the creation still leaves a trace.
    // The entry is recorded again with the descriptor once there is one.
    if (temporary) (void)journal.record_new(dir->fd.get(), *name);
    // O_EXCL refuses a name that appeared since the check above, so another program's new file is
    // neither opened nor journaled as ours.
    UniqueFd fd(::openat(dir->fd.get(), name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        // Nothing was created, so the journal must not go on naming a file that may belong to
        // someone else.
        if (temporary) journal.forget(dir->fd.get(), *name);
        return failure<OpenedFile>(DOS_ACCESS_DENIED);
    }
    if (temporary) (void)journal.record(dir->fd.get(), *name, fd.get());
    return success<OpenedFile>(std::make_unique<HostFile>(std::move(fd), files_));
}

DosResult<std::unique_ptr<DosFile>> HostDrive::open(const Components& path, OpenMode mode) {
    std::optional<HostDirectory> dir = host_directory(Components(path.begin(), path.end() - 1));
    if (!dir) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> entry = lookup(*dir, path.back());
    if (!entry) return failure<OpenedFile>(DOS_FILE_NOT_FOUND);
    if (entry->attributes & ATTR_DIRECTORY) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    // A read-only file can still be opened for reading. The host's own permissions decide as well,
    // in open_entry().
    if (mode != OpenMode::READ && (entry->attributes & ATTR_READ_ONLY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    UniqueFd fd = open_entry(*dir, *entry, mode == OpenMode::READ ? O_RDONLY : O_RDWR);
    if (!fd.valid()) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    return success<OpenedFile>(std::make_unique<HostFile>(std::move(fd), files_));
}

DosResult<bool> HostDrive::remove(const Components& path) {
    if (path.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    std::optional<HostDirectory> dir = host_directory(Components(path.begin(), path.end() - 1));
    if (!dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> entry = lookup(*dir, path.back());
    if (!entry) return failure<bool>(DOS_FILE_NOT_FOUND);
    if (entry->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
    if (entry->unnamed) {
        // Leaving the list is the whole removal: the creator's handle then finds the file no
        // longer pending and does not link it. The data stay usable through open handles and go
        // with the last descriptor.
        files_->settle(entry->unnamed);
        return success(true);
    }
    if (::unlinkat(dir->fd.get(), entry->host_name.c_str(), 0) != 0) return failure<bool>(DOS_ACCESS_DENIED);
    // The file may have been a temporary created by name; a leftover entry could later point at a
    // new file under that name.
    TemporaryJournal().forget(dir->fd.get(), entry->host_name);
    return success(true);
}

DosResult<bool> HostDrive::make_directory(const Components& path) {
    if (path.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    std::optional<HostDirectory> dir = host_directory(Components(path.begin(), path.end() - 1));
    if (!dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    // Refuses a file as well as a directory with this 8.3 name. Something the listing leaves out
    // is still refused by mkdirat().
    if (lookup(*dir, path.back())) return failure<bool>(DOS_ACCESS_DENIED);
    std::optional<std::string> name = new_host_name(path.back());
    if (!name) return failure<bool>(DOS_PATH_NOT_FOUND);
    if (::mkdirat(dir->fd.get(), name->c_str(), 0777) != 0) return failure<bool>(DOS_ACCESS_DENIED);
    return success(true);
}

DosResult<bool> HostDrive::remove_directory(const Components& path) {
    if (path.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    std::optional<HostDirectory> dir = host_directory(Components(path.begin(), path.end() - 1));
    if (!dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> entry = lookup(*dir, path.back());
    // A plain file and a missing name give the same answer, DOS_PATH_NOT_FOUND.
    if (!entry || !(entry->attributes & ATTR_DIRECTORY)) return failure<bool>(DOS_PATH_NOT_FOUND);
    // A link to a directory is refused here (ENOTDIR), never followed.
    if (::unlinkat(dir->fd.get(), entry->host_name.c_str(), AT_REMOVEDIR) != 0) {
        return failure<bool>(errno == ENOENT ? DOS_PATH_NOT_FOUND : DOS_ACCESS_DENIED);
    }
    return success(true);
}

DosResult<bool> HostDrive::replace_file(const Components& from, const Components& to) {
    if (from.empty() || to.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    TemporaryJournal().sweep();
    std::optional<HostDirectory> from_dir = host_directory(Components(from.begin(), from.end() - 1));
    std::optional<HostDirectory> to_dir = host_directory(Components(to.begin(), to.end() - 1));
    if (!from_dir || !to_dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> source = lookup(*from_dir, from.back());
    if (!source) return failure<bool>(DOS_FILE_NOT_FOUND);
    if (source->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
    // A descriptor of its own, through which owner, mode and fsync reach the source whether or not
    // it has a name. Reading is enough for these.
    UniqueFd data = open_entry(*from_dir, *source, O_RDONLY);
    if (!data.valid()) return failure<bool>(DOS_ACCESS_DENIED);
    std::string target;
    std::shared_ptr<UnnamedFile> replaced;
    if (std::optional<HostEntry> existing = lookup(*to_dir, to.back())) {
        if (existing->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
        target = existing->host_name;  // the host name the user gave it stays
        // The target may itself be pending; it is remembered here and only dropped once the
        // replacement has succeeded.
        replaced = existing->unnamed;
        UniqueFd old = open_entry(*to_dir, *existing, O_PATH);
        struct stat info{};
        if (old.valid() && ::fstat(old.get(), &info) == 0 && !existing->unnamed) {
            // Never over a file the user keeps from being written, or apart
            // from its other names; what it had of owner and mode is kept.
            if (!permission_refusal(to_dir->fd.get(), target, info).empty() ||
                !link_refusal(to_dir->fd.get(), target, info).empty()) {
                return failure<bool>(DOS_ACCESS_DENIED);
            }
            // Owner before mode, because changing the owner can clear the set-user-ID and
            // set-group-ID bits that fchmod() then puts back.
            keep_owner(data.get(), info);
            (void)::fchmod(data.get(), info.st_mode & 07777);
        }
    } else {
        std::optional<std::string> name = new_host_name(to.back());
        if (!name) return failure<bool>(DOS_PATH_NOT_FOUND);
        if (exists_at(to_dir->fd.get(), *name)) return failure<bool>(DOS_ACCESS_DENIED);
        target = std::move(*name);
    }
    // Without this, a power cut after the rename could leave the target's name on a file whose
    // data never reached the disk, with the old contents already gone.
    if (::fsync(data.get()) != 0) return failure<bool>(DOS_ACCESS_DENIED);
    if (source->unnamed) {
        // Settled first, so the creator's handle does not link the file again under its old name
        // when it closes. `source` still holds the record, so the descriptor remains reachable.
        files_->settle(source->unnamed);
        if (!link_in_place(source->unnamed->fd, to_dir->fd.get(), target)) return failure<bool>(DOS_ACCESS_DENIED);
    } else if (::renameat(from_dir->fd.get(), source->host_name.c_str(), to_dir->fd.get(), target.c_str()) != 0) {
        return failure<bool>(DOS_ACCESS_DENIED);
    } else {
        TemporaryJournal().forget(from_dir->fd.get(), source->host_name);
    }
    // Otherwise the creator of the replaced file would link it over the new one on closing. Done
    // last, so a failed replacement leaves that file pending.
    if (replaced) files_->settle(replaced);
    (void)::fsync(to_dir->fd.get());
    return success(true);
}

DosResult<std::unique_ptr<DosSearch>> HostDrive::find(const Components& directory, const DirectoryName& pattern,
                                                      uint8_t attributes) {
    std::optional<HostDirectory> dir = host_directory(directory);
    if (!dir) return failure<std::unique_ptr<DosSearch>>(DOS_PATH_NOT_FOUND);
    auto search = std::make_unique<HostSearch>(pattern, attributes);
    // A DOS root directory has no "." and ".." entries; subdirectories list them first.
    if (!directory.empty()) {
        const auto add_directory = [&](const char* name, int fd) {
            HostEntry entry;
            struct stat info{};
            if (::fstat(fd, &info) == 0) set_times(entry, info);
            entry.short_name = name;
            entry.attributes = ATTR_DIRECTORY;
            search->add(entry);
        };
        add_directory(".", dir->fd.get());
        // The walk adds one host name per part, so there is a last one to drop: for A\B the parent
        // is A, and for A it is the empty path, the root.
        const UniqueFd parent = root_.open({dir->names.begin(), dir->names.end() - 1}, O_PATH);
        add_directory("..", parent.get());
    }
    for (const HostEntry& e : list(*dir)) search->add(e);
    return success<std::unique_ptr<DosSearch>>(std::move(search));
}

DosResult<Components> HostDrive::directory(const Components& path) {
    Components canonical;
    if (!host_directory(path, &canonical)) return failure<Components>(DOS_PATH_NOT_FOUND);
    return success(std::move(canonical));
}

HostFileFacts HostDrive::host_file(const Components& path) const {
    if (path.empty()) return {};
    std::optional<HostDirectory> dir = host_directory(Components(path.begin(), path.end() - 1));
    if (!dir) return {};
    const std::optional<HostEntry> entry = lookup(*dir, path.back());
    // For a file that does not exist yet, the name create() would give it.
    const std::optional<std::string> name = entry ? entry->host_name : new_host_name(path.back());
    if (!name) return {};
    // Trailing slashes go before the parts are joined: "/srv/dos/" with GAMES and A.TXT gives
    // "/srv/dos/GAMES/A.TXT". A drive mounted on "/" leaves an empty start, and the result still
    // begins with one slash.
    std::string host_path = host_directory_;
    while (!host_path.empty() && host_path.back() == '/') host_path.pop_back();
    for (const std::string& part : dir->names) host_path += "/" + part;
    host_path += "/" + *name;

    std::string problem;
    struct statvfs space{};
    struct stat info{};
    // Creating or replacing a name needs write access to the directory, not to the file.
    // AT_EACCESS asks with the effective user, as the real calls would. The first obstacle found
    // is the one reported.
    if (::faccessat(dir->fd.get(), ".", W_OK, AT_EACCESS) != 0) {
        problem = std::strerror(errno);
    } else if ((files_->free_bytes && *files_->free_bytes == 0) ||
               (::fstatvfs(dir->fd.get(), &space) == 0 && space.f_bavail == 0)) {
        problem = std::strerror(ENOSPC);
    } else if (entry && !entry->unnamed && ::fstatat(dir->fd.get(), name->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        problem = permission_refusal(dir->fd.get(), *name, info);
        if (problem.empty()) problem = link_refusal(dir->fd.get(), *name, info);
    }
    return {in_cp932(host_path), in_cp932(problem)};
}

uint16_t HostDrive::absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) {
    // The disk status goes in the high byte and the critical error code in the low byte.
    constexpr uint16_t NOT_FOUND = (DISK_SECTOR_NOT_FOUND << 8) | CRITICAL_SECTOR_NOT_FOUND;
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    // Only a request for exactly sector 0 is served. Both refusals come before the copy, so the
    // buffer is untouched when they happen.
    if (first_sector != 0 || count != 1) return NOT_FOUND;
    if (size < BOOT_SECTOR_SIZE) return TOO_SMALL;
    auto boot = host_boot_sector();
    std::memcpy(buffer, boot.data(), boot.size());
    return 0;
}

// The arguments are ignored: each call returns the same refusal, packed as in absolute_read().
uint16_t HostDrive::absolute_write(uint32_t, uint16_t, const uint8_t*, size_t) {
    // Host drives are never written sector-wise.
    return (DISK_WRITE_PROTECTED << 8) | CRITICAL_WRITE_PROTECTED;
}

}  // namespace platform::dos
