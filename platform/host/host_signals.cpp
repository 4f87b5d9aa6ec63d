#include "platform/host/host_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::host {

namespace {

// The first END_SIGNAL_COUNT ask the program to end; the last is the stop;
// the others end the process at once (crashes and the like).
constexpr int HANDLED_SIGNALS[SignalGuard::HANDLED_COUNT] = {SIGINT,  SIGTERM, SIGHUP,  SIGSEGV, SIGABRT,
                                                            SIGBUS,  SIGFPE,  SIGQUIT, SIGUSR1, SIGUSR2,
                                                            SIGPIPE, SIGALRM, SIGTSTP};
constexpr int END_SIGNAL_COUNT = 3;
constexpr int STOP_SIGNAL = SignalGuard::HANDLED_COUNT - 1;

// The one piece of process-wide state here: a signal handler can reach its
// guard only through a static. It is set while a guard exists and never
// used for anything but the handlers below.
SignalGuard* active_guard = nullptr;

void handle_end_signal(int signal_number) {
    if (active_guard) active_guard->on_end_signal(signal_number);
}

void handle_stop_signal(int) {
    if (active_guard) active_guard->on_stop();
}

void handle_crash_signal(int signal_number) {
    if (active_guard) active_guard->restore_terminal_now();
    // SA_RESETHAND made the default action current again: raise it once the
    // handler returns (the signal stays blocked until then).
    raise(signal_number);
}

// exit() called anywhere (not by us) skips the machine's destructors.
void restore_at_exit() {
    if (active_guard) active_guard->restore_terminal_now();
}

void install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, previous);
}

}  // namespace

SignalGuard::SignalGuard() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_ = fds[0];
        wake_write_ = fds[1];
    }
    active_guard = this;
    static const bool exit_hook = std::atexit(restore_at_exit) == 0;
    (void)exit_hook;
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        if (i < END_SIGNAL_COUNT)
            install(HANDLED_SIGNALS[i], handle_end_signal, SA_RESTART, &previous_[i]);
        else if (i == STOP_SIGNAL)
            install(HANDLED_SIGNALS[i], handle_stop_signal, SA_RESTART, &previous_[i]);
        else
            install(HANDLED_SIGNALS[i], handle_crash_signal, SA_RESETHAND, &previous_[i]);
    }
}

SignalGuard::~SignalGuard() {
    for (int i = 0; i < HANDLED_COUNT; ++i) sigaction(HANDLED_SIGNALS[i], &previous_[i], nullptr);
    active_guard = nullptr;
    if (wake_read_ >= 0) close(wake_read_);
    if (wake_write_ >= 0) close(wake_write_);
}

void SignalGuard::set_terminal(const TerminalRestoreInfo& info) {
    terminal_set_ = 0;
    output_fd_ = info.output_fd;
    input_fd_ = info.input_fd;
    has_termios_ = info.has_termios;
    termios_ = info.termios;
    reset_length_ = static_cast<int>(std::min<size_t>(info.reset.size(), MAX_RESET_BYTES));
    std::memcpy(reset_, info.reset.data(), static_cast<size_t>(reset_length_));
    terminal_set_ = 1;
}

void SignalGuard::forget_terminal() { terminal_set_ = 0; }

void SignalGuard::on_end_signal(int signal_number) {
    if (pending_ != 0) {
        // The program did not get round to ending: end it here.
        restore_terminal_now();
        _exit(128 + pending_);
    }
    pending_ = signal_number;
    if (wake_write_ >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake_write_, &byte, 1);
        (void)ignored;
    }
}

// The terminal as the shell had it while we are stopped; when continued,
// the host is woken to take it back.
void SignalGuard::on_stop() {
    const bool had_terminal = terminal_set_ != 0;
    restore_terminal_now();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    install(SIGTSTP, handle_stop_signal, SA_RESTART, nullptr);
    if (had_terminal) terminal_set_ = 1;
    resumed_ = 1;
    if (wake_write_ >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake_write_, &byte, 1);
        (void)ignored;
    }
}

void SignalGuard::drain_wake() {
    char buffer[64];
    while (wake_read_ >= 0 && read(wake_read_, buffer, sizeof buffer) > 0) {
    }
}

bool SignalGuard::take_resumed() {
    if (!resumed_) return false;
    resumed_ = 0;
    return true;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void SignalGuard::restore_terminal_now() {
    if (!terminal_set_) return;
    terminal_set_ = 0;
    if (output_fd_ >= 0) {
        ssize_t ignored = write(output_fd_, reset_, static_cast<size_t>(reset_length_));
        (void)ignored;
    }
    if (has_termios_ && input_fd_ >= 0) tcsetattr(input_fd_, TCSAFLUSH, &termios_);
}

}  // namespace platform::host
