/*
 * Keys and actions queued by a test drive the system under test, and what it shows, plays and
 * sleeps is recorded for the test to inspect. One queue holds both kinds of step, and each peek or
 * read first runs the actions at its front. Video reports shown cells to a separate copy of the
 * screen, which the text helpers read. That same text goes into the failure message when the
 * script runs dry.
 */
#include "platform/testing/test_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <system_error>

#include "platform/cp932.h"

namespace platform::testing {

void ScriptedKeyboard::push_key(uint16_t word) { script_.push_back({word, {}}); }

void ScriptedKeyboard::push_keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) push_key(w);
}

// The cast keeps bytes above 0x7F from sign-extending where char is signed: 0x82 must become
// 0x0082, not 0xFF82.
void ScriptedKeyboard::push_bytes(std::string_view cp932) {
    for (char c : cp932) push_key(static_cast<uint8_t>(c));
}

void ScriptedKeyboard::push_text(std::string_view utf8) {
    std::optional<std::string> bytes = utf8_to_cp932(utf8);
    if (!bytes) {
        ADD_FAILURE() << "key script text has no CP932 form: " << utf8;
        return;
    }
    push_bytes(*bytes);
}

void ScriptedKeyboard::push_action(std::function<void()> action) { script_.push_back({0, std::move(action)}); }

void ScriptedKeyboard::run_actions() {
    while (!script_.empty() && script_.front().action) {
        // The step is moved out and popped before the call, so an action may itself push steps or
        // clear the script.
        std::function<void()> action = std::move(script_.front().action);
        script_.pop_front();
        action();
    }
}

void ScriptedKeyboard::fail(const char* what) {
    std::string screen = report_ ? report_() : std::string();
    ADD_FAILURE() << what << "\n" << screen;
    // ADD_FAILURE only records the failure; the throw is what gets out of the system's waiting
    // loop.
    throw KeyScriptDry(what);
}

std::optional<uint16_t> ScriptedKeyboard::peek_key() {
    run_actions();
    if (script_.empty()) {
        // Only consecutive empty polls count, as a key resets the counter. With a limit of 3,
        // three polls return nothing and the fourth fails.
        if (++dry_polls_ > dry_poll_limit_) fail("key script ran dry (the system keeps polling for a key)");
        return std::nullopt;
    }
    dry_polls_ = 0;
    return script_.front().word;
}

uint16_t ScriptedKeyboard::read_key_word() {
    run_actions();
    if (script_.empty()) fail("key script ran dry (the system waits for a key)");
    dry_polls_ = 0;
    const uint16_t word = script_.front().word;
    script_.pop_front();
    return word;
}

void TestClock::sleep_ms(unsigned ms) {
    // The hook runs before the time moves, so it still sees the clock at the start of the pause.
    if (on_sleep_) on_sleep_(ms);
    sleeps_.push_back(ms);
    now_ms_ += ms;
}

void RecordingSpeaker::tone(int frequency_hz, int duration_ms) {
    tones.push_back({frequency_hz, duration_ms});
    // Using advance keeps tones out of the recorded sleeps and does not call the sleep hook.
    if (duration_ms > 0) clock_.advance(static_cast<unsigned>(duration_ms));
}

ShownScreen::ShownScreen(const Video& video)
    : video_(video),
      cells_(video.cells(), video.cells() + video.cell_count() * 2),
      cursor_x_(video.cursor_x()),
      cursor_y_(video.cursor_y()),
      cursor_lines_(video.cursor_lines()) {}

namespace {

ScreenWatcher& screen_watcher() {
    static ScreenWatcher watcher;
    return watcher;
}

}  // namespace

void watch_screens(ScreenWatcher watcher) { screen_watcher() = std::move(watcher); }

void ShownScreen::cells_shown(int first, int count) {
    // Cells are two bytes each: first 80, count 10 copies 20 bytes from offset 160. The range must
    // already lie within the buffer.
    std::copy_n(video_.cells() + first * 2, count * 2, cells_.begin() + first * 2);
    runs_.push_back({first, count});
    if (screen_watcher()) screen_watcher()(*this, first, count);
}

void ShownScreen::cursor_changed() {
    cursor_x_ = video_.cursor_x();
    cursor_y_ = video_.cursor_y();
    cursor_lines_ = video_.cursor_lines();
}

// A cell shown twice counts twice.
int ShownScreen::cells_shown_total() const {
    int total = 0;
    for (const Run& run : runs_) total += run.count;
    return total;
}

TempDirectory::TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zeb-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TestMachine::TestMachine(int rows, int columns)
    : video(rows, columns),
      machine{video, keyboard, clock, speaker, disk_bios, dos, memory, xms, cmos, vectors, console,
              {"C:\\ZEB.EXE"}} {
    video.set_sink(&shown);
    dos.mount({'C', drive_c_dir_.path().string()});
    keyboard.set_dry_report([this] { return "screen:\n" + dump(); });
}

TestMachine::~TestMachine() = default;

// Stops at the right edge instead of wrapping, so the result can be shorter than n.
std::string TestMachine::bytes_at(int x, int y, int n) const {
    std::string out;
    for (int i = 0; i < n && x + i < video.columns(); ++i) out.push_back(static_cast<char>(shown.char_at(x + i, y)));
    return out;
}

std::string TestMachine::text_at(int x, int y, int n) const { return cp932_cells_to_utf8(bytes_at(x, y, n)); }

std::string TestMachine::row_text(int y) const { return text_at(0, y, video.columns()); }

std::string TestMachine::dump() const {
    std::ostringstream out;
    for (int y = 0; y < video.rows(); ++y) {
        std::string row = row_text(y);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out << (y < 10 ? " " : "") << y << "|" << row << "\n";
    }
    return out.str();
}

}  // namespace platform::testing
