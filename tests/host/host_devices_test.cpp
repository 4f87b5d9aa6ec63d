/*
 * Checks the host's keyboard, speaker, console and signal handling without a real terminal. Pipes
 * stand in for terminal input, wake-ups and output, and FakeClock replaces real waiting, so timing
 * depends on the clock's value alone. The signal tests that end a process run in a forked child,
 * whose output and exit status the parent then examines.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "platform/host/host_console.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_speaker.h"

using namespace platform::host;

namespace {

// Owns both ends of a pipe. The write end can be closed early, either to give the reader an end of
// file or because a child holds its own copy; -1 marks it closed, so the destructor does not close
// it twice.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(fds_), 0); }
    ~Pipe() {
        close_write();
        ::close(fds_[0]);
    }
    int read_fd() const { return fds_[0]; }
    int write_fd() const { return fds_[1]; }
    void write(const std::string& bytes) { EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    // Reads until end of file, which comes only when no process holds the write end open. Hence
    // this side's copy is closed first; otherwise the loop would wait forever.
    std::string read_all() {
        close_write();
        std::string out;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

// The first peek finds nothing and flushes once; later peeks find a key and leave the count at 1.
// The low byte of a key word is the character, 0x61 for a.
TEST(HostKeyboard, PeekLeavesTheKeyAndWaitsFlushFirst) {
    FakeClock clock;
    Pipe input;
    HostKeyboard keyboard(input.read_fd(), -1, clock);
    int flushes = 0;
    keyboard.set_hooks(KeyboardHooks{[&] { ++flushes; }, {}, {}, {}, {}, {}, {}});

    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_EQ(flushes, 1);
    input.write("a\x1b[A");
    EXPECT_EQ(keyboard.peek_key(), 0x1E61);
    EXPECT_EQ(keyboard.peek_key(), 0x1E61);
    EXPECT_EQ(flushes, 1);  // a key was waiting: no flush, no wait
    EXPECT_EQ(keyboard.read_key_word(), 0x1E61);
    EXPECT_EQ(keyboard.read_char(), 0);  // Up: an extended key
    EXPECT_FALSE(keyboard.peek_key());
}

// The Esc byte also begins the sequences of keys such as Up, so it counts as the Esc key only
// after ESC_WAIT_MS without more bytes. Moving the fake clock stands for that wait.
TEST(HostKeyboard, EscAloneArrivesAfterTheWait) {
    FakeClock clock;
    Pipe input;
    HostKeyboard keyboard(input.read_fd(), -1, clock);
    input.write("\x1b");
    EXPECT_FALSE(keyboard.peek_key());
    clock.now += KeyDecoder::ESC_WAIT_MS;
    EXPECT_EQ(keyboard.peek_key(), 0x011B);
}

TEST(HostKeyboard, F12GoesToTheHostAndItsKeysWithIt) {
    FakeClock clock;
    Pipe input;
    HostKeyboard keyboard(input.read_fd(), -1, clock);
    std::vector<uint16_t> host_keys;
    // The hook calls back into the keyboard while a read is still in progress, so read_host_key
    // has to work from inside it. It takes the n after F12, and the system's next key is q.
    keyboard.set_hooks(KeyboardHooks{{}, [&](uint16_t) { host_keys.push_back(keyboard.read_host_key()); }, {}, {}, {}, {}, {}});
    input.write("x\x1b[24~nq");
    EXPECT_EQ(keyboard.read_key_word(), 0x2D78);
    EXPECT_EQ(keyboard.read_key_word(), 0x1071);
    EXPECT_EQ(host_keys, std::vector<uint16_t>{0x316E});
}

// While the terminal is too small to show the screen, what is typed
// answers nothing: neither the system nor the drive panel gets it.
TEST(HostKeyboard, KeysTypedWhileTheScreenCannotBeSeenAreDropped) {
    FakeClock clock;
    Pipe input;
    HostKeyboard keyboard(input.read_fd(), -1, clock);
    bool seen = false;
    std::vector<uint16_t> host_keys;
    KeyboardHooks hooks;
    hooks.host_key = [&](uint16_t) { host_keys.push_back(keyboard.read_host_key()); };
    hooks.keys_seen = [&] { return seen; };
    keyboard.set_hooks(std::move(hooks));
    input.write("y\x1b[24~n");
    // This peek must use up the waiting bytes. Were they left in place, they would turn into keys
    // once seen becomes true.
    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_TRUE(host_keys.empty());
    seen = true;
    input.write("a\x1b[24~q");
    EXPECT_EQ(keyboard.read_key_word(), 0x1E61);
    // Nothing is left for the system after a: F12 went to the host and took the q with it.
    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_EQ(host_keys, std::vector<uint16_t>{0x1071});
}

TEST(HostKeyboard, WakeDescriptorCallsTheHookAndClosedInputDoesNotHang) {
    FakeClock clock;
    Pipe input, wake;
    HostKeyboard keyboard(input.read_fd(), wake.read_fd(), clock);
    int woken = 0;
    // The hook empties the descriptor, as the host's does.
    keyboard.set_hooks(KeyboardHooks{{}, {}, [&] {
                                         // A byte left in the pipe would keep the descriptor
                                         // readable and call the hook again on the next peek.
                                         // Reading it is what holds woken at 1 over two peeks.
                                         char byte;
                                         EXPECT_EQ(::read(wake.read_fd(), &byte, 1), 1);
                                         ++woken;
                                     },
                                     {}, {}, {}, {}});
    wake.write("!");
    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_EQ(woken, 1);
    // It stays watched: a second wake (a continue after a stop) is seen too.
    wake.write("!");
    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_EQ(woken, 2);
    // With the write end closed the input is at end of file and stays readable without giving
    // bytes; peek_key still has to return.
    input.close_write();
    EXPECT_FALSE(keyboard.peek_key());
    EXPECT_FALSE(keyboard.peek_key());
}

// Tones that follow each other without a pause count as one beep with one bell. Each sleeps for
// its length on the fake clock, 4 x 60 = 240 ms; after a pause of 1000 ms the next tone rings
// again.
TEST(HostSpeaker, RingsOncePerBeepAndLastsTheTones) {
    FakeClock clock;
    int bells = 0;
    HostSpeaker speaker(clock, [&] { ++bells; });
    uint64_t start = clock.now;
    for (int i = 0; i < 4; ++i) speaker.tone(i % 2 ? 800 : 500, 60);
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(clock.now - start, 240u);
    clock.now += 1000;
    speaker.tone(500, 60);
    EXPECT_EQ(bells, 2);

    // Neither an empty bell function nor a negative length may make tone fail.
    HostSpeaker quiet(clock, {});
    quiet.tone(500, 60);
    quiet.tone(500, -5);
}

TEST(HostConsole, WritesCollectedTextAsUtf8) {
    HostConsole console;
    // Bytes arrive one at a time, and 日 is the pair 93 FA, so a single byte cannot be converted by
    // itself.
    for (char c : std::string("\x93\xfa\x96\x7b ZEB\r\n")) console.put_byte(uint8_t(c));
    FILE* out = std::tmpfile();
    console.write_out(out);
    console.write_out(out);  // nothing twice
    std::rewind(out);
    char buffer[64] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer, out);
    EXPECT_EQ(std::string(buffer, n), "日本 ZEB\r\n");
    std::fclose(out);
}

TEST(SignalGuard, EndingSignalIsOnlyRecorded) {
    SignalGuard guard;
    EXPECT_EQ(guard.pending_signal(), 0);
    // raise returns only after the handler has run, so the signal is already recorded on the next
    // line.
    raise(SIGTERM);
    EXPECT_EQ(guard.pending_signal(), SIGTERM);
    char byte;
    EXPECT_EQ(read(guard.wake_fd(), &byte, 1), 1);
}

// What a child process left on its "terminal" and how it ended.
struct ChildEnd {
    std::string output;
    // The raw status from waitpid, to be read with the WIF macros.
    int status;
};

// Runs body in a child whose guard is told to write <reset> to the pipe as its terminal. If body
// returns, _exit ends the child without exit handlers or the guard's destructor. The parent reads
// to end of file before waitpid, so a child with much output cannot block on a full pipe.
template <class Body>
ChildEnd run_child(Body body) {
    Pipe terminal;
    pid_t pid = fork();
    if (pid == 0) {
        SignalGuard guard;
        TerminalRestoreInfo info;
        info.output_fd = terminal.write_fd();
        info.reset = "<reset>";
        guard.set_terminal(info);
        body(guard);
        _exit(0);
    }
    terminal.close_write();
    ChildEnd end{terminal.read_all(), 0};
    waitpid(pid, &end.status, 0);
    return end;
}

// Both effects are needed: the reset text is written, and the process still dies of SIGABRT, so
// its parent sees a crash and not an ordinary exit.
TEST(SignalGuard, CrashRestoresTheTerminalAndKeepsItsDefaultAction) {
    ChildEnd end = run_child([](SignalGuard&) { std::abort(); });
    EXPECT_EQ(end.output, "<reset>");
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
}

// The first SIGINT is only recorded and the child runs on; the second writes the reset text and
// exits with 128 plus the signal number, 130 for SIGINT.
TEST(SignalGuard, SecondEndingSignalEndsAtOnce) {
    ChildEnd end = run_child([](SignalGuard&) {
        raise(SIGINT);
        raise(SIGINT);
    });
    EXPECT_EQ(end.output, "<reset>");
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), 128 + SIGINT);
}

// std::exit does not destroy local objects, so the guard's destructor cannot be what writes the
// reset text here.
TEST(SignalGuard, ExitPastTheOwnersDestructorsRestoresTheTerminal) {
    ChildEnd end = run_child([](SignalGuard&) { std::exit(3); });
    EXPECT_EQ(end.output, "<reset>");
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), 3);
}

// After forget_terminal a crash writes nothing, so a terminal already restored is not reset a
// second time; the signal still ends the process.
TEST(SignalGuard, TerminalRestoredNormallyIsLeftAlone) {
    ChildEnd end = run_child([](SignalGuard& guard) {
        guard.forget_terminal();
        std::abort();
    });
    EXPECT_EQ(end.output, "");
    EXPECT_TRUE(WIFSIGNALED(end.status));
}

}  // namespace
