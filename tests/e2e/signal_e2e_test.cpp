// The real zeb ended by a signal while its drive panel holds an unsaved
// change to a diskette: the change is saved, the terminal is as before and
// no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "platform/floppy/diskette.h"
#include "platform/floppy/image_file.h"
#include "tests/e2e/tmux_session.h"

namespace fs = std::filesystem;
using namespace platform::floppy;

namespace {

struct EndingSignal {
    int number;
    const char* name;
};
void PrintTo(const EndingSignal& s, std::ostream* out) { *out << "SIG" << s.name; }

class ZebEndedBySignal : public ::testing::TestWithParam<EndingSignal> {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() / ("zeb_e2e_signal_" + std::to_string(::getpid()) + "_" +
                                            GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(fs::path(ZEB_BINARY_DIR) / "zeb", dir_ / "zeb");
        std::ofstream ini(dir_ / "ZEB.INI", std::ios::binary);
        std::string record(88, '\0');
        record.replace(42, 3, "*.*");
        record.replace(56, 2, "C:");
        ini << record;
        // D88 keeps the write-protect tab, so toggling it is a change to save.
        Diskette diskette;
        diskette.set_track(0, 0, make_track(0, 0, 18, 2, 0xE5));
        ASSERT_TRUE(save_image_file(diskette, (dir_ / "disk.d88").string(), Container::D88).ok());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

TEST_P(ZebEndedBySignal, SavesTheDisketteAndRestoresTheTerminal) {
    const int signal_number = GetParam().number;
    // The shell writes its pid and becomes zeb; around it, the terminal
    // modes before and after are compared.
    std::string command =
        "before=$(stty -g); sh -c 'echo $$ > zeb.pid; exec ./zeb --drive-a disk.d88'; code=$?; "
        "if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY=same; else echo TTY=changed; fi; (exit $code)";
    // One row more than the system's, for the host status line.
    e2e::TmuxSession tmux(command, dir_.string(), 80, 26);
    ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
    EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "1");
    tmux.send_keys("F12");
    ASSERT_TRUE(tmux.wait_for("Host drives")) << tmux.screen();
    tmux.send_keys("w");
    // The panel stays open: nothing saves the change before the signal.
    ASSERT_TRUE(tmux.wait_for("A: disk.d88, write-protected, modified")) << tmux.screen();

    std::ifstream pid_file(dir_ / "zeb.pid");
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid) << "no pid written";
    ASSERT_EQ(::kill(pid, signal_number), 0);

    ASSERT_TRUE(tmux.wait_for("EXIT=" + std::to_string(128 + signal_number))) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("TTY=same"), std::string::npos) << screen;
    EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.pane_format("#{cursor_flag}"), "1");

    Loaded<OpenedImage> saved = open_image_file((dir_ / "disk.d88").string());
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_TRUE(saved.value->diskette.write_protected());
    EXPECT_EQ(files(), (std::set<std::string>{"zeb", "ZEB.INI", "disk.d88", "zeb.pid"}));
}

// A 1.44MB diskette of 160 formatted tracks whose boot sector says so, with
// a data CRC error at track 80 (so a transfer stops there, asking).
Diskette diskette_with_a_bad_track() {
    Diskette d;
    for (int c = 0; c < 80; ++c)
        for (int h = 0; h < 2; ++h) d.set_track(c, h, make_track(c, h, 18, 2, static_cast<uint8_t>(c + h)));
    auto& boot = d.track_for_change(0, 0).sectors[0].data;
    boot[24] = 18;
    boot[25] = 0;
    d.track_for_change(40, 0).sectors[3].error = SectorError::DATA_CRC;
    return d;
}

// SIGTERM in the middle of an operation unwinds it: the track store's file
// and a half-written image file are gone, the diskette is as it was.
TEST(ZebEndedInAnOperation, NothingOfTheOperationIsLeft) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* name;
        const char* keys;          // from the menu to the I/O ERROR box
        const char* leftover;      // the operation's file with a name before the signal, or nullptr
    };
    // The image being written has no name until it is complete.
    for (const Case& c : {Case{"copy", "c Enter Enter", "TEMP.ZEB"},
                          Case{"save to file", "r Down Right Enter Enter X.IMG Enter Enter", nullptr}}) {
        SCOPED_TRACE(c.name);
        const e2e::ZebDirectory zeb_dir("zeb_e2e_op");
        const fs::path& dir = zeb_dir.path();
        ASSERT_TRUE(save_image_file(diskette_with_a_bad_track(), (dir / "disk.d88").string(), Container::D88).ok());
        const auto before = std::filesystem::file_size(dir / "disk.d88");
        // No extended memory: the copy keeps most tracks in TEMP.ZEB on C:.
        e2e::TmuxSession tmux("env -u TMP -u TEMP sh -c 'echo $$ > zeb.pid; exec ./zeb --xms 0 --drive-a disk.d88'",
                              dir.string());
        ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        tmux.send_keys(c.keys);
        ASSERT_TRUE(tmux.wait_for("I/O ERROR [10h]")) << tmux.screen();
        if (c.leftover) {
            ASSERT_TRUE(fs::exists(dir / c.leftover)) << "the operation's file is there before the signal";
        }
        std::ifstream pid_file(dir / "zeb.pid");
        pid_t pid = 0;
        ASSERT_TRUE(pid_file >> pid);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_TRUE(tmux.wait_for("EXIT=143")) << tmux.screen();
        EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"zeb", "ZEB.INI", "disk.d88", "zeb.pid"}));
        EXPECT_EQ(std::filesystem::file_size(dir / "disk.d88"), before);
        EXPECT_TRUE(open_image_file((dir / "disk.d88").string()).ok());
    }
}

