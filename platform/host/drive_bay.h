#pragma once
// One drive letter as the user sets it up: a queue of image files and
// devices. The images go into the emulated drive, each device is a drive
// of its own; the entry inserted answers the disk BIOS, the status line
// and the drive panel. N moves on to the next entry and raises the change
// line, so one-drive copy and compare work across devices as across
// images.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/floppy/disk_drive.h"
#include "platform/floppy/drive.h"

namespace platform::host {

// Opens a device path as a drive, or says why it cannot be used.
struct OpenedDrive {
    std::unique_ptr<floppy::DiskDrive> drive;
    std::string error;
};
using DeviceOpener = std::function<OpenedDrive(const std::string& path)>;
using DeviceTest = std::function<bool(const std::string& path)>;

class DriveBay : public floppy::DiskDrive {
public:
    // is_device tells a queue entry that is a device; open_device opens it.
    DriveBay(uint8_t cmos_code, bool three_mode, DeviceTest is_device, DeviceOpener open_device);

    // Opens every device of the queue (the refusals come here, before
    // anything is touched) and loads every image once; names the first
    // entry that cannot be used.
    [[nodiscard]] floppy::Outcome set_queue(std::vector<std::string> entries);

    [[nodiscard]] DiskReply call(const DiskRequest& request, const uint8_t* table) override;
    uint8_t cmos_code() const override { return images_.cmos_code(); }
    bool three_mode() const override { return active_->three_mode(); }

    const std::vector<std::string>& queue() const override { return queue_; }
    int queue_position() const override { return active_->has_diskette() ? position_ : -1; }
    [[nodiscard]] floppy::Outcome insert_next() override;
    [[nodiscard]] floppy::Outcome insert_blank(const std::string& path, floppy::Density density) override;
    [[nodiscard]] floppy::Outcome eject(bool discard_changes) override;
    // An image file the user names in the panel. A device is refused: its
    // drive type is set up at start, so it is given on the command line.
    [[nodiscard]] floppy::Outcome check_file(const std::string& path) const override;
    [[nodiscard]] floppy::Outcome open_file(const std::string& path) override;
    void toggle_write_protect() override { active_->toggle_write_protect(); }
    std::string write_refusal() const override { return active_->write_refusal(); }
    [[nodiscard]] floppy::Outcome save() override { return images_.save(); }
    [[nodiscard]] floppy::Outcome save_as(const std::string& path) override;

    bool has_diskette() const override { return active_->has_diskette(); }
    const std::string& path() const override { return active_->path(); }
    bool blank() const override { return active_->blank(); }
    bool write_protected() const override { return active_->write_protected(); }
    bool modified() const override { return images_.modified(); }
    bool has_further_disks() const override { return active_->has_further_disks(); }
    std::string storage_problem() const override { return images_.storage_problem(); }
    std::string describe() const override { return active_->describe(); }
    bool holds_device() const override { return active_->holds_device(); }
    bool poll() override { return active_->poll(); }
    std::string take_notice() override { return active_->take_notice(); }
    void raise_change_line() override { active_->raise_change_line(); }

    // The emulated drive that holds the queue's images.
    floppy::Drive& images() { return images_; }

private:
    [[nodiscard]] floppy::Outcome insert_entry(int position);

    floppy::Drive images_;
    DeviceTest is_device_;
    DeviceOpener open_device_;
    std::map<std::string, std::unique_ptr<floppy::DiskDrive>> devices_;
    floppy::DiskDrive* active_;
    std::vector<std::string> queue_;
    int position_ = -1;
};

}  // namespace platform::host
