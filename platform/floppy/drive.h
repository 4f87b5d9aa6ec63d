#pragma once
// One physical diskette drive of the host: its type, the queue of image
// files given for it, the inserted diskette and its change line. The drive
// panel, the launcher and the host status line work through this.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmos.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

class Drive {
public:
    // cmos_code: CMOS_TYPE_1440K, CMOS_TYPE_1200K or CMOS_TYPE_NONE.
    // three_mode: a 1.44 MB drive that also reads the 1.2 MB family.
    explicit Drive(uint8_t cmos_code = CMOS_TYPE_1440K, bool three_mode = false);

    uint8_t cmos_code() const { return cmos_code_; }
    bool three_mode() const { return three_mode_; }
    bool present() const { return cmos_code_ != CMOS_TYPE_NONE; }

    // The images the user can cycle through; setting it inserts nothing.
    void set_queue(std::vector<std::string> paths);
    const std::vector<std::string>& queue() const { return queue_; }
    // Index in the queue of the inserted diskette's file, -1 when none.
    int queue_position() const { return position_; }
    // Loads every image of the queue once and names the first that is refused.
    [[nodiscard]] Outcome check_queue() const;

    // Ejects the inserted diskette (saving it) and inserts the next image of
    // the queue, wrapping round. When the save fails nothing changes.
    [[nodiscard]] Outcome insert_next();
    // Inserts this file (a missing file is a new blank diskette); it joins
    // the queue when it is not in it yet.
    [[nodiscard]] Outcome insert_file(const std::string& path);
    // A new blank diskette under a file name that does not exist yet; the
    // file is made on its first save.
    [[nodiscard]] Outcome insert_blank(const std::string& path, Density density = Density::HD);
    // A diskette from memory; with an empty path it is never saved. It is
    // saved in the container of the file at the path (its name's for a new
    // file).
    [[nodiscard]] Outcome insert_diskette(Diskette diskette, const std::string& path = {});
    // Saves and takes the diskette out. Refused while the diskette holds
    // changes that cannot be saved, unless the caller discards them.
    [[nodiscard]] Outcome eject(bool discard_changes = false);

    void toggle_write_protect();

    // Saves the inserted diskette, when it holds unsaved changes, in the
    // container its file was found in.
    [[nodiscard]] Outcome save();
    // Saves it under another name, in the container the new name's
    // extension says (under its own name, in its own container); the
    // diskette then belongs to that file. An existing other file is refused.
    [[nodiscard]] Outcome save_as(const std::string& path);

    bool has_diskette() const { return inserted_.has_value(); }
    Diskette* diskette() { return inserted_ ? &*inserted_ : nullptr; }
    const Diskette* diskette() const { return inserted_ ? &*inserted_ : nullptr; }
    const std::string& path() const { return path_; }
    Container container() const { return container_; }

    // Why the inserted diskette cannot be saved in its file's container
    // right now (e.g. a raw file with unformatted tracks); empty when it can.
    std::string storage_problem() const;

    bool change_line() const { return change_line_; }
    void clear_change_line() { change_line_ = false; }
    void raise_change_line() { change_line_ = true; }

    // One line for the host status line: "disk1.img, write-protected,
    // modified", "empty", "no drive", "... not storable as raw: why";
    // "disk1.img, D88" when the file is not in the container its name says.
    std::string describe() const;

private:
    Outcome take(Loaded<OpenedImage> opened, const std::string& path);

    uint8_t cmos_code_;
    bool three_mode_;
    std::vector<std::string> queue_;
    int position_ = -1;
    std::optional<Diskette> inserted_;
    std::string path_;
    bool file_exists_ = false;
    Container container_ = Container::RAW;
    // A real drive reports a change at the first access after power-up.
    bool change_line_ = true;
};

// CMOS register 10h for drives A: and B:.
uint8_t cmos_drive_types(const Drive& a, const Drive& b);

}  // namespace platform::floppy
