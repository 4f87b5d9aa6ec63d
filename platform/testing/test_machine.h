#pragma once
// The in-memory PC for tests: every device of platform::Machine, with a
// scripted keyboard, a clock under the test's control, recorded speaker
// tones, adjustable memory budgets, a captured console and a temporary host
// directory as drive C:.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/machine.h"

namespace platform::testing {

// BIOS key words of the named keys (scan << 8 | character).
namespace keys {
inline constexpr uint16_t ENTER = 0x1C0D;
inline constexpr uint16_t ESC = 0x011B;
inline constexpr uint16_t BACKSPACE = 0x0E08;
inline constexpr uint16_t TAB = 0x0F09;
inline constexpr uint16_t UP = 0x4800;
inline constexpr uint16_t DOWN = 0x5000;
inline constexpr uint16_t LEFT = 0x4B00;
inline constexpr uint16_t RIGHT = 0x4D00;
inline constexpr uint16_t HOME = 0x4700;
inline constexpr uint16_t END = 0x4F00;
inline constexpr uint16_t PGUP = 0x4900;
inline constexpr uint16_t PGDN = 0x5100;
inline constexpr uint16_t INS = 0x5200;
inline constexpr uint16_t DEL = 0x5300;
inline constexpr uint16_t CTRL_HOME = 0x7700;
inline constexpr uint16_t F11 = 0x8500;
inline constexpr uint16_t F12 = 0x8600;
// F1..F10.
[[nodiscard]] constexpr uint16_t f(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }
// Ctrl+letter: the control character, as an input of its own.
[[nodiscard]] constexpr uint16_t ctrl(char letter) {
    return static_cast<uint16_t>((letter | 0x20) - 'a' + 1);
}
// A character typed as text: scan code 0.
[[nodiscard]] constexpr uint16_t ch(uint8_t c) { return c; }
}  // namespace keys

// Thrown (after the test has been marked failed) when the system waits for
// a key that the script does not hold.
class KeyScriptDry : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScriptedKeyboard : public Keyboard {
public:
    void push_key(uint16_t word);
    void push_keys(std::initializer_list<uint16_t> words);
    // Each byte of CP932 text as a key word with scan code 0.
    void push_bytes(std::string_view cp932);
    // UTF-8 text, converted to CP932 (the test fails on text without a CP932
    // form).
    void push_text(std::string_view utf8);
    // Runs when the system reaches this point of the script, before it sees
    // the next key (to raise a critical error, swap a diskette, ...).
    void push_action(std::function<void()> action);

    [[nodiscard]] bool empty() const { return script_.empty(); }
    [[nodiscard]] size_t remaining() const { return script_.size(); }
    void clear() { script_.clear(); }

    // Empty key checks in a row before a polling loop counts as stuck.
    void set_dry_poll_limit(unsigned limit) { dry_poll_limit_ = limit; }
    // What to show with the failure (the test machine gives its screen).
    void set_dry_report(std::function<std::string()> report) { report_ = std::move(report); }

    std::optional<uint16_t> peek_key() override;
    uint16_t read_key_word() override;

private:
    struct Step {
        uint16_t word = 0;
        std::function<void()> action;  // set: an action, not a key
    };
    void run_actions();
    [[noreturn]] void fail(const char* what);

    std::deque<Step> script_;
    unsigned dry_polls_ = 0;
    unsigned dry_poll_limit_ = 10000;
    std::function<std::string()> report_;
};

// Time moves only when the system sleeps or the test advances it.
class TestClock : public Clock {
public:
    uint64_t now_ms() override { return now_ms_; }
    void sleep_ms(unsigned ms) override;
    DateTime local_time() override { return local_time_; }

    void advance(unsigned ms) { now_ms_ += ms; }
    void set_local_time(const DateTime& time) { local_time_ = time; }
    // Every sleep_ms call, in order.
    const std::vector<unsigned>& sleeps() const { return sleeps_; }
    void clear_sleeps() { sleeps_.clear(); }
    // Called at the start of every sleep (to look at the screen during a pause).
    void set_on_sleep(std::function<void(unsigned)> hook) { on_sleep_ = std::move(hook); }

private:
    uint64_t now_ms_ = 0;
    DateTime local_time_{2024, 1, 1, 12, 0, 0};
    std::vector<unsigned> sleeps_;
    std::function<void(unsigned)> on_sleep_;
};

struct Tone {
    int hz = 0;
    int ms = 0;
    bool operator==(const Tone&) const = default;
};

class RecordingSpeaker : public Speaker {
public:
    explicit RecordingSpeaker(TestClock& clock) : clock_(clock) {}
    // Records the tone; the clock moves on by its duration.
    void tone(int frequency_hz, int duration_ms) override;
    std::vector<Tone> tones;

private:
    TestClock& clock_;
};

class CapturingConsole : public Console {
public:
    void put_byte(uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::string bytes;
};

// Forwards to the disk BIOS the test installs (by default the emulated one
// over the machine's two drives).
class SwitchableDiskBios : public DiskBios {
public:
    explicit SwitchableDiskBios(DiskBios& initial) : target_(&initial) {}
    void set(DiskBios& target) { target_ = &target; }
    DiskReply call(const DiskRequest& request) override { return target_->call(request); }

private:
    DiskBios* target_;
};

// What a terminal would show: a copy of the shadow buffer that changes only
// through the calls that reach the host renderer (cells shown, cursor
// moved). A cell written but never shown stays as it was here.
class ShownScreen : public VideoSink {
public:
    explicit ShownScreen(const Video& video);

