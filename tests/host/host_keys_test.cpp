// The host's keys and lines over the system's screen, on the host machine
// with keys typed into its terminal: F12 and Ctrl-] open the drive panel on
// the drive the dialog has chosen, F1 the help, and a change of diskette
// the system asks for and the drive never saw brings a line that says how
// to swap, which gives the screen back when it goes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/device/device_drive.h"
#include "platform/floppy/drive.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_notice.h"
#include "platform/testing/device_model.h"

namespace fs = std::filesystem;
using platform::host::HostMachine;
using platform::host::HostOptions;

namespace {

constexpr size_t RAW_1440K = 1474560;
constexpr size_t RAW_1200K = 1228800;
constexpr const char* F1 = "\x1bOP";
constexpr const char* F12 = "\x1b[24~";
constexpr const char* CTRL_RIGHT_BRACKET = "\x1d";
constexpr const char* NOTICE = "A: no change of diskette seen - F12 or Ctrl-] swaps the diskette";

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

class HostKeys : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zeb-keys-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir_ = pattern;
        HostOptions options;
        options.quiet = true;
        for (const char* name : {"a1.img", "a2.img"}) options.drive_a.images.push_back(image(name, RAW_1440K));
        for (const char* name : {"b1.img", "b2.img"}) options.drive_b.images.push_back(image(name, RAW_1200K));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        input_.reset(fdopen(fds[0], "r"));
        keys_fd_ = fds[1];
        output_.reset(std::tmpfile());
        ASSERT_TRUE(input_ && output_);
        options.terminal = {output_.get(), input_.get(), "xterm-256color", 25, 80};
        auto opened = HostMachine::open(options);
        ASSERT_TRUE(opened.machine) << opened.error;
        host_ = std::move(opened.machine);
        machine_ = std::make_unique<platform::Machine>(host_->machine({"C:\\ZEB.EXE"}));
        // The first access of each drive takes the change of its insertion.
        for (uint8_t drive : {1, 0}) (void)call(platform::DISK_CHANGE_LINE, drive);
    }
    void TearDown() override {
        machine_.reset();
        host_.reset();
        if (keys_fd_ >= 0) ::close(keys_fd_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string image(const char* name, size_t size) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << std::string(size, '\0');
        return path;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(keys_fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    uint8_t call(uint8_t function, uint8_t drive) {
        std::vector<uint8_t> sector(512);
        platform::DiskRequest request;
        request.function = function;
        request.drive = drive;
        request.sector = 1;
        request.count = 1;
        request.buffer = sector.data();
        request.buffer_size = sector.size();
        return machine_->disk_bios.call(request).status;
    }
    // Key checks of a waiting system, for a while or until `done`: the
    // host's keys are taken on the way.
    std::optional<uint16_t> wait(const std::function<bool()>& done = {}, int ms = 300) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (auto key = machine_->keyboard.peek_key()) return key;
            if (done && done()) break;
        }
        return std::nullopt;
    }
    std::string row(int y) const {
        std::string cells;
        for (int x = 0; x < 80; ++x) cells.push_back(static_cast<char>(machine_->video.char_at(x, y)));
        return platform::cp932_cells_to_utf8(cells);
    }
    std::vector<uint8_t> cells() const {
        const platform::Video& v = machine_->video;
        return {v.cells(), v.cells() + v.cell_count() * 2};
    }
    // Text the system shows at (x, y) in one attribute.
    void put(int x, int y, const std::string& utf8, uint8_t attr) {
        const std::string bytes = platform::utf8_to_cp932(utf8).value();
        uint8_t* at = machine_->video.cells() + (y * 80 + x) * 2;
        for (size_t i = 0; i < bytes.size(); ++i) {
            at[i * 2] = static_cast<uint8_t>(bytes[i]);
            at[i * 2 + 1] = attr;
        }
        machine_->video.show_cells(y * 80 + x, static_cast<int>(bytes.size()));
    }
    // What the host has sent to the terminal so far.
    std::string terminal_output() const {
        std::fflush(output_.get());
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::pread(fileno(output_.get()), buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

    fs::path dir_;
    std::unique_ptr<FILE, FileCloser> input_;
    std::unique_ptr<FILE, FileCloser> output_;
    int keys_fd_ = -1;
    std::unique_ptr<HostMachine> host_;
    std::unique_ptr<platform::Machine> machine_;
};

// Either key opens the panel and either closes it; neither reaches the
// system.
TEST_F(HostKeys, F12AndCtrlRightBracketOpenAndCloseTheDrivePanel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {CTRL_RIGHT_BRACKET, CTRL_RIGHT_BRACKET}, {F12, F12}, {CTRL_RIGHT_BRACKET, F12}, {F12, CTRL_RIGHT_BRACKET}};
    int position = host_->drive_a().queue_position();
    for (const auto& [open, close] : cases) {
        SCOPED_TRACE(open + " then " + close);
        type(open + "n" + close);
        EXPECT_FALSE(wait([&] { return host_->drive_a().queue_position() != position; }));
        ASSERT_NE(host_->drive_a().queue_position(), position) << "N in the panel swapped nothing";
        position = host_->drive_a().queue_position();
        EXPECT_FALSE(wait()) << "a key reached the system";
    }
}

// The dialogs touch no drive while the Drive row changes: the panel reads
// the row's lit choice from the screen; without one it opens on the drive
// used last.
TEST_F(HostKeys, ThePanelOpensOnTheDriveTheDialogHasChosen) {
    struct Case {
        const char* what;
        int lit;  // the Drive row's lit choice, -1 for no row
        int last_used;
        int swapped;
    };
    const Case cases[] = {
        {"B chosen, A used last", 1, 0, 1},
        {"A chosen, B used last", 0, 1, 0},
        {"no Drive row, B used last", -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int x = 0; x < 80; ++x) put(x, 3, " ", 0x0F);
        if (c.lit >= 0) {
            put(10, 3, "Drive", 0x0F);
            put(18, 3, "A A:(1.44) ", c.lit == 0 ? 0xF0 : 0x0F);
            put(29, 3, "B B:(1.2)  ", c.lit == 1 ? 0xF0 : 0x0F);
        }
        (void)call(platform::DISK_RESET, static_cast<uint8_t>(c.last_used));
        const int a = host_->drive_a().queue_position();
        const int b = host_->drive_b().queue_position();
        type(std::string(F12) + "n" + F12);
        (void)wait([&] { return host_->drive_a().queue_position() != a || host_->drive_b().queue_position() != b; });
        EXPECT_EQ(host_->drive_a().queue_position() != a, c.swapped == 0);
        EXPECT_EQ(host_->drive_b().queue_position() != b, c.swapped == 1);
    }
}

// "Disk Change" answered Y with no swap: the change line was asked for and
// not raised, and the system waits again.
TEST_F(HostKeys, ASwapNoticeShowsWhenTheDriveSawNoChangeAndGivesTheRowBack) {
    put(0, 24, "the system's bottom row", 0x0E);
    const std::vector<uint8_t> before = cells();

    ASSERT_EQ(call(platform::DISK_CHANGE_LINE, 0), platform::DISK_OK);
    (void)wait({}, 50);
    EXPECT_NE(row(24).find(NOTICE), std::string::npos) << row(24);

    type("y");
    EXPECT_EQ(wait(), uint16_t{0x1579});
    EXPECT_EQ(cells(), before) << "the row under the notice: " << row(24);

    // A disk call ends the wait as well; what the system wrote on the row
    // meanwhile stays.
    ASSERT_EQ(machine_->keyboard.read_key_word(), uint16_t{0x1579});
    ASSERT_EQ(call(platform::DISK_CHANGE_LINE, 0), platform::DISK_OK);
    (void)wait({}, 50);
    ASSERT_NE(row(24).find(NOTICE), std::string::npos) << row(24);
    put(79, 24, "!", 0x0E);
    (void)call(platform::DISK_RESET, 0);
    EXPECT_EQ(row(24), "the system's bottom row" + std::string(56, ' ') + "!");
}

TEST_F(HostKeys, NoSwapNoticeOnceTheDisketteWasSwapped) {
    struct Case {
        const char* what;
        std::function<void()> swap;
    };
    const Case cases[] = {
        {"swapped before the question was answered", [&] { ASSERT_TRUE(host_->drive_a().insert_next().ok()); }},
        {"swapped in the panel while asked again", [&] {
             ASSERT_EQ(call(platform::DISK_CHANGE_LINE, 0), platform::DISK_OK);
             type(std::string(F12) + "n" + F12);
         }},
    };
    put(0, 24, "the system's bottom row", 0x0E);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int position = host_->drive_a().queue_position();
        c.swap();
        bool shown = false;
        (void)wait([&] {
            shown = shown || row(24).find("no change") != std::string::npos;
            return false;
        });
        EXPECT_FALSE(shown) << row(24);
        EXPECT_NE(host_->drive_a().queue_position(), position);
        EXPECT_EQ(call(platform::DISK_CHANGE_LINE, 0), platform::DISK_CHANGED);
        (void)wait({}, 50);
        EXPECT_EQ(row(24).find("no change"), std::string::npos) << row(24);
    }
}

