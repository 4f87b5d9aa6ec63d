#pragma once
// What the end-to-end tests on real block devices share: DOS diskettes made
// by mkfs.fat and mtools, loop devices on them (tests/fixtures/loop_device.h),
// the FUSE fault file system (build/fault_fs) under a loop device, another
// process holding a device exclusively, the kernel's read counter, and zeb
// driven in tmux. Everything made here goes with its guard, also when a
// test fails; child processes die with the test process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/tmux_session.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/loop_device.h"

namespace device_rig {

namespace fs = std::filesystem;
using loop_fixture::LoopDevice;
using loop_fixture::TempDir;

constexpr const char* MENU = "処理を選んでください。";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* CONTINUE = "続けますか？";
constexpr const char* DISK_CHANGE = "ディスク交換";
constexpr const char* WRITE_ANOTHER = "他のディスクに書込？";
constexpr const char* COMPARE_ANOTHER = "他と比較？";
constexpr const char* DIFFERENT = "違い有り";
constexpr const char* PANEL = "Host drives";

inline fs::path binary(const std::string& name) { return fs::path(ZEB_BINARY_DIR) / name; }

struct Needs {
    bool fuse = false;
};

// Empty when the tests can run here; else why not, for GTEST_SKIP.
inline std::string unavailable(Needs needs = {}) {
    if (std::string why = loop_fixture::loop_devices_unavailable(); !why.empty()) return why;
    if (!e2e::have_tmux()) return "tmux is not installed";
    for (const char* tool : {"zeb", "zebimg"})
        if (!fs::exists(binary(tool))) return std::string("build/") + tool + " is not built";
    if (needs.fuse) {
        if (!fs::exists(binary("fault_fs"))) return "build/fault_fs is not built (no libfuse3-dev?)";
        if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
        if (std::system("command -v fusermount3 >/dev/null 2>&1") != 0) return "fusermount3 is not installed";
    }
    return {};
}

struct Result {
    int status = -1;  // the exit code, or -1 when the command did not exit
    std::string output;  // stdout and stderr
};

// A shell command with the system binaries on the path (mkfs.fat lives in
// /usr/sbin) and mtools' geometry check off.
inline Result shell(const std::string& command) {
    Result result;
    const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string q(const fs::path& path) { return e2e::quote(path.string()); }

inline std::vector<uint8_t> bytes_of(const fs::path& path) { return fat_image::read_file(path); }

// The diskettes the tests use, by medium.
enum class Medium { M144, M720, JPN2HD };

struct MediumInfo {
    const char* screen_name;  // the format on the dialog's drive line
    const char* layout_name;  // the device's layout in the panel
    uint64_t bytes;
    int sector_size;
    int sectors_per_track;
    int tracks;
};

inline void PrintTo(Medium medium, std::ostream* out) {
    *out << (medium == Medium::M144 ? "1.44 MB" : medium == Medium::M720 ? "720 KB" : "JPN2HD");
}

inline MediumInfo medium_info(Medium medium) {
    switch (medium) {
    case Medium::M144: return {"1.44MB", "1.44 MB", 1474560, 512, 18, 160};
    case Medium::M720: return {"720KB", "720 KB", 737280, 512, 9, 160};
    case Medium::JPN2HD: return {"JPN2HD", "1232 KB", 1261568, 1024, 8, 154};
    }
    return {};
}

inline uint64_t track_offset(Medium medium, int track) {
    const MediumInfo m = medium_info(medium);
    return static_cast<uint64_t>(track) * static_cast<uint64_t>(m.sectors_per_track * m.sector_size);
}

struct DosFile {
    std::string name;  // in the root
    std::string content;
};

// A DOS diskette of the medium with the files, checked with the tools that
// made it; false (and the test failed) when a tool refuses.
inline bool make_diskette(const fs::path& image, Medium medium, const std::vector<DosFile>& files = {},
                          const std::string& label = "DEVICE") {
    std::error_code ignored;
    fs::remove(image, ignored);
    std::string mkfs = "mkfs.fat -C -F 12 -n " + label + " ";
    // The Japanese 1232 KB format: 8 sectors of 1024 bytes, 2 heads, 77
    // cylinders, the root and FATs it has on its own machines.
    if (medium == Medium::JPN2HD) mkfs += "-S 1024 -s 1 -r 192 -g 2/8 -M 0xfe ";
    if (medium == Medium::M720) mkfs += "-g 2/9 ";
    const Result made = shell(mkfs + q(image) + " " + std::to_string(medium_info(medium).bytes / 1024));
    if (made.status != 0) {
        ADD_FAILURE() << "mkfs.fat failed:\n" << made.output;
        return false;
    }
    const std::vector<uint8_t> boot = bytes_of(image);
    if (boot.size() != medium_info(medium).bytes || boot[24] != medium_info(medium).sectors_per_track) {
        ADD_FAILURE() << image << ": mkfs.fat made " << boot.size() << " bytes, "
                      << (boot.size() > 24 ? int{boot[24]} : -1) << " sectors per track";
        return false;
    }
    for (const DosFile& file : files) {
        const fs::path host = image.string() + ".entry";
        fat_image::write_file(host, file.content);
        const Result copied = shell("mcopy -i " + q(image) + " " + q(host) + " '::" + file.name + "'");
        fs::remove(host, ignored);
        if (copied.status != 0) {
            ADD_FAILURE() << "mcopy " << file.name << " failed:\n" << copied.output;
            return false;
        }
    }
    const Result listed = shell("mdir -b -i " + q(image) + " ::");
    if (listed.status != 0) {
        ADD_FAILURE() << "mdir cannot read " << image << ":\n" << listed.output;
        return false;
    }
    return true;
}

inline const std::vector<DosFile>& sample_files() {
    static const std::vector<DosFile> files = {
        {"README.TXT", "a diskette on a real block device\r\n"},
        {"DATA.BIN", std::string(30000, 'd') + std::string(20000, 'e')},
        {"LAST.TXT", "last\r\n"},
    };
    return files;
}

// Writes bytes into a file at an offset, in place.
inline bool patch(const fs::path& path, uint64_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// A loop device on image, or the test fails.
inline std::optional<LoopDevice> attach(const fs::path& image, Medium medium, bool read_only = false) {
    auto loop = LoopDevice::attach(image.string(), medium_info(medium).sector_size, read_only);
    if (!loop) {
        ADD_FAILURE() << "cannot attach a loop device to " << image;
        return loop;
    }
    // A BLKROSET outlives the loop device's backing file: one that an
    // earlier user left read-only is made writable again.
    if (!read_only) (void)shell("blockdev --setrw " + loop->path());
    return loop;
}

// The device's name as the panel's "inserted" message gives it.
inline std::string base(const LoopDevice& loop) { return fs::path(loop.path()).filename().string(); }
// What the drive panel says when N has put this device in A:.
inline std::string inserted(const LoopDevice& loop) { return "A: " + loop.path() + " inserted"; }

// A one-drive copy from the menu onto the next device of A:'s queue, back
// to the menu.
inline std::vector<std::pair<std::string, std::string>> copy_onto_next(const LoopDevice& target) {
    return {{MENU, "c"},
            {"FLOPPY DISK ONE DRIVE COPY", "Enter"},
            {READY, "Enter"},
            {DISK_CHANGE, "F12"},
            {PANEL, "n"},
            {inserted(target), "Escape"},
            {DISK_CHANGE, "y"},
            {WRITE_ANOTHER, "n"},
            {CONTINUE, "n"}};
}

// Read I/Os the kernel completed on the loop device (field 1 of its stat).
inline uint64_t reads_completed(const LoopDevice& loop) {
    std::ifstream stat("/sys/block/" + base(loop) + "/stat");
    uint64_t reads = 0;
    stat >> reads;
    return reads;
}

// A child process that ends with the test process, whatever ends it.
inline pid_t fork_child() {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
    }
    return pid;
}

// Ends a child we started: SIGTERM, then SIGKILL when it does not go.
inline void end_child(pid_t pid) {
    if (pid <= 0) return;
    (void)kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
}

// Another program holding a device open with O_EXCL, as a mounter or a
// partitioning tool does, until the guard ends.
class ExclusiveHolder {
public:
    static std::unique_ptr<ExclusiveHolder> hold(const std::string& device) {
        int ready[2];
        if (pipe(ready) != 0) return nullptr;
        const pid_t pid = fork_child();
        if (pid == 0) {
            close(ready[0]);
            const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL);
            const char answer = fd >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            if (fd < 0) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char answer = 'n';
        const bool held = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        auto holder = std::unique_ptr<ExclusiveHolder>(new ExclusiveHolder(pid));
        if (!held) return nullptr;
        return holder;
    }
    ~ExclusiveHolder() { end_child(pid_); }
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

private:
    explicit ExclusiveHolder(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// build/fault_fs serving one image as <mount>/disk.img, in the foreground
// as our child; unmounted and ended by the guard. Loop devices on its
// file must go first (declare them after it).
class FaultFs {
public:
    static std::unique_ptr<FaultFs> start(const fs::path& backing, const std::vector<std::string>& options = {}) {
        std::string pattern = (fs::temp_directory_path() / "zeb-faultfs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return nullptr;
        const fs::path log = pattern + ".log";
        const pid_t pid = fork_child();
        if (pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            std::vector<std::string> args = {binary("fault_fs").string(), "-f"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(backing.string());
            args.push_back(pattern);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        auto mounted = std::unique_ptr<FaultFs>(new FaultFs(pid, pattern, log));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(mounted->file())) {
            if (std::chrono::steady_clock::now() > end || waitpid(pid, nullptr, WNOHANG) == pid) {
                mounted->pid_ = -1;
                ADD_FAILURE() << "fault_fs did not mount:\n" << shell("cat " + q(log)).output;
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return mounted;
    }

    ~FaultFs() {
        if (shell("fusermount3 -u " + q(dir_)).status != 0) (void)shell("fusermount3 -u -z " + q(dir_));
        // Unmounted, fault_fs ends by itself; a lazy unmount may leave it waiting.
        for (int i = 0; i < 300 && pid_ > 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        end_child(pid_);
        std::error_code ignored;
        fs::remove(dir_, ignored);
        fs::remove(log_, ignored);
    }
    FaultFs(const FaultFs&) = delete;
    FaultFs& operator=(const FaultFs&) = delete;

    fs::path file() const { return fs::path(dir_) / "disk.img"; }

    // One control line ("eio 40", "delay 20", "vanish", "swap PATH"); false
    // when fault_fs refuses it.
    bool control(const std::string& line) {
        const int fd = ::open((fs::path(dir_) / "control").c_str(), O_WRONLY);
        if (fd < 0) return false;
        const std::string text = line + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return ::close(fd) == 0 && written;
    }

    // A count from the stats file ("reads", "failed_reads", ...).
    uint64_t stat(const std::string& name) const {
        std::ifstream in(fs::path(dir_) / "stats");
        std::string key;
        uint64_t value = 0;
        while (in >> key >> value)
            if (key == name) return value;
        return 0;
    }

private:
    FaultFs(pid_t pid, std::string dir, fs::path log) : pid_(pid), dir_(std::move(dir)), log_(std::move(log)) {}
    pid_t pid_;
    std::string dir_;
    fs::path log_;
};

// A directory of the test's own with a copy of zeb and a ZEB.INI that
// says drive A: is a 3-mode drive (as the build's default does).
class Workspace {
public:
    // name: the test's; a parameterised one's "/" is kept out of the path.
    explicit Workspace(const std::string& name) : zeb_("zeb_device_e2e_" + flat(name)) {
        std::string record(88, '\0');
        record[38] = 1;  // three_mode_drive
        record.replace(42, 3, "*.*");
        record.replace(56, 2, "C:");
        fat_image::write_file(ini(), record);
    }
    const fs::path& path() const { return zeb_.path(); }
    fs::path file(const std::string& name) const { return zeb_.path() / name; }
    fs::path ini() const { return zeb_.path() / "ZEB.INI"; }

private:
    static std::string flat(std::string name) {
        for (char& c : name)
            if (c == '/') c = '_';
        return name;
    }
    e2e::ZebDirectory zeb_;
};

// One row more than the system's screen, for the host status line.
constexpr int ROWS = 26;

// zeb in tmux, driven a step at a time: each step waits for a text, then
// sends its keys one by one.
class Zeb {
public:
    // prefix runs zeb ("setpriv ... "); the shell writes zeb's pid first.
    Zeb(const Workspace& workspace, const std::string& options, const std::string& prefix = {})
        : watchdog_(start_watchdog(workspace.file("zeb.pid"))),
          tmux_("sh -c " + e2e::quote("echo $$ > zeb.pid; exec " + prefix + "./zeb " + options),
                workspace.path().string(), 80, ROWS) {}
    ~Zeb() {
        if (watchdog_ > 0) {
            (void)kill(watchdog_, SIGKILL);
            (void)waitpid(watchdog_, nullptr, 0);
        }
    }
    Zeb(const Zeb&) = delete;
    Zeb& operator=(const Zeb&) = delete;

    // Waits for text; false (with the screen in the failure) after the time-out.
    [[nodiscard]] bool wait(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        if (tmux_.wait_for(text, timeout)) return true;
        ADD_FAILURE() << "waiting for \"" << text << "\"; the screen:\n" << tmux_.screen();
        return false;
    }
    // The first of the texts to appear; -1 after the time-out.
    int wait_any(const std::vector<std::string>& texts, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const std::string screen = tmux_.screen();
            for (size_t i = 0; i < texts.size(); ++i)
                if (screen.find(texts[i]) != std::string::npos) return static_cast<int>(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string wanted;
        for (const std::string& text : texts) wanted += " \"" + text + "\"";
        ADD_FAILURE() << "waiting for one of" << wanted << "; the screen:\n" << tmux_.screen();
        return -1;
    }
    // Keys as send-keys names, separated by spaces ("Down Right Enter", "X . I M G").
    void keys(const std::string& keys) {
        size_t start = 0;
        while (start < keys.size()) {
            size_t end = keys.find(' ', start);
            if (end == std::string::npos) end = keys.size();
            if (end > start) tmux_.send_keys(e2e::quote(keys.substr(start, end - start)));
            start = end + 1;
        }
    }
    // Steps of (text to wait for, keys to send); stops at the first that fails.
    [[nodiscard]] bool steps(const std::vector<std::pair<std::string, std::string>>& list) {
        for (const auto& [text, keys_to_send] : list) {
            if (!wait(text)) return false;
            keys(keys_to_send);
        }
        return true;
    }
    // The program ended with this exit code, and the terminal is back from
    // the alternate screen.
    [[nodiscard]] bool ended(int code) {
        if (!wait("EXIT=" + std::to_string(code))) return false;
        if (tmux_.pane_format("#{alternate_on}") != "0") {
            ADD_FAILURE() << "the terminal is left on the alternate screen";
            return false;
        }
        return true;
    }
    // Waits until text is off the screen (a box closed, a dialog left).
    bool wait_gone(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (tmux_.screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Answers the box that shows text with keys, and waits until it is gone.
    [[nodiscard]] bool answer(const std::string& text, const std::string& keys_to_send) {
        if (!wait(text)) return false;
        keys(keys_to_send);
        if (wait_gone(text)) return true;
        ADD_FAILURE() << "\"" << text << "\" stays after " << keys_to_send << ":\n" << tmux_.screen();
        return false;
    }
    // Answers what an operation leaves on the screen (No to its questions,
    // Esc in its dialog) until the menu, and ends the program there.
    [[nodiscard]] bool leave_by_the_menu() {
        // A key typed while the dialog comes back can be dropped (the
        // keyboard is flushed), so Esc there is repeated; should both count,
        // the program has ended from the menu.
        const std::vector<std::pair<std::string, std::string>> ways = {
            {"EXIT=", ""},    {CONTINUE, "n"},         {WRITE_ANOTHER, "n"},
            {COMPARE_ANOTHER, "n"}, {MENU, "Escape"}, {"FLOPPY DISK", "Escape"}};
        std::vector<std::string> texts;
        for (const auto& way : ways) texts.push_back(way.first);
        for (int i = 0; i < 8; ++i) {
            const int seen = wait_any(texts);
            if (seen < 0) return false;
            const std::string& text = texts[static_cast<size_t>(seen)];
            const std::string before = tmux_.screen();
            keys(ways[static_cast<size_t>(seen)].second);
            if (text == MENU || text == "EXIT=") return true;
            // The key is taken before the next look: the dialog is gone, or
            // the box (whose text may stay under the next one) is redrawn.
            if (text == "FLOPPY DISK") {
                (void)wait_gone(text, std::chrono::seconds(1));
            } else {
                for (int tries = 0; tries < 250 && tmux_.screen() == before; ++tries)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ADD_FAILURE() << "the menu never came back:\n" << tmux_.screen();
        return false;
    }
    // The exit code the shell printed; -1 when the program did not end.
    int exit_code(std::chrono::seconds timeout = std::chrono::seconds(20)) {
        if (!wait("EXIT=", timeout)) return -1;
        const std::string screen = tmux_.screen();
        return std::atoi(screen.c_str() + screen.find("EXIT=") + 5);
    }
    std::string screen() { return tmux_.screen(); }

private:
    // tmux outlives a killed test: a child that dies with the test ends zeb
    // first, so that nothing holds the test's devices.
    static pid_t start_watchdog(const fs::path& pid_file) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigset_t old;
        (void)sigprocmask(SIG_BLOCK, &term, &old);
        const pid_t pid = fork_child();
        if (pid == 0) {
            int signal_number = 0;
            (void)sigwait(&term, &signal_number);
            std::ifstream in(pid_file);
            pid_t zeb = 0;
            if (in >> zeb && zeb > 0) (void)kill(zeb, SIGTERM);
            _exit(0);
        }
        (void)sigprocmask(SIG_SETMASK, &old, nullptr);
        return pid;
    }

    pid_t watchdog_;
    e2e::TmuxSession tmux_;
};

// Ways to write a size: zeb's own ("10.5 MB"), a layout's ("1.44 MB"), bytes.
inline std::vector<std::string> size_texts(uint64_t bytes) {
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f MB", static_cast<double>(bytes) / 1e6);
    std::vector<std::string> texts = {mb, std::to_string(bytes), std::to_string(bytes / 1024) + " KB"};
    for (Medium medium : {Medium::M144, Medium::M720, Medium::JPN2HD})
        if (medium_info(medium).bytes == bytes) texts.push_back(medium_info(medium).layout_name);
    return texts;
}

inline bool mentions_any(const std::string& text, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// A loop device node as a Debian system has it (root:disk, 0660) while the
// guard lives; its owner and mode come back after.
class DiskGroupAccess {
public:
    explicit DiskGroupAccess(const std::string& device) : device_(device) {
        struct stat st{};
        if (::stat(device.c_str(), &st) == 0) {
            saved_ = st;
            (void)chown(device.c_str(), 0, disk_group());
            (void)chmod(device.c_str(), 0660);
        }
    }
    ~DiskGroupAccess() {
        if (!saved_) return;
        (void)chown(device_.c_str(), saved_->st_uid, saved_->st_gid);
        (void)chmod(device_.c_str(), saved_->st_mode & 07777);
    }
    DiskGroupAccess(const DiskGroupAccess&) = delete;
    DiskGroupAccess& operator=(const DiskGroupAccess&) = delete;

    static gid_t disk_group() {
        const Result line = shell("getent group disk | cut -d: -f3");
        return line.status == 0 && !line.output.empty() ? static_cast<gid_t>(std::stoul(line.output)) : 6;
    }

private:
    std::string device_;
    std::optional<struct stat> saved_;
};

// Runs a command as nobody, with the disk group only.
inline std::string as_disk_user() {
    return "setpriv --reuid=65534 --regid=65534 --groups=" + std::to_string(DiskGroupAccess::disk_group()) + " ";
}

}  // namespace device_rig
