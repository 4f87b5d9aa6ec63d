#pragma once
// One diskette drive behind the disk BIOS. Today every drive is the
// emulated one over image files (Drive); a device of another kind can take
// its place. The BIOS hands a drive the calls for it; the host's status
// line and drive panel work through the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cmos.h"
#include "platform/disk_bios.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

class DiskDrive {
public:
    virtual ~DiskDrive() = default;

    // One INT 13h call for this drive; table is the diskette parameter
    // table in force (never null).
    [[nodiscard]] virtual DiskReply call(const DiskRequest& request, const uint8_t* table) = 0;

    // CMOS_TYPE_1440K, CMOS_TYPE_1200K or CMOS_TYPE_NONE.
    virtual uint8_t cmos_code() const = 0;
    // A 1.44 MB drive that also reads the 1.2 MB family.
    virtual bool three_mode() const = 0;
    bool present() const { return cmos_code() != CMOS_TYPE_NONE; }

    // The images the user can cycle through, and the place in it of the
    // inserted diskette's file (-1 when none).
    virtual const std::vector<std::string>& queue() const = 0;
    virtual int queue_position() const = 0;

    // Ejects the inserted diskette (saving it) and inserts the next image of
    // the queue, wrapping round. When the save fails nothing changes.
    [[nodiscard]] virtual Outcome insert_next() = 0;
    // A new blank diskette under a file name that does not exist yet; the
    // file is made on its first save.
    [[nodiscard]] virtual Outcome insert_blank(const std::string& path, Density density = Density::HD) = 0;
    // Whether the drive takes the image in this existing file; the outcome
    // says why not (no such file, not a file, not an image, a diskette the
    // drive cannot read). Nothing changes.
    [[nodiscard]] virtual Outcome check_file(const std::string& path) const {
        return Outcome::failure(path + ": this drive takes no image files");
    }
    // Ejects the inserted diskette (saving it) and inserts the image in this
    // existing file, which joins the queue. What check_file refuses, and a
    // save that fails, leave everything as it was.
    [[nodiscard]] virtual Outcome open_file(const std::string& path) {
        return Outcome::failure(path + ": this drive takes no image files");
    }
    // Saves and takes the diskette out. Refused while the diskette holds
    // changes that cannot be saved, unless the caller discards them.
    [[nodiscard]] virtual Outcome eject(bool discard_changes = false) = 0;
    virtual void toggle_write_protect() = 0;
    // Why the diskette's file may not be written in place (read-only, not
    // the user's to write), so that protection stays on; empty when it may.
    virtual std::string write_refusal() const { return {}; }
    // Saves the inserted diskette when it holds unsaved changes.
    [[nodiscard]] virtual Outcome save() = 0;
    // Saves it under another name; the diskette then belongs to that file.
    [[nodiscard]] virtual Outcome save_as(const std::string& path) = 0;

    // The inserted diskette; the flags are false when there is none.
    virtual bool has_diskette() const = 0;
    virtual const std::string& path() const = 0;  // empty: not from a file
    virtual bool blank() const = 0;
    virtual bool write_protected() const = 0;
    virtual bool modified() const = 0;
    // Its D88 file holds further disks, which only a D88 file keeps.
    virtual bool has_further_disks() const = 0;
    // Why its changes cannot be saved where they belong; empty when they can.
    virtual std::string storage_problem() const = 0;
    // One line for the host status line: "disk1.img, write-protected,
    // modified", "empty", "no drive", ...
    virtual std::string describe() const = 0;

    // A real drive's diskette is the user's to swap, eject and protect: the
    // drive panel says so instead of offering it.
    virtual bool holds_device() const { return false; }
    // While the system waits for a key, a few times a second: a real drive
    // looks for a change of diskette and lets go of its device. True when
    // what describe() says may have changed.
    virtual bool poll() { return false; }
    // Something the user must be told now (a layout the drive refused);
    // empty when nothing. Taking it clears it.
    virtual std::string take_notice() { return {}; }
    // The next access reports a change of diskette (06h).
    virtual void raise_change_line() = 0;
};

// CMOS register 10h for drives A: and B:.
inline uint8_t cmos_drive_types(const DiskDrive& a, const DiskDrive& b) {
    return static_cast<uint8_t>((a.cmos_code() << 4) | (b.cmos_code() & 0x0F));
}

}  // namespace platform::floppy
