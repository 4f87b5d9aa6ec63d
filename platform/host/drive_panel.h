#pragma once
// The host's drive panel (F12): the user swaps, ejects and makes diskettes
// while the system waits in a key check. It draws over the system's screen
// and puts every cell back when it closes, so the system never sees it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/floppy/disk_drive.h"
#include "platform/host/panel_text.h"
#include "platform/video.h"

namespace platform::host {

struct PanelDrives {
    floppy::DiskDrive* a = nullptr;  // nullptr: shown as no drive
    floppy::DiskDrive* b = nullptr;
    int selected = 0;  // the drive the panel opens on: 0 = A:, 1 = B:
};

// Runs the panel until Esc or F12. read_key returns BIOS key words
// (scan << 8 | char); text typed through an input method arrives as CP932
// bytes with scan code 0. The screen, cursor position and cursor shape are
// as before when it returns. Returns the drive selected last.
int run_drive_panel(platform::Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives);

// What became of a diskette whose changes could not be saved.
enum class UnsavedChoice { SAVED, LATER, DISCARDED };

// A save that failed, on any terminal: the panel opens on that drive (0 or
// 1) with the cause and offers R retry and S save as (.d88/.imd when the
// file's container cannot hold the diskette, another name when the file
// itself could not be written); Esc leaves it for later, or, at the end of
// the program, D discards the changes (the file keeps what was saved last).
[[nodiscard]] UnsavedChoice run_unsaved_panel(platform::Video& video, const std::function<uint16_t()>& read_key,
                                              PanelDrives drives, int drive, const std::string& cause,
                                              bool at_exit);

}  // namespace platform::host
