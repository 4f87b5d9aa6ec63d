// fault_fs: a FUSE file system serving one diskette image with faults, for
// tests and benchmarks of real drives. A loop device is put on its file:
//
//   fault_fs [--name disk.img] [--delay MS] [--eio FIRST[-LAST][:read|:write]]...
//            BACKING MOUNTPOINT [FUSE OPTIONS]
//   losetup -f --show MOUNTPOINT/disk.img
//
// It always runs in the foreground; unmount it with fusermount3 -u.
// The mount holds three files:
//   disk.img  the image: reads and writes go to BACKING
//   control   write lines to change the faults at run time; read it for
//             the faults in force
//   stats     request counts since the start or the last "reset-stats"
// Control lines (one per write, or several separated by newlines):
//   eio FIRST[-LAST] [read|write]  512-byte sectors whose requests fail
//                                  with EIO (both directions by default)
//   delay MS                       each request to disk.img waits MS ms
//   vanish                         every request fails from now on (ENXIO),
//                                  as a drive that is unplugged
//   swap PATH                      serve another image from now on (the
//                                  size changes with it; `losetup -c`)
//   clear                          no faults (the backing stays)
//   reset-stats
// A bad line fails its write with EINVAL.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace {

// Serves one flat directory through FUSE whose main file passes requests on to a backing image and
// can delay or fail them on command. main parses the options, opens the backing, builds one
// FaultDisk and hands it to fuse_main as private data; the fs_ callbacks get it back through
// disk() and choose a method by path. Writes to the control path change the same fields that
// transfers of the image consult, so one mutex guards them all. Callbacks report failure as a
// negative errno. Fault ranges are counted in units of this sector size.
constexpr uint64_t SECTOR = 512;
constexpr const char* CONTROL = "/control";
constexpr const char* STATS = "/stats";

// Both ends are inclusive, so a single sector has first equal to last. parse_range clears at most
// one of the two flags, so a range it returns fails at least one direction.
struct BadRange {
    uint64_t first = 0;
    uint64_t last = 0;
    bool reads = true;
    bool writes = true;
};

// A failed request counts in both the total and the failed counter of its direction, while the
// byte counters grow only by what was moved. One good read of 1024 bytes and one failed read give
// reads 2, failed_reads 1, read_bytes 1024. Syncs are not counted.
struct Stats {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t read_bytes = 0;
    uint64_t written_bytes = 0;
    uint64_t failed_reads = 0;
    uint64_t failed_writes = 0;
};

// "12", "12-20", "12:read", "12-20:write".
std::optional<BadRange> parse_range(const std::string& text, const std::string& direction) {
    BadRange range;
    std::string numbers = text;
    std::string mode = direction;
    // A suffix in the text wins over the direction argument: "12-20:write" splits into "12-20" and
    // "write", so only writes fail. An empty mode leaves both flags set.
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        numbers = text.substr(0, colon);
        mode = text.substr(colon + 1);
    }
    if (mode == "read") {
        range.writes = false;
    } else if (mode == "write") {
        range.reads = false;
    } else if (!mode.empty() && mode != "both") {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtoull reports overflow through errno and leaves it alone on success, so it must be zero
    // beforehand. One reset serves both conversions, because a failure of the first returns before
    // the second.
    errno = 0;
    range.first = std::strtoull(numbers.c_str(), &end, 10);
    if (errno != 0 || end == numbers.c_str()) return std::nullopt;
    range.last = range.first;
    // For "12-20" end stops at the dash, and the second number is read from behind it. "12-" has
    // no digits there and "20-12" runs backwards, so both are rejected; a plain "12" keeps last at
    // 12.
    if (*end == '-') {
        const char* start = end + 1;
        range.last = std::strtoull(start, &end, 10);
        if (errno != 0 || end == start || range.last < range.first) return std::nullopt;
    }
    if (*end != '\0') return std::nullopt;
    return range;
}

// The whole text must be one number of at most 600000, which as a delay is ten minutes. Empty text
// and trailing characters, as in "5ms", give nullopt.
std::optional<unsigned> parse_count(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > 600000) return std::nullopt;
    return static_cast<unsigned>(value);
}

// The state behind the mount. The public methods that touch mutable state take the mutex
// themselves, and it is not recursive, so none of them may be called with it held.
class FaultDisk {
public:
    // The name gets a leading slash here so that it compares equal to the paths FUSE passes to the
    // callbacks.
    FaultDisk(std::string name, platform::UniqueFd backing, std::string backing_path)
        : name_("/" + std::move(name)), backing_(std::move(backing)), backing_path_(std::move(backing_path)) {}

    // Needs no lock, because name_ does not change after construction.
    const std::string& name() const { return name_; }

