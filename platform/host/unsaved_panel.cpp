// The drive panel opened on a save that failed: retry, save as, later or,
// at the end of the program, discard.
#include "platform/host/drive_panel.h"
#include "platform/host/drive_panel_view.h"
#include "platform/host/panel_text.h"

namespace platform::host {

namespace panel {

// Shows the failure and asks until the changes are saved, put off or discarded. The loop ends only
// by returning a choice; a failed attempt replaces the message through fail(), and the next draw()
// shows it.
UnsavedChoice DrivePanel::run_unsaved(int drive, const std::string& cause, bool at_exit) {
    selected_ = drive;
    DiskDrive* d = selected();
    fail(drive_name() + " not saved: " + cause);
    const Prompt prompt{
        utf8_to_cells("R retry  " + (d == nullptr ? std::string("S save under another name") : save_as_offer(*d))),
        at_exit ? "D discard the changes (the file keeps what was saved last)"
                : "Esc later (the next save tries again)",
        std::nullopt,
    };
    for (;;) {
        draw(prompt);
        const uint16_t key = read_key_();
        const char letter = letter_of(key);
        // Tested after the key is read, so the message stays up until then. Without a drive to
        // save, any key ends the panel, also at exit.
        if (d == nullptr) return UnsavedChoice::LATER;
        // At exit these keys do nothing: the user has to save or discard.
        if (!at_exit && (is_escape(key) || is_f12(key))) return UnsavedChoice::LATER;
        if (at_exit && letter == 'D') return UnsavedChoice::DISCARDED;
        if (letter == 'R') {
            if (Outcome saved = d->save(); saved.ok()) return UnsavedChoice::SAVED;
            else fail(saved.error);
        }
        if (letter == 'S') {
            std::optional<std::string> name = ask_name(SAVE_AS_TITLE, suggested_save_name(*d));
            // No name was given, so the same choices are offered again.
            if (!name) continue;
            if (Outcome saved = d->save_as(*name); saved.ok()) return UnsavedChoice::SAVED;
            else fail(saved.error);
        }
    }
}

}  // namespace panel

UnsavedChoice run_unsaved_panel(Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives,
                                int drive, const std::string& cause, bool at_exit) {
    // Declared before the panel and therefore destroyed after it.
    SavedScreen saved(video);
    panel::DrivePanel panel(video, read_key, drives);
    return panel.run_unsaved(drive, cause, at_exit);
}

}  // namespace platform::host
