// lh5: writes or reads the raw compressed stream of an image file's data
// part, so streams can be made, checked and looked into outside the program.
//
//   lh5 c [--fast] [-b BITS] [-j THREADS] IN OUT
//                            compress IN (dictionary 2^BITS, 10 to 13) on
//                            THREADS threads (default: every CPU); the
//                            stream is the same for any number of threads;
//                            --fast finds matches through hash chains, not
//                            the search tree: other bytes, sooner
//   lh5 d IN OUT             decompress the raw stream IN
//
// OUT is replaced only by a complete file: the output is written to a new
// file beside it and renamed over it at the end, and on any failure OUT is
// left as it was. IN and OUT may not be the same file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "image/compressor.h"
#include "image/decompressor.h"
#include "image/parallel/parallel_compressor.h"
#include "platform/memory.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int fail(const std::string& message) {
    std::fprintf(stderr, "lh5: %s\n", message.c_str());
    return 1;
}

std::string io_error(const char* what, const char* path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

class FileSink final : public image::OutputSink {
public:
    explicit FileSink(std::FILE* f) : f_(f) {}
    bool write(std::span<const uint8_t> bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
    }

private:
    std::FILE* f_;
};

class FileSource final : public image::InputSource {
public:
    explicit FileSource(std::FILE* f) : f_(f) {}
    size_t read(std::span<uint8_t> buffer) override {
        return std::fread(buffer.data(), 1, buffer.size(), f_);
    }
    bool failed() const { return std::ferror(f_) != 0; }

private:
    std::FILE* f_;
};

// True when the file at path exists and is the open file (links count).
bool is_same_file(std::FILE* in, const char* path) {
    struct stat a {};
    struct stat b {};
    return fstat(fileno(in), &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string same_file(const char* in_path, const char* out_path) {
    return std::string(in_path) + " and " + out_path + " are the same file";
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The output file. It has no name until it is complete (or a temporary one
// that is removed again where the file system cannot make unnamed files),
// so a failure or a kill leaves OUT as it was. An OUT that exists and is no
// regular file (a pipe, a terminal, /dev/null) is written as it is.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (file_) std::fclose(file_.release());
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }

    // Empty on success, else the message.
    [[nodiscard]] std::string open(const char* path) {
        path_ = path;
        struct stat st {};
        const bool exists = stat(path, &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            file_.reset(std::fopen(path, "wb"));
            return file_ ? std::string() : io_error("cannot create", path);
        }
        // A symbolic link stays one: the file it names is replaced.
        char resolved[PATH_MAX];
        target_ = exists && realpath(path, resolved) != nullptr ? resolved : path;
        const std::string directory = directory_of(target_);
        // The bits of the file it replaces, else those a new file gets.
        const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
        int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            std::string name = target_ + ".XXXXXX";
            fd = mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) temporary_ = name;
        }
        if (fd < 0) return io_error("cannot create", path);
        unnamed_ = temporary_.empty();
        if (fchmod(fd, mode) != 0) {
            close(fd);
            return io_error("cannot create", path);
        }
        file_.reset(fdopen(fd, "wb"));
        if (!file_) {
            close(fd);
            return io_error("cannot create", path);
        }
        return {};
    }

    std::FILE* get() const { return file_.get(); }

    // Writes out what is buffered and puts the file in OUT's place. Empty on
    // success, else the message.
    [[nodiscard]] std::string commit() {
        std::FILE* f = file_.release();
        bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
        if (target_.empty()) {
            ok = std::fclose(f) == 0 && ok;
            return ok ? std::string() : io_error("cannot write", path_.c_str());
        }
        const int fd = fileno(f);
        if (ok && unnamed_) ok = give_name(fd);
        ok = std::fclose(f) == 0 && ok;
        if (ok && rename(temporary_.c_str(), target_.c_str()) != 0) ok = false;
        if (!ok) return io_error("cannot write", path_.c_str());
        temporary_.clear();
        return {};
    }

private:
    // Links the unnamed file into OUT's directory under a name of its own.
    bool give_name(int fd) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name =
                target_ + "." + std::to_string(getpid()) + "-" + std::to_string(attempt);
            if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST &&
                 linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
                temporary_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    File file_;
    std::string path_;       // as given
    std::string target_;     // the file to replace; empty when written as it is
    std::string temporary_;  // the new file's name until it is renamed
    bool unnamed_ = false;
};

// Reads a whole file. Its present size is only a hint: it may be a pipe or
// still growing.
bool read_all(std::FILE* f, std::vector<uint8_t>& out) {
    struct stat st {};
    size_t hint = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    out.resize(hint + 1);  // one byte more, to meet the end in the first read
    size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        size_t n = std::fread(out.data() + used, 1, out.size() - used, f);
        if (n == 0) break;
        used += n;
    }
    out.resize(used);
    return std::ferror(f) == 0;
}

// A mapped file that another program cuts short faults where its end was.
void input_cut_short(int) {
    static const char message[] = "lh5: the input file was cut short while it was read\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

// A whole input file: mapped when it is a regular file (no copy, and the
// page cache's pages are mapped many at a time), else read.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (mapped_ != nullptr) munmap(mapped_, size_);
    }

    [[nodiscard]] bool load(std::FILE* f) {
        struct stat st {};
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fileno(f), 0);
            if (p != MAP_FAILED) {
                mapped_ = p;
                size_ = static_cast<size_t>(st.st_size);
                struct sigaction action {};
                action.sa_handler = input_cut_short;
                (void)sigaction(SIGBUS, &action, nullptr);
                return true;
            }
        }
        return read_all(f, read_);
    }

    std::span<const uint8_t> bytes() const {
        if (mapped_ != nullptr) return {static_cast<const uint8_t*>(mapped_), size_};
        return read_;
    }

