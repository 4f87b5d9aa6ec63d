#include "platform/temporary_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/settings_directory.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

constexpr const char* JOURNAL_NAME = "ZEBTEMP.JNL";

// One line per file: pid, its start time, boot id, when it was recorded,
// device, inode, birth time, then the directory and the name, escaped so
// that a line holds any path. Inode 0: a name about to be created, whose
// inode is not known yet.
struct Entry {
    long pid = 0;
    unsigned long long start = 0;
    std::string boot;
    long long since = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string born;  // birth time "s.ns", or "-" where the file system keeps none
    std::string directory;
    std::string name;
};

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || c == '%' || byte == 0x7F) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        unsigned value = 0;
        if (std::sscanf(text.substr(i + 1, 2).c_str(), "%2x", &value) != 1) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::string line_of(const Entry& e) {
    return std::to_string(e.pid) + ' ' + std::to_string(e.start) + ' ' + e.boot + ' ' + std::to_string(e.since) + ' ' +
           std::to_string(e.device) + ' ' +
           std::to_string(e.inode) + ' ' + e.born + ' ' + escaped(e.directory) + ' ' + escaped(e.name) + '\n';
}

// A torn or foreign line reads as nothing and is dropped.
std::optional<Entry> parse(const std::string& line) {
    std::istringstream in(line);
    Entry e;
    std::string directory, name, rest;
    if (!(in >> e.pid >> e.start >> e.boot >> e.since >> e.device >> e.inode >> e.born >> directory >> name) ||
        (in >> rest)) {
        return std::nullopt;
    }
    std::optional<std::string> d = unescaped(directory), n = unescaped(name);
    if (!d || !n || e.pid <= 0 || n->empty() || n->find('/') != std::string::npos) return std::nullopt;
    e.directory = std::move(*d);
    e.name = std::move(*n);
    return e;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

std::string boot_id() {
    std::string id = read_text("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id.empty() ? "-" : id;
}

// The clock tick the process started at: a pid used again is another
// process.
std::optional<unsigned long long> start_time(long pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    // The fields after the name start with the state (field 3); the start
    // time is field 22.
    for (int i = 3; i < 22; ++i) {
        if (!(in >> field)) return std::nullopt;
    }
    unsigned long long start = 0;
    if (!(in >> start)) return std::nullopt;
    return start;
}

bool running(const Entry& e, const std::string& boot) {
    if (e.boot != boot) return false;
    std::optional<unsigned long long> start = start_time(e.pid);
    return start && *start == e.start;
}

// An inode number is soon given to a new file once the old one is gone;
// the birth time tells the two apart where the file system keeps it.
std::string birth_time(int directory_fd, const char* name, int flags) {
    struct statx info{};
    if (::statx(directory_fd, name, flags, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) return "-";
    return std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
}

// The file the entry names: its device and inode; for a name killed before
// its inode was recorded, an empty file made since the record (nothing is
// written to it before then).
bool recorded_file(const Entry& e, const struct stat& info) {
    if (e.inode == 0) return info.st_size == 0 && static_cast<long long>(info.st_ctim.tv_sec) >= e.since;
    return static_cast<unsigned long long>(info.st_dev) == e.device &&
           static_cast<unsigned long long>(info.st_ino) == e.inode;
}

std::optional<std::string> directory_path(int directory_fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(directory_fd);
    const ssize_t size = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (size <= 0 || buffer[0] != '/') return std::nullopt;
    return std::string(buffer, static_cast<size_t>(size));
}

// The journal open and locked against every other of our processes.
class LockedJournal {
public:
    // An empty journal is removed, so a journal another process removed
    // while this one waited for the lock is opened again.
    LockedJournal(const std::string& path, bool create) : path_(path) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644));
            struct stat info{};
            if (!fd_.valid() || ::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) break;
            while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
            struct stat named{};
            if (::stat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino) return;
        }
        fd_.reset();
    }
    bool valid() const { return fd_.valid(); }

    std::vector<Entry> entries() const {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        off_t offset = 0;
        while ((got = ::pread(fd_.get(), buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
            offset += got;
        }
        std::vector<Entry> list;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (std::optional<Entry> e = parse(line)) list.push_back(std::move(*e));
        }
        return list;
    }

    bool append(const Entry& e) const {
        const std::string line = line_of(e);
        const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
        return end >= 0 && ::pwrite(fd_.get(), line.data(), line.size(), end) == static_cast<ssize_t>(line.size());
    }

    void rewrite(const std::vector<Entry>& list) const {
        if (list.empty()) {
            (void)::unlink(path_.c_str());
            return;
        }
        std::string text;
        for (const Entry& e : list) text += line_of(e);
        if (::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
            (void)::ftruncate(fd_.get(), static_cast<off_t>(text.size()));
        }
    }

private:
    std::string path_;
    UniqueFd fd_;
};

}  // namespace

