#pragma once
// The drive panel's inner workings, shared by its files: its key loop
// (drive_panel.cpp), its drawing (drive_panel_draw.cpp), its text field
// (drive_panel_field.cpp), what its keys do to a drive (drive_actions.cpp)
// and the box for a save that failed (unsaved_panel.cpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/floppy/disk_drive.h"
#include "platform/host/drive_panel.h"
#include "platform/host/help_overlay.h"
#include "platform/video.h"

namespace platform::host::panel {

using floppy::DiskDrive;
using floppy::Outcome;

inline constexpr int MAX_PANEL_WIDTH = 76;
inline constexpr int PROBLEM_LINES = 2;
inline constexpr int MESSAGE_LINES = 3;
inline constexpr size_t MAX_NAME_BYTES = 255;
// Room for a name on a panel line.
inline constexpr size_t NAME_COLUMNS = 52;

// Where relative names typed in the panel start: the directory the program
// was started in ("?" when unknown).
[[nodiscard]] std::string current_directory();
// What "~" stands for; empty when HOME is not set.
[[nodiscard]] std::string home_directory();

// A name for saving the inserted diskette elsewhere: in another container
// when its own cannot hold it, else beside it under another name.
[[nodiscard]] std::string suggested_save_name(const DiskDrive& drive);
// What S offers when a save failed: another container only when the file's
// own cannot hold the diskette; another name for every other cause (a full
// disk, a read-only file or folder, other hard links).
[[nodiscard]] std::string save_as_offer(const DiskDrive& drive);
// The title of every field that asks for a name to save under.
inline constexpr const char* SAVE_AS_TITLE = "Save as (.d88: D88, .imd: IMD, .fdi: FDI, any other name: raw):";

// What the panel shows in its bottom lines besides the key help.
struct Prompt {
    std::string first;   // CP932
    std::string second;  // CP932
    std::optional<std::string> input;  // the text field, CP932, when asking
};

class DrivePanel {
public:
    // Made before it draws: the screen is still the system's, which its
    // help explains.
    DrivePanel(Video& video, const std::function<uint16_t()>& read_key, PanelDrives drives)
        : video_(video),
          read_key_(read_key),
          drives_(drives),
          selected_(drives.selected & 1),
          system_rows_(screen_text_rows(video)) {}

    // Returns the drive selected last.
    int run();
    UnsavedChoice run_unsaved(int drive, const std::string& cause, bool at_exit);

private:
    DiskDrive* selected() const { return selected_ == 0 ? drives_.a : drives_.b; }
    char selected_letter() const { return selected_ == 0 ? 'A' : 'B'; }
    std::string drive_name() const { return std::string(1, selected_letter()) + ":"; }

    void handle(uint16_t key);
    void insert_next(DiskDrive& drive);
    void eject(DiskDrive& drive);
    void insert_blank(DiskDrive& drive);
    void open_image(DiskDrive& drive);
    void save_as(DiskDrive& drive);
    void toggle_write_protect(DiskDrive& drive);
    // W on a diskette whose file may not be written: says why, offers S.
    void keep_protected(DiskDrive& drive);
    // Takes the diskette out, asking what to do with changes that cannot
    // be saved. False when the diskette stays in.
    bool make_room(DiskDrive& drive);
    // A text field; `paths` completes host paths on Tab and says so.
    std::optional<std::string> ask_name(const std::string& title, std::string initial, bool paths = false);
    // Tab in a path field: the field's CP932 text completed, the matches
    // listed on the message line.
    void complete_field(std::string& text);

    void report(const Outcome& outcome, const std::string& done);
    void inform(const std::string& text) { message_ = text; message_is_error_ = false; }
    void fail(const std::string& text) { message_ = text; message_is_error_ = true; }

    int inner_width() const;
    void draw(const Prompt& prompt);
    void drive_lines(const DiskDrive* drive, int index, int inner, int queue_lines,
                     std::vector<std::pair<std::string, uint8_t>>& lines) const;

    Video& video_;
    const std::function<uint16_t()>& read_key_;
    PanelDrives drives_;
    int selected_;
    std::string message_;  // UTF-8
    bool message_is_error_ = false;
    bool discarded_ = false;  // make_room threw changes away
    std::vector<std::string> system_rows_;  // the system's screen under the panel
};

}  // namespace platform::host::panel