private:
    void* mapped_ = nullptr;
    size_t size_ = 0;
    std::vector<uint8_t> read_;
};

int compress(const char* in_path, const char* out_path, int bits, unsigned threads, bool fast) {
    File in(std::fopen(in_path, "rb"));
    if (!in) return fail(io_error("cannot open", in_path));
    Input file;
    if (!file.load(in.get())) return fail(io_error("cannot read", in_path));
    const std::span<const uint8_t> input = file.bytes();
    if (input.size() > UINT32_MAX) return fail(std::string(in_path) + ": larger than 4 GB");
    if (is_same_file(in.get(), out_path)) return fail(same_file(in_path, out_path));

    Output out;
    if (std::string error = out.open(out_path); !error.empty()) return fail(error);
    platform::Memory memory;
    FileSink sink(out.get());
    auto compressor = std::make_unique<image::Compressor>();
    bool started = false;
    if (bits > 0) {
        started = image::compressor_start(*compressor, sink, static_cast<unsigned>(bits), memory);
    } else {
        for (unsigned b = image::DICT_BITS_MAX; !started && b >= image::DICT_BITS_MIN; --b)
            started = image::compressor_start(*compressor, sink, b, memory);
    }
    if (!started) return fail("not enough memory for the dictionary");

    image::ParallelOptions options;
    options.threads = threads;
    options.fast = fast;
    image::CompressResult result = image::compress_buffer(*compressor, input, options);
    if (!result.output_ok) return fail(io_error("cannot write", out_path));
    if (std::string error = out.commit(); !error.empty()) return fail(error);
    return 0;
}

int decompress(const char* in_path, const char* out_path) {
    File in(std::fopen(in_path, "rb"));
    if (!in) return fail(io_error("cannot open", in_path));
    if (is_same_file(in.get(), out_path)) return fail(same_file(in_path, out_path));
    Output out;
    if (std::string error = out.open(out_path); !error.empty()) return fail(error);

    platform::Memory memory;
    FileSource source(in.get());
    auto decoder = std::make_unique<image::Decompressor>();
    auto window = image::decompressor_start(*decoder, source, memory);
    if (!window) return fail("not enough memory for the window");
    bool corrupt = false;
    const image::DecodeErrorHandler on_error = [&corrupt] { corrupt = true; };
    bool write_failed = false;
    size_t n;
    while ((n = image::decompressor_read(*decoder, on_error)) > 0) {
        if (std::fwrite(window->data(), 1, n, out.get()) != n) {
            write_failed = true;
            break;
        }
    }
    const bool cut_short = decoder->cut_short;
    image::decompressor_end(*decoder);
    if (corrupt) return fail(std::string("corrupt stream in ") + in_path);
    if (cut_short) return fail(std::string("stream cut short in ") + in_path);
    if (source.failed()) return fail(io_error("cannot read", in_path));
    if (write_failed) return fail(io_error("cannot write", out_path));
    if (std::string error = out.commit(); !error.empty()) return fail(error);
    return 0;
}

constexpr const char USAGE[] = "usage: lh5 c [--fast] [-b BITS] [-j THREADS] IN OUT | lh5 d IN OUT";

int usage() { return fail(USAGE); }

int help() {
    std::printf("%s\n"
                "\n"
                "Writes (c) and reads (d) the raw compressed stream of an image file's\n"
                "data part.\n"
                "\n"
                "  --fast      c: matches found through hash chains instead of the\n"
                "              search tree: faster, a slightly different stream\n"
                "  -b BITS     c: a dictionary of 2^BITS bytes, 10 to 13 (default 13,\n"
                "              less when memory is short)\n"
                "  -j THREADS  c: threads, 1 to 256 (default: every CPU); the stream is\n"
                "              the same for any number\n"
                "\n"
                "OUT is replaced only by a complete file; IN and OUT may not be one file.\n"
                "Exit code 0, or 1 with one line on stderr.\n",
                USAGE);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // One process per file, so memory may wait for the exit to go back.
    // Freed memory is kept and big blocks come from one heap rather than
    // from mappings of their own: mapping or unmapping memory holds up the
    // page faults of every thread, and on a virtual machine an unmapping
    // also waits for each CPU the threads ran on.
    (void)mallopt(M_ARENA_MAX, 1);
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TOP_PAD, 64 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // For the same reason, thread stacks small enough for the C library to
    // keep them all when the threads end, instead of unmapping them.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, 1 << 20) == 0) (void)pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return help();
    if (args[0] == "c") {
        int bits = 0;
        unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        bool fast = false;
        size_t i = 1;
        while (args.size() > i + 2 && (args[i] == "-b" || args[i] == "-j" || args[i] == "--fast")) {
            if (args[i] == "--fast") {
                fast = true;
                ++i;
                continue;
            }
            const std::string& value = args[i + 1];
            if (args[i] == "-b") {
                if (value.size() != 2 || value < "10" || value > "13")
                    return fail("BITS must be 10 to 13, not " + value);
                bits = std::stoi(value);
            } else {
                if (value.empty() || value.size() > 3 ||
                    value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < 1 ||
                    std::stoi(value) > 256)
                    return fail("THREADS must be 1 to 256, not " + value);
                threads = static_cast<unsigned>(std::stoi(value));
            }
            i += 2;
        }
        if (args.size() != i + 2) return usage();
        return compress(args[i].c_str(), args[i + 1].c_str(), bits, threads, fast);
    }
    if (args[0] == "d") {
        if (args.size() != 3) return usage();
        return decompress(args[1].c_str(), args[2].c_str());
    }
    return usage();
}
