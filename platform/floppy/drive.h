#pragma once
// The emulated diskette drive over image files: its type, the queue of
// image files given for it, the inserted diskette, its change line and the
// faults a test injects. The drive panel, the launcher and the host status
// line work through its DiskDrive side.
//
// How it answers the disk BIOS:
// - A medium is read and written at its own density; a track recorded at
//   the other density, or a high-density layout on a double-density
//   medium, gives 02h. Formatting such a layout on a double-density medium
//   reports success but leaves a track that does not read back.
// - The 1.2 MB drive reads every medium (the 720 KB layout included) but
//   takes no 1.44 MB diskette: one with a track of more than 8192 bytes at
//   500 kbps is refused at insert, and such a track formatted on its
//   diskette does not read back. The 1.44 MB drive reads everything but
//   the 1.2 MB family (15 x 512 and 1024-byte sectors, recorded at 360
//   rpm), unless it is a 3-mode drive.
// - Only MFM sectors are seen; a track of FM sectors only gives 02h.
// - Format of a cylinder the drive cannot reach: 40h. A buffer too small
//   for the transfer: 08h, with AL the sectors moved before it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmos.h"
#include "platform/floppy/disk_drive.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// Faults a test injects into one drive.
struct DriveFaults {
    struct Place {
        uint8_t cylinder;
        uint8_t head;
        uint8_t sector;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> bad_sectors;  // read and verify give a data CRC error
    bool not_ready = false;          // every diskette access gives 80h
    bool write_protect = false;      // writes and formats give 03h
    bool time_out = false;           // every call, reset included, gives 80h
};

class Drive : public DiskDrive {
public:
    // cmos_code: CMOS_TYPE_1440K, CMOS_TYPE_1200K or CMOS_TYPE_NONE.
    // three_mode: a 1.44 MB drive that also reads the 1.2 MB family.
    explicit Drive(uint8_t cmos_code = CMOS_TYPE_1440K, bool three_mode = false);

    [[nodiscard]] DiskReply call(const DiskRequest& request, const uint8_t* table) override;
    DriveFaults& faults() { return faults_; }

    uint8_t cmos_code() const override { return cmos_code_; }
    bool three_mode() const override { return three_mode_; }
    // 'A' or 'B': the drive's letter, for the launcher option a refusal
    // names (--type-b ...).
    void set_letter(char letter) { letter_ = letter; }

    // The images the user can cycle through; setting it inserts nothing.
    void set_queue(std::vector<std::string> paths);
    const std::vector<std::string>& queue() const override { return queue_; }
    // Index in the queue of the inserted diskette's file, -1 when none.
    int queue_position() const override { return position_; }
    // Loads every image of the queue once and names the first that is refused.
    [[nodiscard]] Outcome check_queue() const;

    [[nodiscard]] Outcome insert_next() override;
    // Inserts this file (a missing file is a new blank diskette); it joins
    // the queue when it is not in it yet.
    [[nodiscard]] Outcome insert_file(const std::string& path);
    [[nodiscard]] Outcome insert_blank(const std::string& path, Density density = Density::HD) override;
    // A diskette from memory; with an empty path it is never saved. It is
    // saved in the container of the file at the path (its name's for a new
    // file).
    [[nodiscard]] Outcome insert_diskette(Diskette diskette, const std::string& path = {});
    [[nodiscard]] Outcome eject(bool discard_changes = false) override;

    // A diskette whose file the user could not write in place stays
    // protected (write_refusal() says why).
    void toggle_write_protect() override;
    std::string write_refusal() const override { return write_refusal_; }

    // In the container its file was found in.
    [[nodiscard]] Outcome save() override;
    // Saves it under another name, in the container the new name's
    // extension says (under its own name, in its own container); the
    // diskette then belongs to that file. An existing other file is refused.
    [[nodiscard]] Outcome save_as(const std::string& path) override;

    bool has_diskette() const override { return inserted_.has_value(); }
    Diskette* diskette() { return inserted_ ? &*inserted_ : nullptr; }
    const Diskette* diskette() const { return inserted_ ? &*inserted_ : nullptr; }
    const std::string& path() const override { return path_; }
    Container container() const { return container_; }
    bool blank() const override { return inserted_ && inserted_->blank(); }
    bool has_further_disks() const override { return inserted_ && !inserted_->extras.d88_other_disks.empty(); }
    bool write_protected() const override { return inserted_ && inserted_->write_protected(); }
    bool modified() const override { return inserted_ && inserted_->modified(); }

    // Why the inserted diskette cannot be saved in its file's container
    // right now (e.g. a raw file with unformatted tracks); empty when it can.
    std::string storage_problem() const override;

    bool change_line() const { return change_line_; }
    void clear_change_line() { change_line_ = false; }
    void raise_change_line() override { change_line_ = true; }

    // "... not storable as raw: why" when the changes cannot be saved;
    // "disk1.img, D88" when the file is not in the container its name says;
    // "..., old cylinders 77-79 dropped" when its raw file leaves out what
    // is left of the layout it was formatted over.
    std::string describe() const override;

private:
    Outcome take(Loaded<OpenedImage> opened, const std::string& path);
    // Refused when the diskette is of a kind this drive cannot take.
    Outcome fit(const Diskette& diskette, const std::string& path) const;
    DiskReply transfer(const DiskRequest& request, const uint8_t* table);
    DiskReply format(const DiskRequest& request, const uint8_t* table);
    bool readable(const Diskette& diskette, const Track& track) const;

    uint8_t cmos_code_;
    bool three_mode_;
    char letter_ = 0;  // 0: not known
    std::vector<std::string> queue_;
    int position_ = -1;
    std::optional<Diskette> inserted_;
    std::string path_;
    bool file_exists_ = false;
    std::string write_refusal_;  // why the file may not be written in place
    Container container_ = Container::RAW;
    // A real drive reports a change at the first access after power-up.
    bool change_line_ = true;
    DriveFaults faults_{};
};

}  // namespace platform::floppy