std::string journal_path() {
    // Beside the ZEB.INI the programs use; without a home, beside the program.
    std::filesystem::path directory = settings_directory().path;
    if (directory.empty()) directory = program_directory();
    return directory.empty() ? JOURNAL_NAME : (directory / JOURNAL_NAME).string();
}

namespace {

bool same_file(const Entry& a, long pid, const std::string& directory, const std::string& name) {
    return a.pid == pid && a.directory == directory && a.name == name;
}

// This process's entry for the name, in place of one it had.
bool put_entry(const std::string& path, Entry e) {
    LockedJournal journal(path, true);
    if (!journal.valid()) return false;
    std::vector<Entry> list = journal.entries();
    const size_t before = list.size();
    std::erase_if(list, [&](const Entry& old) { return same_file(old, e.pid, e.directory, e.name); });
    if (list.size() == before) return journal.append(e);
    list.push_back(std::move(e));
    journal.rewrite(list);
    return true;
}

std::optional<Entry> own_entry(int directory_fd, const std::string& name) {
    std::optional<std::string> directory = directory_path(directory_fd);
    std::optional<unsigned long long> start = start_time(::getpid());
    if (!directory || !start) return std::nullopt;
    Entry e;
    e.pid = ::getpid();
    e.start = *start;
    e.boot = boot_id();
    e.since = static_cast<long long>(::time(nullptr));
    e.born = "-";
    e.directory = std::move(*directory);
    e.name = name;
    return e;
}

}  // namespace

bool TemporaryJournal::record_new(int directory_fd, const std::string& name) const {
    std::optional<Entry> e = own_entry(directory_fd, name);
    return e && put_entry(path_, std::move(*e));
}

bool TemporaryJournal::record(int directory_fd, const std::string& name, int file_fd) const {
    struct stat info{};
    std::optional<Entry> e = own_entry(directory_fd, name);
    if (!e || ::fstat(file_fd, &info) != 0) return false;
    e->device = static_cast<unsigned long long>(info.st_dev);
    e->inode = static_cast<unsigned long long>(info.st_ino);
    e->born = birth_time(file_fd, "", AT_EMPTY_PATH);
    return put_entry(path_, std::move(*e));
}

void TemporaryJournal::forget(int directory_fd, const std::string& name) const {
    std::optional<std::string> directory = directory_path(directory_fd);
    LockedJournal journal(path_, false);
    if (!journal.valid() || !directory) return;
    std::vector<Entry> list = journal.entries();
    const size_t before = list.size();
    std::erase_if(list, [&](const Entry& e) { return same_file(e, ::getpid(), *directory, name); });
    if (list.size() != before) journal.rewrite(list);
}

void TemporaryJournal::sweep() const {
    LockedJournal journal(path_, false);
    if (!journal.valid()) return;
    std::vector<Entry> list = journal.entries();
    const std::string boot = boot_id();
    std::vector<Entry> kept;
    for (Entry& e : list) {
        if (running(e, boot)) {
            kept.push_back(std::move(e));
            continue;
        }
        UniqueFd folder(::open(e.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info{};
        if (folder.valid() && ::fstatat(folder.get(), e.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && recorded_file(e, info) &&
            (e.inode == 0 || birth_time(folder.get(), e.name.c_str(), AT_SYMLINK_NOFOLLOW) == e.born)) {
            (void)::unlinkat(folder.get(), e.name.c_str(), 0);
        }
    }
    if (kept.size() != list.size() || list.empty()) journal.rewrite(kept);
}

JournaledName::~JournaledName() {
    if (!kept_) (void)::unlinkat(directory_fd_, name_.c_str(), 0);
    journal_.forget(directory_fd_, name_);
}

}  // namespace platform