// F1 at the question asked again: the help covers the whole screen, and
// the line shows once the help is gone.
TEST_F(HostKeys, ASwapNoticeComesAfterTheHelp) {
    ASSERT_EQ(call(platform::DISK_CHANGE_LINE, 0), platform::DISK_OK);
    type(F1);
    type("\x1b");
    (void)wait([&] { return row(24).find(NOTICE) != std::string::npos; }, 3000);
    EXPECT_NE(row(24).find(NOTICE), std::string::npos) << row(24);
}

// The line names what the user does for the drive: the panel for an
// image, the hands for a real drive.
TEST(SwapNotice, SaysHowToSwapTheDrivesDiskette) {
    platform::testing::DeviceModel model(platform::device::DeviceKind::UFI, std::nullopt, "/dev/sdq");
    platform::device::DeviceDrive device(model.node(), platform::device::DeviceSetup{});
    platform::floppy::Drive images(platform::CMOS_TYPE_1440K);
    EXPECT_EQ(platform::host::swap_notice_text('B', device),
              "B: no change of diskette seen - swap the diskette in /dev/sdq");
    EXPECT_EQ(platform::host::swap_notice_text('A', images), NOTICE);
}

// F1 is the host's: the help shows over the screen, Esc takes it away, and
// the system sees neither key.
TEST_F(HostKeys, F1ShowsTheHelpAndEscGivesTheScreenBack) {
    put(2, 1, "処理を選んでください。 [ESC] で終了。", 0x0F);
    machine_->video.set_cursor(7, 9);
    machine_->video.set_cursor_lines(platform::CURSOR_LINES_HALF);
    const std::vector<uint8_t> before = cells();
    (void)wait({}, 50);
    const size_t shown_before = terminal_output().size();

    type(F1);
    type("\x1b");
    EXPECT_FALSE(wait([&] { return terminal_output().find("Help: Esc closes", shown_before) != std::string::npos; },
                      3000));
    const std::string shown = terminal_output().substr(shown_before);
    EXPECT_NE(shown.find("Help: Esc closes"), std::string::npos);
    EXPECT_NE(shown.find("choose an operation"), std::string::npos);
    EXPECT_FALSE(wait({}, 100)) << "a key reached the system";
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(machine_->video.cursor_x(), 7);
    EXPECT_EQ(machine_->video.cursor_y(), 9);
    EXPECT_EQ(machine_->video.cursor_lines(), platform::CURSOR_LINES_HALF);
}

}  // namespace
