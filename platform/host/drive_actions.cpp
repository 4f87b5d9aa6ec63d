// What the drive panel's keys do to the selected drive: next image, eject,
// new blank, open, save as and write protection, each first making room
// for a diskette whose changes cannot be saved; and the names S offers.
#include <algorithm>
#include <filesystem>

#include "platform/floppy/host_file.h"
#include "platform/host/drive_panel_view.h"
#include "platform/host/panel_text.h"
#include "platform/host/path_completion.h"

namespace platform::host::panel {

namespace {

using floppy::base_name;

// The link itself is examined, not its target, so a dangling symlink counts as existing. Any error
// other than "not found", such as a directory that may not be searched, also yields a type that
// counts as existing, so insert_blank refuses when it cannot tell.
bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

// Compares the files the paths lead to, not their spelling: a relative path, a symlink and a hard
// link to one file all match. A path that cannot be examined counts as different.
bool same_file(const std::string& one, const std::string& other) {
    std::error_code ignored;
    return std::filesystem::equivalent(one, other, ignored);
}

}  // namespace

// A dot counts as the start of an extension only after the last slash: "/a.b/disk" has none and
// becomes "/a.b/disk-saved". Without a storage problem "x/disk.img" gives "x/disk-saved.img"; with
// one it gives "x/disk.d88", because the old container cannot be used again.
std::string suggested_save_name(const DiskDrive& drive) {
    std::string path = drive.path();
    if (path.empty()) return "diskette.d88";
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = path.substr(dot);
        path.resize(dot);
    }
    if (drive.storage_problem().empty()) return path + "-saved" + extension;
    // A raw file named .d88 stays raw under its own name.
    if (path + ".d88" == drive.path()) return path + ".imd";
    return path + ".d88";
}

// Tests the same storage_problem() as suggested_save_name, so the wording of the offer and the
// name filled into the field agree.
std::string save_as_offer(const DiskDrive& drive) {
    return drive.storage_problem().empty() ? "S save under another name" : "S save as .d88/.imd";
}

// The queue is tested before make_room, so that a drive with nothing queued keeps its diskette
// instead of being emptied for nothing.
void DrivePanel::insert_next(DiskDrive& drive) {
    if (drive.queue().empty()) {
        fail(drive_name() + " has no images queued");
        return;
    }
    // A real drive's diskette stays where it is when N moves on.
    if (!drive.holds_device() && !make_room(drive)) return;
    // The message is built after the move, so holds_device() and path() describe the entry now
    // inserted, not the one that left. On failure report() drops this text and shows the error.
    Outcome out = drive.insert_next();
    // A device is known by its whole path (/dev/sdb), a file by its name.
    report(out, drive_name() + " " + (drive.holds_device() ? drive.path() : base_name(drive.path())) + " inserted");
}

void DrivePanel::eject(DiskDrive& drive) {
    if (drive.holds_device()) {
        fail(drive_name() + " is a real drive: take the diskette out by hand (its eject button)");
        return;
    }
    if (!drive.has_diskette()) {
        fail(drive_name() + " is empty");
        return;
    }
    // make_room does the ejecting itself and sets discarded_ when the user gave up the changes.
    // When it returns false it has already left its own message, so nothing is added here.
    if (make_room(drive)) {
        inform(drive_name() + (discarded_ ? " ejected, the changes were discarded" : " ejected"));
    }
}

// Every check of the name comes before make_room: a refused name or a cancelled prompt leaves the
// present diskette in the drive.
void DrivePanel::insert_blank(DiskDrive& drive) {
    std::optional<std::string> name = ask_name("New blank diskette, file name:", {});
    if (!name) return;
    // An existing file is refused rather than loaded: the user asked for a
    // blank diskette, and the file's contents must not be overwritten.
    if (file_exists(*name)) {
        fail(*name + ": already exists");
        return;
    }
    // The file does not exist yet, so same_file cannot compare it; instead both paths are brought
    // to canonical form, which works even when the last part is missing. Making the name absolute
    // first gives a bare "new.d88" a real parent directory to test. If the resolution fails,
    // wanted is empty and the directory test refuses it.
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(std::filesystem::absolute(*name), ec);
    if (!std::filesystem::is_directory(wanted.parent_path(), ec)) {
        fail(*name + ": no such directory");
        return;
    }
    // Two diskettes would be saved into one file.
    const DiskDrive* other = selected_ == 0 ? drives_.b : drives_.a;
    if (other && !other->path().empty() &&
        std::filesystem::weakly_canonical(std::filesystem::absolute(other->path()), ec) == wanted) {
        fail(*name + ": the other drive's file");
        return;
    }
    // A held device is skipped because eject would reach the device, whereas the blank goes into
    // the image drive.
    if (!drive.holds_device() && !make_room(drive)) return;
    Outcome out = drive.insert_blank(*name);
    report(out, drive_name() + " blank diskette " + base_name(*name) + " inserted");
}

