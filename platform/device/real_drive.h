#pragma once
// What every real diskette drive answers the same way, whatever backend
// reaches it: the diskette is the user's to change, eject and protect by
// hand, so the panel's image-file actions are refused with a word on what
// to do instead; nothing is held that needs saving; one notice at a time
// waits for the user; and a transfer call gets as far as the track's end
// or the buffer's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/floppy/disk_drive.h"

namespace platform::device {

class RealDrive : public floppy::DiskDrive {
public:
    const std::vector<std::string>& queue() const override { return queue_; }
    int queue_position() const override { return 0; }
    [[nodiscard]] floppy::Outcome insert_next() override;
    [[nodiscard]] floppy::Outcome insert_blank(const std::string& path, floppy::Density density) override;
    [[nodiscard]] floppy::Outcome eject(bool discard_changes) override;
    void toggle_write_protect() override {}
    [[nodiscard]] floppy::Outcome save() override { return floppy::Outcome::success(); }
    [[nodiscard]] floppy::Outcome save_as(const std::string& path) override;

    bool modified() const override { return false; }
    bool has_further_disks() const override { return false; }
    std::string storage_problem() const override { return {}; }

    bool holds_device() const override { return true; }
    std::string take_notice() override;
    void raise_change_line() override { change_pending_ = true; }

    // How messages name the drive: "USB TEAC FD-05PUB /dev/sdb",
    // "/dev/fd0 (1.44 MB drive)".
    virtual std::string name() const = 0;

protected:
    // The device is the drive's only "image".
    explicit RealDrive(const std::string& device_path) : queue_{device_path} {}

    // What an open that failed with EBUSY tells the user.
    [[nodiscard]] static std::string busy_refusal(const std::string& device_path, const std::string& why_busy);

    std::string notice_;
    bool change_pending_ = true;  // a real drive reports a change at power-up

private:
    std::vector<std::string> queue_;
};

// An errno that means the device is no longer there.
[[nodiscard]] bool device_gone(int error);

// The sectors of one transfer call that move, and the status that ends it
// after them: the track's end (04h) when the call asks for more than up to
// its last sector, the buffer's (08h) when that comes first.
struct CallRun {
    int sectors = 0;
    uint8_t stop = DISK_OK;
};
[[nodiscard]] CallRun call_run(const DiskRequest& request, int last_sector, size_t sector_size);

}  // namespace platform::device