    // Ranges pile up, and duplicates or overlaps do no harm since the first match already fails
    // the request. Only "clear" takes them out again.
    void add_range(const BadRange& range) {
        std::lock_guard lock(mutex_);
        bad_.push_back(range);
    }
    void set_delay(unsigned ms) {
        std::lock_guard lock(mutex_);
        delay_ms_ = ms;
    }

    // The size disk.img has now; -errno when the backing cannot tell.
    int64_t size() {
        std::lock_guard lock(mutex_);
        struct stat st{};
        if (fstat(backing_.get(), &st) != 0) return -errno;
        return st.st_size;
    }

    int read(char* buffer, size_t length, off_t offset) { return transfer(buffer, length, offset, false); }
    int write(const char* buffer, size_t length, off_t offset) {
        // The cast is sound because with writing set the buffer goes only to pwrite, which does
        // not modify it.
        return transfer(const_cast<char*>(buffer), length, offset, true);
    }
    // Fails after a vanish as transfers do, but heeds neither the delay nor the bad ranges. The
    // lock is held during fdatasync, so a swap cannot replace the descriptor under it.
    int sync() {
        std::lock_guard lock(mutex_);
        if (vanished_) return -ENXIO;
        return fdatasync(backing_.get()) == 0 ? 0 : -errno;
    }

    // One or more control lines; 0 or -EINVAL at the first bad one (the
    // lines before it stay applied).
    int control(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // The mutex is taken anew for each line, so a disk request may run between two lines
            // of one write.
            if (const int error = control_line(line); error != 0) return error;
        }
        return 0;
    }

    // Apart from the backing line, the output uses the control syntax, so its lines can be written
    // back: a read-only fault on sector 12 prints as "eio 12-12 read".
    std::string describe_control() {
        std::lock_guard lock(mutex_);
        std::ostringstream out;
        out << "backing " << backing_path_ << "\n";
        out << "delay " << delay_ms_ << "\n";
        if (vanished_) out << "vanish\n";
        for (const BadRange& range : bad_) {
            out << "eio " << range.first << "-" << range.last;
            if (!range.writes) out << " read";
            if (!range.reads) out << " write";
            out << "\n";
        }
        return out.str();
    }

    std::string describe_stats() {
        std::lock_guard lock(mutex_);
        std::ostringstream out;
        out << "reads " << stats_.reads << "\n"
            << "writes " << stats_.writes << "\n"
            << "read_bytes " << stats_.read_bytes << "\n"
            << "written_bytes " << stats_.written_bytes << "\n"
            << "failed_reads " << stats_.failed_reads << "\n"
            << "failed_writes " << stats_.failed_writes << "\n";
        return out.str();
    }

