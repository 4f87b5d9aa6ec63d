/*
 * Builds the whole machine, connects its devices through hooks and takes it down again. Drives are
 * made first, then signals, clock and terminal, and the constructor ties them together. From then
 * on the work hangs on the keyboard: its hooks poll the drives, refresh the status line, save
 * changed diskettes during a long wait and open the host's dialogs. These dialogs read through
 * read_dialog_key, so the same hooks run while they are open. An ending signal leaves on_wake as
 * an exception, and the destructor saves, restores the terminal and then reports what was lost.
 */
#include "platform/host/host_machine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/device/device_safety.h"
#include "platform/device/floppy_file.h"
#include "platform/device/open_device.h"
#include "platform/end_request.h"
#include "platform/floppy/host_file.h"
#include "platform/host/drive_bay.h"
#include "platform/host/drive_panel.h"
#include "platform/host/drive_status_line.h"
#include "platform/host/help_overlay.h"
#include "platform/host/host_notice.h"
#include "platform/host/screen_drive.h"

namespace platform::host {

namespace {

struct MadeDrive {
    std::unique_ptr<platform::floppy::DiskDrive> drive;
    std::string error;  // set when drive is empty
};

constexpr uint64_t POLL_INTERVAL_MS = 250;

// The drive a setup asks for: its queue of image files and devices. Every
// image is loaded and every device opened once here, so a bad one is named
// before the terminal is taken over.
MadeDrive make_drive(const DriveSetup& setup, const char* letter) {
    if (!setup.images.empty() && setup.cmos_code == CMOS_TYPE_NONE)
        return {nullptr, std::string("drive ") + letter + ": images given for a drive of type none"};
    const bool has_device = std::any_of(setup.images.begin(), setup.images.end(), platform::device::is_device_path);
    uint8_t cmos_code = setup.cmos_code;
    bool three_mode = setup.three_mode;
    std::optional<bool> device_three_mode;
    // A type the user named is passed on to every device opened later; without one the optional
    // stays empty. Images alone keep the setup's own values.
    if (setup.type_given) {
        device_three_mode = setup.three_mode;
    } else if (has_device) {
        // A real drive is a 1.44 MB drive; images beside it read as on a
        // drive that takes them all.
        cmos_code = CMOS_TYPE_1440K;
        three_mode = true;
        // A drive of the floppy controller is of the type its driver says.
        const auto controller = std::find_if(setup.images.begin(), setup.images.end(), platform::device::is_floppy_device);
        // The first floppy controller device in the queue decides. If it cannot be described, or
        // its code is 0, the 1.44 MB type set above stays.
        if (controller != setup.images.end())
            if (const auto floppy = platform::device::describe_floppy(*controller); floppy && floppy->cmos_code != 0)
                cmos_code = floppy->cmos_code;
    }
    // Captures by value, because the drive that receives this callable outlives the function.
    auto open_device = [device_three_mode](const std::string& path) {
        platform::device::OpenedDevice opened = platform::device::open_device_drive(path, device_three_mode);
        return OpenedDrive{std::move(opened.drive), opened.error};
    };
    auto drive = std::make_unique<DriveBay>(cmos_code, three_mode, platform::device::is_device_path, open_device);
    // A refusal names the option of this very drive (--type-a or --type-b).
    drive->images().set_letter(letter[0]);
    if (auto checked = drive->set_queue(setup.images); !checked.ok())
        return {nullptr, std::string("drive ") + letter + ": " + checked.error};
    return {std::move(drive), {}};
}

}  // namespace

// Steps run in the order in which they can be undone: until Terminal::open succeeds, a failure
// needs nothing but an error text. The clock needs the wake descriptor, so the signals come before
// it. Inserting comes last, and a failure there must dismantle a complete machine.
HostMachineOpen HostMachine::open(const HostOptions& options) {
    MadeDrive a = make_drive(options.drive_a, "A");
    if (!a.drive) return {nullptr, a.error};
    MadeDrive b = make_drive(options.drive_b, "B");
    if (!b.drive) return {nullptr, b.error};
    // Handlers first, so that ncurses leaves SIGINT and SIGTERM to us.
    auto signals = std::make_unique<SignalGuard>();
    auto clock = std::make_unique<HostClock>(signals->wake_fd());
    TerminalOpen opened = Terminal::open(options.terminal, *clock);
    if (!opened.terminal) return {nullptr, opened.error};
    signals->set_terminal(opened.terminal->restore_info());
    std::unique_ptr<HostMachine> machine(new HostMachine(options, std::move(signals), std::move(clock),
                                                         std::move(opened.terminal), std::move(a.drive),
                                                         std::move(b.drive)));
    for (auto* drive : {machine->drive_a_.get(), machine->drive_b_.get()}) {
        if (drive->queue().empty()) continue;
        if (auto inserted = drive->insert_next(); !inserted.ok()) {
            std::string error = inserted.error;
            // The destructor restores the terminal here, so the caller gets the error with full
            // screen already left.
            machine.reset();
            return {nullptr, error};
        }
    }
    machine->update_status();
    return {std::move(machine), {}};
}

// Members are initialized in the order of their declaration in the class, and later ones use
// earlier ones: the video takes its size from the terminal, the keyboard needs signals and clock,
// the disk BIOS needs both drives. Keep that order when adding a member. swap_notice_ is declared
// after disk_bios_, which is fine because the callback runs only on a disk call.
HostMachine::HostMachine(const HostOptions& options, std::unique_ptr<SignalGuard> signals,
                         std::unique_ptr<HostClock> clock, std::unique_ptr<Terminal> terminal,
                         std::unique_ptr<platform::floppy::DiskDrive> drive_a,
                         std::unique_ptr<platform::floppy::DiskDrive> drive_b)
    : signals_(std::move(signals)),
      clock_(std::move(clock)),
      terminal_(std::move(terminal)),
      video_(terminal_->video_rows(), terminal_->video_columns()),
      keyboard_(fileno(options.terminal.input), signals_->wake_fd(), *clock_),
      speaker_(*clock_, options.quiet ? std::function<void()>() : [this] { terminal_->bell(); }),
      drive_a_(std::move(drive_a)),
      drive_b_(std::move(drive_b)),
      floppy_bios_(*drive_a_, *drive_b_, vectors_),
      disk_bios_(floppy_bios_, keyboard_, [this] { swap_notice_.take_down(); }),
      video_sink_(*terminal_, keyboard_),
      dos_(disk_bios_, vectors_, *clock_, console_) {
    cmos_.write(CMOS_DRIVE_TYPES, platform::floppy::cmos_drive_types(*drive_a_, *drive_b_));
    vectors_.diskette_parameters = platform::floppy::BIOS_PARAMETER_TABLE.data();
    terminal_->attach(video_);
    video_.set_sink(&video_sink_);
    clock_->set_hooks([this] { terminal_->flush(); }, [this] { on_wake(); });
    KeyboardHooks hooks;
    // The order matters: a swap found by poll_drives withdraws the pending swap notice before it
    // could be shown, and the flush comes last so that all changes are visible during the wait.
    hooks.before_wait = [this] {
        poll_drives();
        show_swap_notice();
        update_status();
        terminal_->flush();
    };
    hooks.host_key = [this](uint16_t key) { on_host_key(key); };
    hooks.key_ready = [this] { swap_notice_.take_down(); };
    hooks.woken = [this] { on_wake(); };
    hooks.while_busy = [this] { terminal_->flush_if_due(); };
    hooks.idle = [this] { save_at_wait(); };
    hooks.keys_seen = [this] { return terminal_->shows_screen(); };
    keyboard_.set_hooks(std::move(hooks));
}

// Messages are collected in lost_ and printed only after the terminal is restored, since text
// written during full screen would not stay readable. Lines that settle_diskettes added for
// discarded changes come out here too.
HostMachine::~HostMachine() {
    save_diskettes();
    for (auto [drive, letter] : {std::pair{drive_a_.get(), "A: "}, std::pair{drive_b_.get(), "B: "}}) {
        if (drive->modified() && !drive->path().empty())
            lost_.push_back(letter + drive->path() + ": the changes were not saved");
    }
    restore_terminal();
    // The console's last line ends before anything else is said.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    for (const std::string& line : lost_) std::fprintf(stderr, "%s\n", line.c_str());
}

platform::Machine HostMachine::machine(std::vector<std::string> arguments) {
    return platform::Machine{video_, keyboard_, *clock_, speaker_, disk_bios_, dos_, memory_,
                             xms_,   cmos_,     vectors_, console_, std::move(arguments)};
}

// Clears the old problem first, so the status line tells the result of this round. There is one
// text for both drives: if A and B both fail, B's message remains.
void HostMachine::save_diskettes() {
    save_problem_.clear();
    for (auto [drive, letter] : {std::pair{drive_a_.get(), "A: "}, std::pair{drive_b_.get(), "B: "}}) {
        auto saved = drive->save();
        if (saved.ok()) continue;
        // The status line has one row: the panel tells the details.
        if (drive->storage_problem().empty()) {
            save_problem_ = letter + saved.error;
        } else {
            save_problem_ = letter + platform::floppy::base_name(drive->path()) +
                            ": not saved, the file cannot hold it - F12 S: save as .d88/.imd";
        }
    }
    update_status();
}

// Runs from the keyboard's idle hook, once in a wait that has lasted 300 ms. The flag of each
// drive keeps the panel from coming back at every wait; it is cleared when the drive is found
// without unsaved changes or without a path.
void HostMachine::save_at_wait() {
    save_diskettes();
    platform::floppy::DiskDrive* drives[2] = {drive_a_.get(), drive_b_.get()};
    for (int i = 0; i < 2; ++i) {
        platform::floppy::DiskDrive& drive = *drives[i];
        if (!drive.modified() || drive.path().empty()) {
            failure_shown_[static_cast<size_t>(i)] = false;
            continue;
        }
        if (failure_shown_[static_cast<size_t>(i)]) continue;
        failure_shown_[static_cast<size_t>(i)] = true;
        // Saved once more to get this drive's own error for the panel, as save_problem_ may hold
        // the other drive's.
        const auto saved = drive.save();
        if (saved.ok()) continue;
        swap_notice_.take_down();
        (void)run_unsaved_panel(video_, [this] { return read_dialog_key(); },
                                PanelDrives{drive_a_.get(), drive_b_.get(), i}, i, saved.error, false);
        // The panel has just told the user, so the status line need not repeat it.
        save_problem_.clear();
        update_status();
        terminal_->flush();
    }
}

// Unlike save_at_wait it ignores failure_shown_, so a failure the user put off earlier is asked
// about again. The last argument of the panel call is true here and false there.
bool HostMachine::settle_diskettes() {
    save_diskettes();
    bool kept = true;
    platform::floppy::DiskDrive* drives[2] = {drive_a_.get(), drive_b_.get()};
    for (int i = 0; i < 2; ++i) {
        platform::floppy::DiskDrive& drive = *drives[i];
        if (!drive.modified() || drive.path().empty()) continue;
        const auto saved = drive.save();
        if (saved.ok()) continue;
        if (run_unsaved_panel(video_, [this] { return read_dialog_key(); },
                              PanelDrives{drive_a_.get(), drive_b_.get(), i}, i, saved.error, true) == UnsavedChoice::DISCARDED) {
            kept = false;
            // Noted before the eject, while the drive is still asked for its path.
            lost_.push_back(std::string(1, static_cast<char>('A' + i)) + ": " + drive.path() +
                            ": the changes were discarded");
            (void)drive.eject(true);
        }
    }
    terminal_->flush();
    return kept;
}

void HostMachine::poll_drives() {
    const uint64_t now = clock_->now_ms();
    // This is reached before every wait, about each 10 ms while idle, so the interval lets roughly
    // one pass in 25 ask the drives. Notices are looked at on each pass.
    if (now - last_poll_ms_ >= POLL_INTERVAL_MS) {
        last_poll_ms_ = now;
        for (auto* drive : {drive_a_.get(), drive_b_.get()}) {
            // A drive whose diskette was just swapped no longer owes an old notice.
            if (drive->poll()) {
                notice_.clear();
                swap_notice_.take_down();
                (void)disk_bios_.take_unchanged_drive();
            }
        }
    }
    show_notices();
}

void HostMachine::show_notices() {
    for (auto [drive, letter] : {std::pair{drive_a_.get(), "A: "}, std::pair{drive_b_.get(), "B: "}}) {
        const std::string notice = drive->take_notice();
        if (notice.empty()) continue;
        notice_ = letter + notice;
        // Put on the status line before the box opens, so it stays there once the box is closed,
        // until a swap is seen or the drive panel is used.
        update_status();
        swap_notice_.take_down();
        run_notice_box(video_, [this] { return read_dialog_key(); }, notice_);
        terminal_->flush();
    }
}

// A failed save comes before a notice, and a notice before the plain drive line. As this runs
// before every wait, the terminal is told only when the text differs from the last one.
void HostMachine::update_status() {
    std::string status = !save_problem_.empty() ? save_problem_
                         : !notice_.empty()     ? notice_ + " | F12/Ctrl-]: drives"
                                                : drive_status_line(*drive_a_, *drive_b_);
    if (status == status_) return;
    status_ = status;
    terminal_->set_status_text(status);
}

void HostMachine::on_host_key(uint16_t key) {
    if (key == KEY_WORD_F1) {
        open_help();
    } else {
        open_drive_panel();
    }
}

// The flag is cleared by a destructor, so it also falls when on_wake throws out of the key wait.
uint16_t HostMachine::read_dialog_key() {
    struct Reading {
        bool& flag;
        explicit Reading(bool& f) : flag(f) { flag = true; }
        ~Reading() { flag = false; }
    } reading(in_dialog_);
    return keyboard_.read_host_key();
}

// The dialog test must come before take_unchanged_drive, which forgets the drive as it returns it;
// the other way round the notice would be lost instead of put off.
void HostMachine::show_swap_notice() {
    // A host dialog waits, not the system: the line comes once it is gone.
    if (in_dialog_) return;
    const int drive = disk_bios_.take_unchanged_drive();
    if (drive < 0) return;
    swap_notice_.show(swap_notice_text(static_cast<char>('A' + drive), drive == 0 ? *drive_a_ : *drive_b_));
}

void HostMachine::open_drive_panel() {
    // A swap in the panel is what the notice asked for: it does not come back.
    swap_notice_.take_down();
    (void)disk_bios_.take_unchanged_drive();
    // It opens on the drive the dialog on screen has chosen; else on the
    // drive in use, or on the one chosen last. Ctrl-] closes it as F12 does.
    const int selected = drive_chosen_on_screen(video_).value_or(disk_bios_.last_drive());
    // Maps Ctrl-] to F12, so the panel has one closing key to know.
    auto read_key = [this] {
        const uint16_t key = read_dialog_key();
        return key == KEY_WORD_CTRL_RIGHT_BRACKET ? KEY_WORD_F12 : key;
    };
    // The drive the panel returns becomes the last one used, so the next opening starts there
    // unless a disk call or a dialog on screen names another.
    disk_bios_.set_last_drive(
        run_drive_panel(video_, read_key, PanelDrives{drive_a_.get(), drive_b_.get(), selected}));
    save_problem_.clear();
    notice_.clear();
    update_status();
    terminal_->flush();
}

void HostMachine::open_help() {
    swap_notice_.take_down();
    run_help_overlay(video_, [this] { return read_dialog_key(); });
    terminal_->flush();
}

// The signal side lets go of the terminal before it is restored. A second call prints no console
// text twice, because write_out forgets what it wrote.
void HostMachine::restore_terminal() {
    signals_->forget_terminal();
    terminal_->restore();
    console_.write_out(stdout);
}

// Called from the keyboard's wait and from the clock's sleep. The descriptor is emptied first, or
// the next poll would return at once. After a stop and continue with no ending signal pending, the
// terminal is resumed and the wait goes on.
void HostMachine::on_wake() {
    signals_->drain_wake();
    if (signals_->take_resumed()) terminal_->resume();
    // Thrown once; the unwinding system calls the keyboard no more.
    if (signals_->pending_signal() == 0 || ending_) return;
    // Set before the throw: cleanup can wait for keys or sleep and come here again, and an
    // exception escaping a destructor during unwinding would terminate the program.
    ending_ = true;
    throw platform::EndRequested{signals_->pending_signal()};
}

}  // namespace platform::host