void DrivePanel::open_image(DiskDrive& drive) {
    const std::string home = home_directory();
    const std::string lead = "Open image file (relative to ";
    // The 2 is for the closing "):". With an inner width of 70 and the 29 characters of lead, 39
    // remain for the directory. On a narrow screen room can turn negative, so it is raised to 4
    // before the cast to size_t would make it huge.
    const int room = inner_width() - static_cast<int>(lead.size()) - 2;
    const std::string title =
        lead + shown_directory(current_directory(), home, static_cast<size_t>(std::max(room, 4))) + "):";
    std::optional<std::string> typed = ask_name(title, {}, true);
    if (!typed) return;
    const std::string path = expand_home(*typed, home);
    // Two diskettes would be saved into one file.
    const DiskDrive* other = selected_ == 0 ? drives_.b : drives_.a;
    // The other drive's queue counts as well as its inserted file, since N could insert a queued
    // entry there later. The inserted path is tested separately and may be empty.
    if (other != nullptr) {
        bool taken = !other->path().empty() && same_file(other->path(), path);
        for (const std::string& entry : other->queue()) taken = taken || same_file(entry, path);
        if (taken) {
            fail(path + ": the other drive's file (" + (selected_ == 0 ? "B:" : "A:") + ")");
            return;
        }
    }
    // Checked before make_room, so that a mistyped path does not cost the user the diskette in the
    // drive.
    if (Outcome checked = drive.check_file(path); !checked.ok()) {
        fail(checked.error);
        return;
    }
    if (!drive.holds_device() && !make_room(drive)) return;
    Outcome out = drive.open_file(path);
    report(out, drive_name() + " " + base_name(path) + " inserted");
}

void DrivePanel::save_as(DiskDrive& drive) {
    if (!drive.has_diskette()) {
        fail(drive_name() + " is empty");
        return;
    }
    std::optional<std::string> name =
        ask_name(SAVE_AS_TITLE, suggested_save_name(drive));
    if (!name) return;
    // Read before saving because the answer can change with the save: the note about further disks
    // appears only when the drive had some before and has none afterwards.
    const bool had_disks = drive.has_further_disks();
    Outcome out = drive.save_as(*name);
    report(out, drive_name() + " saved as " + base_name(*name) +
                    (had_disks && !drive.has_further_disks() ? "; its further disks stay in the old file only" : ""));
}

void DrivePanel::toggle_write_protect(DiskDrive& drive) {
    if (drive.holds_device()) {
        fail(drive_name() + " is a real drive: slide the diskette's write-protect tab by hand");
        return;
    }
    if (!drive.has_diskette()) {
        fail(drive_name() + " is empty");
        return;
    }
    // Only the step from protected to writable can be refused; protecting a writable diskette goes
    // straight to the toggle.
    if (drive.write_protected() && !drive.write_refusal().empty()) {
        keep_protected(drive);
        return;
    }
    drive.toggle_write_protect();
    inform(drive_name() + (drive.write_protected() ? " write-protected" : " writable"));
}

// Called by toggle_write_protect when the drive gives a reason against writing. The loop ends only
// with Esc, F12 or a successful save; other keys, a cancelled name and a failed save lead back to
// the same choice.
void DrivePanel::keep_protected(DiskDrive& drive) {
    fail(drive.write_refusal() + ", so " + drive_name() + " stays write-protected");
    const Prompt choice{
        "S save the diskette under another name, which is then writable",
        "Esc keep it write-protected",
        std::nullopt,
    };
    for (;;) {
        draw(choice);
        const uint16_t key = read_key_();
        if (is_escape(key) || is_f12(key)) {
            inform(drive_name() + " stays write-protected");
            return;
        }
        if (letter_of(key) != 'S') continue;
        std::optional<std::string> name = ask_name(SAVE_AS_TITLE, suggested_save_name(drive));
        if (!name) continue;
        if (Outcome saved = drive.save_as(*name); !saved.ok()) {
            fail(saved.error);
            continue;
        }
        // The new file exists by now, so the protection is toggled for it. The message asks the
        // drive again and says "writable" only if the toggle took effect.
        drive.toggle_write_protect();
        inform(drive_name() + " saved as " + base_name(*name) + (drive.write_protected() ? "" : ", writable"));
        return;
    }
}

// Returns true once the drive is empty and false when the diskette stays, in which case the caller
// must stop. The outer loop tries the eject and the inner one reads keys, so a break from the
// inner loop means another eject. discarded_ is cleared first, or eject() could report a discard
// from an earlier call.
bool DrivePanel::make_room(DiskDrive& drive) {
    discarded_ = false;
    while (drive.has_diskette()) {
        Outcome out = drive.eject();
        if (out.ok()) return true;
        fail(out.error);
        // Built anew after each failed eject, since a save under another name can change what
        // save_as_offer answers.
        const Prompt choice{
            "Not saved: R retry  " + save_as_offer(drive) + "  D discard the changes",
            "Esc keep the diskette in the drive",
            std::nullopt,
        };
        for (;;) {
            draw(choice);
            uint16_t key = read_key_();
            if (is_escape(key) || is_f12(key)) {
                inform(drive_name() + " diskette kept");
                return false;
            }
            char letter = letter_of(key);
            if (letter == 'R') break;  // the eject saves again
            // discarded_ is set only after the forced eject succeeded; if even that fails, the
            // diskette counts as kept and the caller stops.
            if (letter == 'D') {
                // Discarding throws away only what is in memory: the file
                // keeps what was last saved.
                if (Outcome gone = drive.eject(true); !gone.ok()) {
                    fail(gone.error);
                    return false;
                }
                discarded_ = true;
                return true;
            }
            // A cancelled name or a failed save returns to the key prompt with the diskette still
            // in place. Only a successful save goes on to the eject.
            if (letter == 'S') {
                std::optional<std::string> name = ask_name(SAVE_AS_TITLE, suggested_save_name(drive));
                if (!name) continue;
                if (Outcome saved = drive.save_as(*name); !saved.ok()) {
                    fail(saved.error);
                    continue;
                }
                break;  // saved: try the eject again
            }
        }
    }
    // Reached when the drive was empty from the start, or no longer holds a diskette when the
    // outer loop tests it again.
    return true;
}

}  // namespace platform::host::panel