private:
    // Applies one line, split at white space into a verb and at most two arguments; a fourth word
    // is an error. A path for swap can therefore hold no spaces.
    int control_line(const std::string& line) {
        std::istringstream words(line);
        std::string verb, first, second, extra;
        words >> verb >> first >> second >> extra;
        if (!extra.empty()) return -EINVAL;
        if (verb == "eio" && !first.empty()) {
            // The direction may come as a second word or as a suffix, so "eio 12 read" and "eio
            // 12:read" mean the same.
            const auto range = parse_range(first, second);
            if (!range) return -EINVAL;
            add_range(*range);
            return 0;
        }
        if (verb == "delay" && second.empty()) {
            const auto ms = parse_count(first);
            if (!ms) return -EINVAL;
            set_delay(*ms);
            return 0;
        }
        if (!second.empty()) return -EINVAL;
        // Taken only after the eio and delay branches, because add_range and set_delay lock the
        // same mutex and would deadlock if it were already held.
        std::lock_guard lock(mutex_);
        if (verb == "vanish" && first.empty()) {
            vanished_ = true;
        } else if (verb == "clear" && first.empty()) {
            // Also undoes a vanish. The statistics stay, as they have their own verb.
            bad_.clear();
            delay_ms_ = 0;
            vanished_ = false;
        } else if (verb == "reset-stats" && first.empty()) {
            stats_ = {};
        } else if (verb == "swap" && !first.empty()) {
            // The new image is opened before the old one is given up, so a failed open returns its
            // errno and changes nothing. A relative path counts from this process's working
            // directory, not the writer's. Bad ranges, delay, vanish and statistics carry over to
            // the new image.
            platform::UniqueFd next(::open(first.c_str(), O_RDWR | O_CLOEXEC));
            if (!next.valid()) return -errno;
            backing_ = std::move(next);
            backing_path_ = first;
        } else {
            return -EINVAL;
        }
        return 0;
    }

    // The delay is waited outside the lock, so the control file answers
    // at once while a slow request is under way.
    int transfer(char* buffer, size_t length, off_t offset, bool writing) {
        unsigned delay = 0;
        {
            std::lock_guard lock(mutex_);
            delay = delay_ms_;
        }
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // Faults are looked up after the wait, so a vanish, clear or swap written in the meantime
        // already applies to this request. From here the lock is held through the transfer, which
        // keeps the backing in place and runs transfers one at a time.
        std::lock_guard lock(mutex_);
        (writing ? stats_.writes : stats_.reads) += 1;
        const int result = transfer_locked(buffer, length, offset, writing);
        if (result < 0) {
            (writing ? stats_.failed_writes : stats_.failed_reads) += 1;
        } else {
            (writing ? stats_.written_bytes : stats_.read_bytes) += static_cast<uint64_t>(result);
        }
        return result;
    }

    // Needs mutex_ held. Returns the bytes moved, fewer than length at the end of the image, or a
    // negative errno.
    int transfer_locked(char* buffer, size_t length, off_t offset, bool writing) {
        if (vanished_) return -ENXIO;
        if (offset < 0) return -EINVAL;
        // An empty request touches no sector, and length - 1 would wrap around for it.
        if (length > 0) {
            const uint64_t first = static_cast<uint64_t>(offset) / SECTOR;
            // The last byte decides the last sector: offset 1000 with length 100 ends at byte
            // 1099, so it covers sectors 1 and 2, though it is shorter than one sector.
            const uint64_t last = (static_cast<uint64_t>(offset) + length - 1) / SECTOR;
            for (const BadRange& range : bad_) {
                if (!(writing ? range.writes : range.reads)) continue;
                // Two inclusive ranges overlap when each starts no later than the other ends. One
                // bad sector fails the whole request before any byte moves: a request for sectors
                // 2 to 3 fails on a range 3 to 5.
                if (range.first <= last && first <= range.last) return -EIO;
            }
        }
        size_t done = 0;
        // pread and pwrite may move less than asked, so the rest is tried again from where they
        // stopped. An error midway returns only the errno, without the bytes already moved.
        while (done < length) {
            const ssize_t n = writing ? ::pwrite(backing_.get(), buffer + done, length - done, offset + done)
                                      : ::pread(backing_.get(), buffer + done, length - done, offset + done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            if (n == 0) break;  // end of the image
            done += static_cast<size_t>(n);
        }
        return static_cast<int>(done);
    }

    std::string name_;
    std::mutex mutex_;
    platform::UniqueFd backing_;
    std::string backing_path_;
    std::vector<BadRange> bad_;
    unsigned delay_ms_ = 0;
    bool vanished_ = false;
    Stats stats_;
};

// Valid only inside a FUSE callback, where the context exists.
FaultDisk& disk() { return *static_cast<FaultDisk*>(fuse_get_context()->private_data); }