    void cells_shown(int first, int count) override;
    void cursor_changed() override;

    [[nodiscard]] uint8_t char_at(int x, int y) const { return cells_[index(x, y) * 2]; }
    [[nodiscard]] uint8_t attr_at(int x, int y) const { return cells_[index(x, y) * 2 + 1]; }
    // Every cell, character then attribute, as Video::cells() lays them out.
    [[nodiscard]] const std::vector<uint8_t>& cells() const { return cells_; }
    [[nodiscard]] int cursor_x() const { return cursor_x_; }
    [[nodiscard]] int cursor_y() const { return cursor_y_; }
    [[nodiscard]] uint16_t cursor_lines() const { return cursor_lines_; }
    [[nodiscard]] int rows() const { return video_.rows(); }
    [[nodiscard]] int columns() const { return video_.columns(); }

    // The runs of cells shown since the last clear_runs, in order.
    struct Run {
        int first;
        int count;
    };
    [[nodiscard]] const std::vector<Run>& runs() const { return runs_; }
    [[nodiscard]] int cells_shown_total() const;
    void clear_runs() { runs_.clear(); }

private:
    int index(int x, int y) const { return y * video_.columns() + x; }
    const Video& video_;
    std::vector<uint8_t> cells_;
    int cursor_x_ = 0;
    int cursor_y_ = 0;
    uint16_t cursor_lines_ = CURSOR_LINES_FULL;
    std::vector<Run> runs_;
};

// Sees every run of cells the system shows on any test machine of the
// process, once the shown screen holds them, so that a test binary can look
// at every screen its tests show. One watcher at a time; empty for none.
using ScreenWatcher = std::function<void(const ShownScreen& screen, int first, int count)>;
void watch_screens(ScreenWatcher watcher);

// A directory under TMPDIR (or /tmp), removed with everything in it.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TestMachine {
public:
    explicit TestMachine(int rows = 25, int columns = 80);
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // The screen as a terminal shows it (what the system told the display),
    // as UTF-8 (box glyphs, a lone half of a double-byte character as a
    // space). The shadow buffer itself is tm.video.
    [[nodiscard]] std::string row_text(int y) const;
    [[nodiscard]] std::string text_at(int x, int y, int n) const;
    // The CP932 bytes of n cells from (x, y).
    [[nodiscard]] std::string bytes_at(int x, int y, int n) const;
    [[nodiscard]] uint8_t char_at(int x, int y) const { return shown.char_at(x, y); }
    [[nodiscard]] uint8_t attr_at(int x, int y) const { return shown.attr_at(x, y); }
    // Every row, trailing blanks dropped, with row numbers.
    [[nodiscard]] std::string dump() const;

    // Memory budgets.
    void set_near_free(size_t bytes) { memory.near_heap.set_free_bytes(bytes); }
    void set_far_free(size_t bytes) { memory.far_heap.set_free_bytes(bytes); }
    void set_xms(bool present, unsigned free_kb) { xms.configure(present, free_kb, free_kb); }

    void set_disk_bios(DiskBios& bios) { disk_bios.set(bios); }
    // Drive C:'s host directory.
    [[nodiscard]] const std::filesystem::path& drive_c() const { return drive_c_dir_.path(); }

    Video video;
    ShownScreen shown{video};
    ScriptedKeyboard keyboard;
    TestClock clock;
    RecordingSpeaker speaker{clock};
    CapturingConsole console;
    InterruptVectors vectors;
    // Drive A: 1.44 MB and B: 1.2 MB, both empty (the CMOS says the same);
    // faults are injected per drive (drive_a.faults()).
    floppy::Drive drive_a{CMOS_TYPE_1440K};
    floppy::Drive drive_b{CMOS_TYPE_1200K};
    floppy::FloppyDiskBios floppy_bios{drive_a, drive_b, vectors};
    SwitchableDiskBios disk_bios{floppy_bios};
    Memory memory;
    Xms xms;
    Cmos cmos;

private:
    TempDirectory drive_c_dir_;

public:
    Dos dos{disk_bios, vectors, clock, console};
    // The bundle handed to the system; arguments start as the program's path
    // on drive C:.
    Machine machine;
};

}  // namespace platform::testing