// Signals whose default ends the process leave the terminal as it was; a
// stop gives the terminal back to the shell and a continue takes it again.
TEST(ZebSignals, OtherSignalsRestoreTheTerminalAndAStopComesBack) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const e2e::ZebDirectory zeb_dir("zeb_e2e_other");
    const fs::path& dir = zeb_dir.path();
    auto pid_of = [&] {
        std::ifstream pid_file(dir / "zeb.pid");
        pid_t pid = 0;
        pid_file >> pid;
        return pid;
    };
    const std::string command =
        "before=$(stty -g); sh -c 'echo $$ > zeb.pid; exec ./zeb'; code=$?; "
        "if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY=same; else echo TTY=changed; fi; (exit $code)";
    for (int signal_number : {SIGQUIT, SIGUSR1, SIGPIPE}) {
        SCOPED_TRACE(signal_number);
        e2e::TmuxSession tmux(command, dir.string());
        ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        ASSERT_EQ(::kill(pid_of(), signal_number), 0);
        ASSERT_TRUE(tmux.wait_for("TTY=")) << tmux.screen();
        EXPECT_NE(tmux.screen().find("TTY=same"), std::string::npos) << tmux.screen();
        EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0");
        EXPECT_EQ(tmux.pane_format("#{cursor_flag}"), "1");
    }
    {
        SCOPED_TRACE("stop, then fg");
        // A stop needs a shell with job control, as a user's is.
        e2e::TmuxSession tmux("PS1='READY>' bash --norc --noprofile -i", dir.string());
        ASSERT_TRUE(tmux.wait_for("READY>")) << tmux.screen();
        tmux.send_keys("'sh -c \"echo \\$\\$ > zeb.pid; exec ./zeb\"' Enter");
        ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        ASSERT_EQ(::kill(pid_of(), SIGTSTP), 0);
        ASSERT_TRUE(tmux.wait_for("Stopped")) << tmux.screen();
        EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0") << "the shell has its screen while zeb is stopped";
        tmux.send_keys("fg Enter");
        ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "1");
        tmux.send_keys("Escape");
        for (int i = 0; i < 200 && tmux.pane_format("#{alternate_on}") != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0") << "zeb ended normally after fg";
    }
}

// A save that fails is seen on a terminal of 25 rows (no status line): a box
// names the file and the cause; at the end the user discards the change and
// the exit code says so.
TEST(ZebUnsavedDiskette, AFailedSaveIsShownAndAtTheEndDiscardedWithAnError) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const e2e::ZebDirectory zeb_dir("zeb_e2e_unsaved");
    const fs::path& dir = zeb_dir.path();
    fs::create_directories(dir / "img");
    Diskette diskette;
    diskette.set_track(0, 0, make_track(0, 0, 18, 2, 0xE5));
    ASSERT_TRUE(save_image_file(diskette, (dir / "img" / "disk.d88").string(), Container::D88).ok());
    e2e::TmuxSession tmux("./zeb --drive-a img/disk.d88", dir.string(), 80, 25);
    ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
    tmux.send_keys("F12");
    ASSERT_TRUE(tmux.wait_for("Host drives")) << tmux.screen();
    tmux.send_keys("w");
    ASSERT_TRUE(tmux.wait_for("write-protected, modified")) << tmux.screen();
    // The file's directory goes away while the panel is open.
    fs::rename(dir / "img", dir / "gone");
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("not saved:")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("disk.d88"), std::string::npos) << tmux.screen();
    tmux.send_keys("Escape");  // later
    ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
    tmux.send_keys("Escape");  // the end of the program
    ASSERT_TRUE(tmux.wait_for("D discard")) << tmux.screen();
    tmux.send_keys("d");
    ASSERT_TRUE(tmux.wait_for("EXIT=1")) << tmux.screen();
    // The message starts a line of its own, after the program's last line.
    const std::string shown = tmux.screen();
    EXPECT_NE(shown.find("(C) ZEB Team\nA: "), std::string::npos) << shown;
    std::string joined;  // long paths wrap
    for (char c : shown)
        if (c != '\n') joined += c;
    EXPECT_NE(joined.find("disk.d88: the changes were discarded"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, ZebEndedBySignal,
                         ::testing::Values(EndingSignal{SIGTERM, "TERM"}, EndingSignal{SIGHUP, "HUP"},
                                           EndingSignal{SIGINT, "INT"}),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) { return info.param.name; });

}  // namespace
