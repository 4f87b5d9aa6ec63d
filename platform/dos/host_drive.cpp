#include "platform/dos/host_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/cp932.h"
#include "platform/disk_bios.h"
#include "platform/dos.h"
#include "platform/dos/boot_sector.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/short_names.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

void set_times(HostEntry& entry, const fs::path& path) {
    std::error_code ec;
    fs::file_time_type when = fs::last_write_time(path, ec);
    if (ec) return;
    PackedTime packed = pack_time(local_date_time(when));
    entry.time = packed.time;
    entry.date = packed.date;
}

// The file's data, and a rename in the directory, reach the disk.
bool sync_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void sync_directory(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using StdioFile = std::unique_ptr<std::FILE, FileCloser>;
using OpenedFile = std::unique_ptr<DosFile>;

class HostFile : public DosFile {
public:
    // Unbuffered: a full disk must show at the write that meets it, not at
    // a later flush that could no longer say which bytes were lost.
    HostFile(StdioFile file, fs::path path, std::shared_ptr<std::optional<uint64_t>> free_bytes)
        : file_(std::move(file)), path_(std::move(path)), free_bytes_(std::move(free_bytes)) {
        std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    }

    DosResult<size_t> read(uint8_t* buffer, size_t count) override {
        if (last_was_write_) std::fseek(file_.get(), 0, SEEK_CUR);
        last_was_write_ = false;
        return success(std::fread(buffer, 1, count, file_.get()));
    }

    DosResult<size_t> write(const uint8_t* buffer, size_t count) override {
        std::FILE* file = file_.get();
        if (!last_was_write_) std::fseek(file, 0, SEEK_CUR);
        last_was_write_ = true;
        if (count == 0) {
            std::fflush(file);
            long pos = std::ftell(file);
            std::error_code ec;
            if (pos < 0) return failure<size_t>(DOS_ACCESS_DENIED);
            fs::resize_file(path_, static_cast<uintmax_t>(pos), ec);
            if (ec) return failure<size_t>(DOS_ACCESS_DENIED);
            return success<size_t>(0);
        }
        count = room_for(count);
        if (count == 0) return success<size_t>(0);  // a full disk: nothing written, no error
        errno = 0;
        size_t done = std::fwrite(buffer, 1, count, file);
        // A full disk takes fewer bytes without an error, as on DOS.
        if (done < count && errno == ENOSPC) {
            std::clearerr(file);
            return success(done);
        }
        if (done == 0) return failure<size_t>(DOS_ACCESS_DENIED);
        return success(done);
    }

    DosResult<uint32_t> seek(int32_t offset, SeekOrigin origin) override {
        std::FILE* file = file_.get();
        int64_t base = 0;
        if (origin == SeekOrigin::CURRENT) {
            base = std::ftell(file);
        } else if (origin == SeekOrigin::END) {
            if (std::fseek(file, 0, SEEK_END) != 0) return failure<uint32_t>(DOS_INVALID_FUNCTION);
            base = std::ftell(file);
        }
        int64_t target = base + offset;
        if (base < 0 || target < 0 || target > UINT32_MAX) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        if (std::fseek(file, static_cast<long>(target), SEEK_SET) != 0) return failure<uint32_t>(DOS_INVALID_FUNCTION);
        return success(static_cast<uint32_t>(target));
    }

    void flush() override { std::fflush(file_.get()); }

    DosResult<bool> close() override {
        std::FILE* file = file_.release();
        const bool written = std::fflush(file) == 0 && !std::ferror(file);
        const bool closed = std::fclose(file) == 0;
        return written && closed ? success(true) : failure<bool>(DOS_ACCESS_DENIED);
    }

    ~HostFile() override {
        if (file_) std::fclose(file_.release());
    }

private:
    // How much of a write of count bytes at the position fits the free
    // space the drive reports; the growth is taken from it.
    size_t room_for(size_t count) {
        if (!*free_bytes_) return count;
        std::FILE* file = file_.get();
        const long pos = std::ftell(file);
        std::error_code ec;
        std::fflush(file);
        const uintmax_t size = fs::file_size(path_, ec);
        if (pos < 0 || ec) return count;
        const uint64_t end = static_cast<uint64_t>(pos) + count;
        const uint64_t growth = end > size ? end - size : 0;
        uint64_t& free = **free_bytes_;
        const uint64_t granted = std::min(growth, free);
        free -= granted;
        return count - static_cast<size_t>(growth - granted);
    }

    StdioFile file_;
    fs::path path_;
    std::shared_ptr<std::optional<uint64_t>> free_bytes_;
    bool last_was_write_ = false;
};

// The listing is taken when the search starts.
class HostSearch : public DosSearch {
public:
    HostSearch(const DirectoryName& pattern, uint8_t attributes) : pattern_(pattern), attributes_(attributes) {}

    void add(const HostEntry& e) {
        Listed listed;
        if (e.short_name == ".") listed.form = dot_name(false);
        else if (e.short_name == "..") listed.form = dot_name(true);
        else listed.form = to_directory_name(e.short_name).value_or(DirectoryName{});
        listed.entry = {e.short_name, e.attributes, e.time, e.date, e.size};
        entries_.push_back(std::move(listed));
    }

    DosResult<FoundEntry> next() override {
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

}  // namespace

HostDrive::HostDrive(const std::string& host_directory) {
    std::error_code ec;
    root_ = fs::canonical(host_directory, ec);
    if (ec) root_ = fs::absolute(host_directory, ec).lexically_normal();
}

bool HostDrive::contains(const fs::path& path) const {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    auto [r, p] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    return r == root_.end();
}

std::vector<HostEntry> HostDrive::list(const fs::path& directory) const {
    std::vector<std::string> names;
    std::map<std::string, HostEntry> found;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code e;
        fs::file_status link = fs::symlink_status(path, e);
        if (e) continue;
        if (fs::is_symlink(link) && !contains(path)) continue;
        fs::file_status status = fs::status(path, e);
        if (e) continue;
        HostEntry entry;
        entry.path = path;
        std::string name = path.filename().string();
        if (fs::is_directory(status)) {
            entry.attributes = ATTR_DIRECTORY;
        } else if (fs::is_regular_file(status)) {
            entry.attributes = ATTR_ARCHIVE;
            if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
                entry.attributes |= ATTR_READ_ONLY;
            }
            uintmax_t size = fs::file_size(path, e);
            entry.size = e ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX));
        } else {
            continue;  // devices, pipes, sockets
        }
        if (!name.empty() && name[0] == '.') entry.attributes |= ATTR_HIDDEN;
        set_times(entry, path);
        names.push_back(name);
        found.emplace(name, std::move(entry));
    }
    std::vector<HostEntry> out;
    for (ShortName& s : assign_short_names(std::move(names))) {
        HostEntry& entry = found[s.host_name];
        entry.short_name = std::move(s.short_name);
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<HostEntry> HostDrive::lookup(const fs::path& directory, std::string_view name) const {
    // DOS cuts a long name to 8.3 before it looks it up.
    std::optional<DirectoryName> form = truncate_to_directory_name(name);
    if (!form) return std::nullopt;
    std::string wanted = from_directory_name(*form);
    for (HostEntry& entry : list(directory)) {
        if (entry.short_name == wanted) return std::move(entry);
    }
    return std::nullopt;
}

std::optional<fs::path> HostDrive::host_directory(const Components& components, Components* canonical) const {
    fs::path dir = root_;
    if (canonical) canonical->clear();
    for (const std::string& part : components) {
        std::optional<HostEntry> entry = lookup(dir, part);
        if (!entry || !(entry->attributes & ATTR_DIRECTORY)) return std::nullopt;
        dir = entry->path;
        if (canonical) canonical->push_back(entry->short_name);
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !contains(dir)) return std::nullopt;
    return dir;
}

HostEntry HostDrive::describe_directory(const fs::path& directory, std::string name) const {
    HostEntry entry;
    entry.short_name = std::move(name);
    entry.path = directory;
    entry.attributes = ATTR_DIRECTORY;
    set_times(entry, directory);
    return entry;
}

DosResult<std::unique_ptr<DosFile>> HostDrive::create(const Components& path, uint8_t attributes,
                                                      bool handle_free) {
    if (attributes & (ATTR_VOLUME | ATTR_DIRECTORY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    if (path.empty()) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    Components parent(path.begin(), path.end() - 1);
    std::optional<fs::path> dir = host_directory(parent);
    if (!dir) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    if (!handle_free) return failure<OpenedFile>(DOS_TOO_MANY_FILES);
    fs::path target;
    if (std::optional<HostEntry> entry = lookup(*dir, path.back())) {
        if (entry->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
        target = entry->path;
    } else {
        std::optional<DirectoryName> form = truncate_to_directory_name(path.back());
        if (!form) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
        target = *dir / fs::path(cp932_to_utf8(from_directory_name(*form)));
        // Something there that the listing does not show (a link that
        // leaves the drive, a device) is not written through.
        std::error_code ec;
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
            return failure<OpenedFile>(DOS_ACCESS_DENIED);
        }
    }
    StdioFile f(std::fopen(target.c_str(), "w+b"));
    if (!f) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    return success<OpenedFile>(std::make_unique<HostFile>(std::move(f), target, free_bytes_));
}

DosResult<std::unique_ptr<DosFile>> HostDrive::open(const Components& path, OpenMode mode) {
    Components parent(path.begin(), path.end() - 1);
    std::optional<fs::path> dir = host_directory(parent);
    if (!dir) return failure<OpenedFile>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> entry = lookup(*dir, path.back());
    if (!entry) return failure<OpenedFile>(DOS_FILE_NOT_FOUND);
    if (entry->attributes & ATTR_DIRECTORY) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    if (mode != OpenMode::READ && (entry->attributes & ATTR_READ_ONLY)) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    StdioFile f(std::fopen(entry->path.c_str(), mode == OpenMode::READ ? "rb" : "r+b"));
    if (!f) return failure<OpenedFile>(DOS_ACCESS_DENIED);
    return success<OpenedFile>(std::make_unique<HostFile>(std::move(f), entry->path, free_bytes_));
}

DosResult<bool> HostDrive::remove(const Components& path) {
    if (path.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    Components parent(path.begin(), path.end() - 1);
    std::optional<fs::path> dir = host_directory(parent);
    if (!dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> entry = lookup(*dir, path.back());
    if (!entry) return failure<bool>(DOS_FILE_NOT_FOUND);
    if (entry->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
    std::error_code ec;
    if (!fs::remove(entry->path, ec)) return failure<bool>(DOS_ACCESS_DENIED);
    return success(true);
}

DosResult<bool> HostDrive::replace_file(const Components& from, const Components& to) {
    if (from.empty() || to.empty()) return failure<bool>(DOS_ACCESS_DENIED);
    std::optional<fs::path> from_dir = host_directory(Components(from.begin(), from.end() - 1));
    std::optional<fs::path> to_dir = host_directory(Components(to.begin(), to.end() - 1));
    if (!from_dir || !to_dir) return failure<bool>(DOS_PATH_NOT_FOUND);
    std::optional<HostEntry> source = lookup(*from_dir, from.back());
    if (!source) return failure<bool>(DOS_FILE_NOT_FOUND);
    if (source->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
    fs::path target;
    if (std::optional<HostEntry> existing = lookup(*to_dir, to.back())) {
        if (existing->attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return failure<bool>(DOS_ACCESS_DENIED);
        target = existing->path;  // the host name the user gave it stays
        std::error_code ec;
        fs::permissions(source->path, fs::status(target, ec).permissions(), ec);
    } else {
        std::optional<DirectoryName> form = truncate_to_directory_name(to.back());
        if (!form) return failure<bool>(DOS_PATH_NOT_FOUND);
        target = *to_dir / fs::path(cp932_to_utf8(from_directory_name(*form)));
        std::error_code ec;
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return failure<bool>(DOS_ACCESS_DENIED);
    }
    if (!sync_file(source->path)) return failure<bool>(DOS_ACCESS_DENIED);
    std::error_code ec;
    fs::rename(source->path, target, ec);
    if (ec) return failure<bool>(DOS_ACCESS_DENIED);
    sync_directory(target.parent_path());
    return success(true);
}

DosResult<std::unique_ptr<DosSearch>> HostDrive::find(const Components& directory, const DirectoryName& pattern,
                                                      uint8_t attributes) {
    std::optional<fs::path> dir = host_directory(directory);
    if (!dir) return failure<std::unique_ptr<DosSearch>>(DOS_PATH_NOT_FOUND);
    auto search = std::make_unique<HostSearch>(pattern, attributes);
    if (!directory.empty()) {
        search->add(describe_directory(*dir, "."));
        search->add(describe_directory(dir->parent_path(), ".."));
    }
    for (const HostEntry& e : list(*dir)) search->add(e);
    return success<std::unique_ptr<DosSearch>>(std::move(search));
}

DosResult<Components> HostDrive::directory(const Components& path) {
    Components canonical;
    if (!host_directory(path, &canonical)) return failure<Components>(DOS_PATH_NOT_FOUND);
    return success(std::move(canonical));
}

uint16_t HostDrive::absolute_read(uint32_t first_sector, uint16_t count, uint8_t* buffer, size_t size) {
    constexpr uint16_t NOT_FOUND = (DISK_SECTOR_NOT_FOUND << 8) | CRITICAL_SECTOR_NOT_FOUND;
    constexpr uint16_t TOO_SMALL = (DISK_DMA_OVERRUN << 8) | CRITICAL_GENERAL;
    if (first_sector != 0 || count != 1) return NOT_FOUND;
    if (size < BOOT_SECTOR_SIZE) return TOO_SMALL;
    auto boot = host_boot_sector();
    std::memcpy(buffer, boot.data(), boot.size());
    return 0;
}

uint16_t HostDrive::absolute_write(uint32_t, uint16_t, const uint8_t*, size_t) {
    // Host drives are never written sector-wise.
    return (DISK_WRITE_PROTECTED << 8) | CRITICAL_WRITE_PROTECTED;
}

}  // namespace platform::dos
