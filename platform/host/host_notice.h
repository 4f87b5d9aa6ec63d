#pragma once
// What the host must tell the user at once, drawn over the system's screen
// at any terminal size and taken away again: a box until a key is pressed
// (a layout a drive refused, a device that is gone), or a line while the
// system waits (a change of diskette it asks for and the drive did not see).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/floppy/disk_drive.h"
#include "platform/video.h"

namespace platform::host {

// text is UTF-8.
void run_notice_box(platform::Video& video, const std::function<uint16_t()>& read_key, const std::string& text);

// One line over the bottom row of the screen.
class LineNotice {
public:
    explicit LineNotice(platform::Video& video) : video_(video) {}
    LineNotice(const LineNotice&) = delete;
    LineNotice& operator=(const LineNotice&) = delete;

    // text is UTF-8; a notice already shown is taken down first.
    void show(const std::string& text);
    // Puts back what was under it; a cell the system wrote since keeps
    // what the system wrote.
    void take_down();
    [[nodiscard]] bool shown() const { return !under_.empty(); }

private:
    platform::Video& video_;
    int row_ = 0;
    std::vector<uint8_t> under_;  // the row's cells before: character, attribute
    std::vector<uint8_t> drawn_;  // the row's cells as the notice drew them
};

// The line for a drive (letter 'A' or 'B') whose change of diskette the
// system asked for and did not get: how to swap it.
[[nodiscard]] std::string swap_notice_text(char letter, const platform::floppy::DiskDrive& drive);

}  // namespace platform::host
