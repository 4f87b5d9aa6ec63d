// The drive panel's key loop: which action each key runs on the selected
// drive.
#include "platform/host/drive_panel.h"

#include "platform/host/drive_panel_view.h"
#include "platform/host/help_overlay.h"
#include "platform/host/panel_text.h"

namespace platform::host {

namespace panel {

namespace {

const Prompt HELP_PROMPT{
    "A/B drive  O open image file  N next in queue  Ins new blank  E eject",
    "W write protection  S save as another file  H help  Esc/F12 close",
    std::nullopt,
};

}  // namespace

// Esc closes the panel only here; the prompts opened by handle() read their own keys, so Esc there
// ends just the prompt.
int DrivePanel::run() {
    for (;;) {
        draw(HELP_PROMPT);
        uint16_t key = read_key_();
        if (is_escape(key) || is_f12(key)) return selected_;
        handle(key);
    }
}

// Switching drives clears the message, which belonged to the drive selected before.
void DrivePanel::handle(uint16_t key) {
    char letter = letter_of(key);
    if (letter == 'A' || letter == 'B') {
        selected_ = letter == 'A' ? 0 : 1;
        message_.clear();
        return;
    }
    if (letter == 'H') {
        run_help_overlay(video_, read_key_, system_rows_);
        return;
    }
    // Keys without an action leave before the drive test, so that a stray key does not bring up
    // "has no drive". Past that test the pointer may be dereferenced.
    if (letter != 'N' && letter != 'E' && letter != 'W' && letter != 'S' && letter != 'O' && !is_insert(key)) {
        return;
    }
    DiskDrive* drive = selected();
    if (drive == nullptr || !drive->present()) {
        fail(drive_name() + " has no drive");
        return;
    }
    if (letter == 'N') insert_next(*drive);
    if (letter == 'E') eject(*drive);
    if (letter == 'W') toggle_write_protect(*drive);
    if (letter == 'S') save_as(*drive);
    if (letter == 'O') open_image(*drive);
    if (is_insert(key)) insert_blank(*drive);
}

// Callers build the success text before the outcome is known; on failure it is dropped for the
// error.
void DrivePanel::report(const Outcome& outcome, const std::string& done) {
    if (outcome.ok()) {
        inform(done);
    } else {
        fail(outcome.error);
    }
}

}  // namespace panel

int run_drive_panel(Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives) {
    // Declared before the panel, so it is destroyed after it, once nothing draws any more.
    SavedScreen saved(video);
    panel::DrivePanel panel(video, read_key, drives);
    return panel.run();
}

}  // namespace platform::host