// Serves a slice of a generated text as a read result. An offset at or past the end gives 0, which
// the reader takes as end of file.
int copy_out(const std::string& text, char* buffer, size_t length, off_t offset) {
    if (offset < 0 || static_cast<size_t>(offset) >= text.size()) return 0;
    const size_t n = std::min(length, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<int>(n);
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_nlink = 1;
    const std::string name = path;
    if (name == "/") {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (name == disk().name()) {
        // size() does not look at the vanish flag, so the image keeps its size and stays listed
        // after a vanish, while its transfers fail.
        const int64_t size = disk().size();
        if (size < 0) return static_cast<int>(size);
        st->st_mode = S_IFREG | 0644;
        st->st_size = size;
        return 0;
    }
    if (name == CONTROL) {
        st->st_mode = S_IFREG | 0644;
        st->st_size = static_cast<off_t>(disk().describe_control().size());
        return 0;
    }
    if (name == STATS) {
        st->st_mode = S_IFREG | 0444;
        st->st_size = static_cast<off_t>(disk().describe_stats().size());
        return 0;
    }
    return -ENOENT;
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (std::string(path) != "/") return -ENOENT;
    // The offset of 0 given to fill selects the mode in which the whole directory is delivered in
    // one call.
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    // Directory entries are bare names, so the + 1 here and below skips the leading slash.
    fill(buffer, disk().name().c_str() + 1, nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, CONTROL + 1, nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, STATS + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int fs_open(const char* path, fuse_file_info* fi) {
    const std::string name = path;
    if (name == disk().name()) {
        // Past the kernel's page cache: every request reaches the faults,
        // and a swap is seen at once.
        fi->direct_io = 1;
        return 0;
    }
    if (name == CONTROL || name == STATS) {
        fi->direct_io = 1;
        // Refuses writers at open; the control file is the one generated file that takes writes.
        if (name == STATS && (fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
        return 0;
    }
    return -ENOENT;
}

int fs_read(const char* path, char* buffer, size_t length, off_t offset, fuse_file_info*) {
    const std::string name = path;
    if (name == disk().name()) return disk().read(buffer, length, offset);
    if (name == CONTROL) return copy_out(disk().describe_control(), buffer, length, offset);
    if (name == STATS) return copy_out(disk().describe_stats(), buffer, length, offset);
    return -ENOENT;
}

int fs_write(const char* path, const char* buffer, size_t length, off_t offset, fuse_file_info*) {
    const std::string name = path;
    if (name == disk().name()) return disk().write(buffer, length, offset);
    if (name == CONTROL) {
        // The offset is ignored and every write is parsed by itself, so a control line must arrive
        // whole in one write. The buffer is not null-terminated, hence the explicit length.
        const int error = disk().control(std::string(buffer, length));
        return error != 0 ? error : static_cast<int>(length);
    }
    return -EACCES;
}

// `echo ... > control` truncates first; the image keeps its size.
int fs_truncate(const char* path, off_t, fuse_file_info*) {
    // Nothing needs emptying, since control text is generated for each read.
    return std::string(path) == CONTROL ? 0 : -EACCES;
}

int fs_fsync(const char* path, int, fuse_file_info*) {
    return std::string(path) == disk().name() ? disk().sync() : 0;
}

void* fs_init(fuse_conn_info*, fuse_config* config) {
    // Sizes and contents change under the kernel's feet (swap): ask every time.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    // FUSE makes the value returned here the new private_data, so returning anything else would
    // break disk() in the later callbacks.
    return fuse_get_context()->private_data;
}

void usage() {
    std::fprintf(stderr,
                 "usage: fault_fs [--name FILE] [--delay MS] [--eio FIRST[-LAST][:read|:write]]... "
                 "BACKING MOUNTPOINT [FUSE OPTIONS]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "disk.img";
    std::optional<unsigned> delay;
    std::vector<BadRange> ranges;
    std::vector<std::string> positional;
    std::vector<std::string> fuse_options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches none of the value branches and ends in the usage
        // error for unknown dashes.
        const bool has_value = i + 1 < argc;
        if (arg == "--name" && has_value) {
            name = argv[++i];
            // The mount has no subdirectories, so a slash could never match, and the names of the
            // two other files would collide with theirs.
            if (name.empty() || name.find('/') != std::string::npos || name == "control" || name == "stats") {
                usage();
                return 2;
            }
        } else if (arg == "--delay" && has_value) {
            delay = parse_count(argv[++i]);
            if (!delay) {
                usage();
                return 2;
            }
        } else if (arg == "--eio" && has_value) {
            const auto range = parse_range(argv[++i], {});
            if (!range) {
                usage();
                return 2;
            }
            ranges.push_back(*range);
        } else if (arg == "-f" || arg == "-s") {
            // Always in the foreground; -s passes on.
            if (arg == "-s") fuse_options.push_back(arg);
        } else if (arg == "-o" && has_value) {
            fuse_options.push_back(arg);
            fuse_options.push_back(argv[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            usage();
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        usage();
        return 2;
    }
    platform::UniqueFd backing(::open(positional[0].c_str(), O_RDWR | O_CLOEXEC));
    if (!backing.valid()) {
        std::fprintf(stderr, "fault_fs: %s: %s\n", positional[0].c_str(), std::strerror(errno));
        return 2;
    }
    FaultDisk fault_disk(name, std::move(backing), positional[0]);
    if (delay) fault_disk.set_delay(*delay);
    for (const BadRange& range : ranges) fault_disk.add_range(range);

    fuse_operations operations{};
    operations.init = fs_init;
    operations.getattr = fs_getattr;
    operations.readdir = fs_readdir;
    operations.open = fs_open;
    operations.read = fs_read;
    operations.write = fs_write;
    operations.truncate = fs_truncate;
    operations.fsync = fs_fsync;

    // Only -s and -o pairs reach FUSE from the command line; -f is added here.
    std::vector<std::string> fuse_args = {argv[0], "-f", positional[1]};
    fuse_args.insert(fuse_args.end(), fuse_options.begin(), fuse_options.end());
    std::vector<char*> fuse_argv;
    // These pointers lead into the strings of fuse_args, so that vector must not change from here
    // on. fault_disk lives in main's frame and outlasts fuse_main, which returns once the mount
    // ends.
    for (std::string& arg : fuse_args) fuse_argv.push_back(arg.data());
    return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &operations, &fault_disk);
}
