#pragma once
// Signals on the host. SIGINT, SIGTERM and SIGHUP ask the program to end: the
// handler only records the signal and makes wake_fd() readable, and the
// keyboard and clock, which the system calls all the time, end the program
// cleanly from there (diskettes saved, terminal restored, exit 128 + signal).
// A second such signal before that, a crash signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE), or one whose default ends the process (SIGQUIT, SIGUSR1,
// SIGUSR2, SIGPIPE, SIGALRM), restores the terminal at once with
// async-signal-safe calls only and then takes its default action. So does an
// exit() that skips the owner's destructors. SIGTSTP restores the terminal
// and stops; on SIGCONT wake_fd() becomes readable and resumed() tells the
// host to take the terminal back.
#include <csignal>

#include "platform/host/terminal.h"

namespace platform::host {

class SignalGuard {
public:
    static constexpr int MAX_RESET_BYTES = 256;
    static constexpr int HANDLED_COUNT = 13;

    // Installs the handlers (before ncurses starts, so it keeps its hands off
    // these signals). Only one guard may exist at a time.
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // What the handlers write and set to put the terminal back.
    void set_terminal(const TerminalRestoreInfo& info);
    // The terminal was restored the ordinary way: leave it alone now.
    void forget_terminal();

    int wake_fd() const { return wake_read_; }
    // Empties the wake descriptor.
    void drain_wake();
    // The ending signal received, or 0.
    int pending_signal() const { return pending_; }
    // True once after the process was continued from a stop.
    bool take_resumed();

    // For the handlers only.
    void on_end_signal(int signal_number);
    void on_stop();
    void restore_terminal_now();

private:
    int wake_read_ = -1;
    int wake_write_ = -1;
    volatile sig_atomic_t pending_ = 0;
    volatile sig_atomic_t resumed_ = 0;
    volatile sig_atomic_t terminal_set_ = 0;
    int output_fd_ = -1;
    int input_fd_ = -1;
    bool has_termios_ = false;
    struct termios termios_ {};
    char reset_[MAX_RESET_BYTES] = {};
    int reset_length_ = 0;
    struct sigaction previous_[HANDLED_COUNT] {};
};

}  // namespace platform::host
