#pragma once
// The PC on the Linux host: the terminal for screen and keyboard, real time,
// the terminal bell for the speaker, and DOS over host directories. Owns
// every device and hands out the platform::Machine the system runs on.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/host_console.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/host_notice.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_speaker.h"
#include "platform/floppy/disk_drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/host/terminal.h"
#include "platform/machine.h"

namespace platform::host {

struct DriveSetup {
    uint8_t cmos_code = CMOS_TYPE_1440K;
    bool three_mode = false;
    std::vector<std::string> images;  // the queue (images and devices); the first is inserted
    // The user named the type: a device in the queue takes it too, else
    // the device's own (a 1.44 MB drive, 3-mode when it lists the 1.2 MB
    // family).
    bool type_given = false;
};

struct HostOptions {
    bool quiet = false;  // no terminal bell
    DriveSetup drive_a{CMOS_TYPE_1440K, true, {}};
    DriveSetup drive_b{CMOS_TYPE_1200K, false, {}};
    // The terminal's output and input (keys are read from the input too).
    TerminalOptions terminal;
};

// The disk BIOS as the host runs it: every call also tells the keyboard
// that the system is at work, not waiting, and runs on_call first.
class ActiveDiskBios : public platform::DiskBios {
public:
    ActiveDiskBios(platform::DiskBios& bios, HostKeyboard& keyboard, std::function<void()> on_call)
        : bios_(bios), keyboard_(keyboard), on_call_(std::move(on_call)) {}
    platform::DiskReply call(const platform::DiskRequest& request) override {
        keyboard_.note_activity();
        if (on_call_) on_call_();
        if (request.drive <= 1) last_drive_ = request.drive;
        const platform::DiskReply reply = bios_.call(request);
        // The change line was asked for and was not raised: the system
        // asks the user again for a diskette the drive never saw.
        unchanged_drive_ = request.function == platform::DISK_CHANGE_LINE && reply.status == platform::DISK_OK &&
                                   request.drive <= 1
                               ? request.drive
                               : -1;
        return reply;
    }
    // The drive the system used last (the drive panel opens on it).
    int last_drive() const { return last_drive_; }
    void set_last_drive(int drive) { last_drive_ = drive; }
    // The drive whose change line the last call found not raised, once;
    // -1 when the last call was another.
    [[nodiscard]] int take_unchanged_drive() { return std::exchange(unchanged_drive_, -1); }

private:
    platform::DiskBios& bios_;
    HostKeyboard& keyboard_;
    std::function<void()> on_call_;
    int last_drive_ = 0;
    int unchanged_drive_ = -1;
};

// The screen as the host runs it: what the system shows goes to the
// terminal, and tells the keyboard that the system is at work.
class ActiveVideoSink : public platform::VideoSink {
public:
    ActiveVideoSink(Terminal& terminal, HostKeyboard& keyboard) : terminal_(terminal), keyboard_(keyboard) {}
    void cells_shown(int first, int count) override {
        keyboard_.note_activity();
        terminal_.cells_shown(first, count);
    }
    void cursor_changed() override { terminal_.cursor_changed(); }

private:
    Terminal& terminal_;
    HostKeyboard& keyboard_;
};

class HostMachine;

struct [[nodiscard]] HostMachineOpen {
    std::unique_ptr<HostMachine> machine;
    std::string error;  // why the program cannot run here, when machine is empty
};

class HostMachine {
public:
    // Loads the drives' images, then takes over the terminal (full screen,
    // raw input). An image that cannot be used is refused before that.
    static HostMachineOpen open(const HostOptions& options);
    // Restores the terminal, then prints what the system wrote to the console.
    ~HostMachine();
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    // The bundle the system gets; arguments as DOS passes them.
    [[nodiscard]] platform::Machine machine(std::vector<std::string> arguments);

    platform::Dos& dos() { return dos_; }
    platform::Xms& xms() { return xms_; }
    platform::Memory& memory() { return memory_; }
    platform::Cmos& cmos() { return cmos_; }
    HostKeyboard& keyboard() { return keyboard_; }
    Terminal& terminal() { return *terminal_; }

    platform::floppy::DiskDrive& drive_a() { return *drive_a_; }
    platform::floppy::DiskDrive& drive_b() { return *drive_b_; }

    // Saves every diskette that holds changes; what could not be saved is
    // named on the status line (and kept in memory).
    void save_diskettes();
    // At the end of the program: saves what is left; a diskette that cannot
    // be saved is shown and the user retries, saves it elsewhere or
    // discards it. False when changes were discarded.
    [[nodiscard]] bool settle_diskettes();

    // Leaves full screen and prints the console output. Idempotent.
    void restore_terminal();

private:
    HostMachine(const HostOptions& options, std::unique_ptr<SignalGuard> signals,
                std::unique_ptr<HostClock> clock, std::unique_ptr<Terminal> terminal,
                std::unique_ptr<platform::floppy::DiskDrive> drive_a,
                std::unique_ptr<platform::floppy::DiskDrive> drive_b);
    // The wake descriptor is readable: takes the terminal back after a stop;
    // throws platform::EndRequested the first time an ending signal is seen.
    void on_wake();
    void on_host_key(uint16_t key);
    void open_drive_panel();
    void open_help();
    // The system waits again for a diskette its drive did not see change:
    // the line that tells how to swap it.
    void show_swap_notice();
    // A key for a host dialog (the panel, the help, a notice).
    [[nodiscard]] uint16_t read_dialog_key();
    void update_status();
    // A few times a second while the system waits: real drives look for a
    // change of diskette and let go of their devices; what they must tell
    // the user is shown.
    void poll_drives();
    void show_notices();

    std::unique_ptr<SignalGuard> signals_;
    std::unique_ptr<HostClock> clock_;
    std::unique_ptr<Terminal> terminal_;
    platform::Video video_;
    HostKeyboard keyboard_;
    HostSpeaker speaker_;
    platform::Memory memory_;
    platform::Xms xms_;
    platform::Cmos cmos_;
    platform::InterruptVectors vectors_;
    HostConsole console_;
    std::unique_ptr<platform::floppy::DiskDrive> drive_a_;
    std::unique_ptr<platform::floppy::DiskDrive> drive_b_;
    platform::floppy::FloppyDiskBios floppy_bios_;
    ActiveDiskBios disk_bios_;
    ActiveVideoSink video_sink_;
    platform::Dos dos_;
    LineNotice swap_notice_{video_};
    // A save failed at a key wait and the user said "later"; it is shown
    // again only once a save of that drive succeeded.
    void save_at_wait();
    bool ending_ = false;
    bool in_dialog_ = false;  // a host dialog reads its keys
    std::array<bool, 2> failure_shown_{};
    std::vector<std::string> lost_;  // what the end of the program could not save
    std::string save_problem_;  // the last save that failed, for the status line
    std::string status_;
    std::string notice_;  // the last notice shown, kept on the status line
    uint64_t last_poll_ms_ = 0;
};

}  // namespace platform::host
