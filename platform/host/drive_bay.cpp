#include "platform/host/drive_bay.h"

namespace platform::host {

using floppy::Outcome;

DriveBay::DriveBay(uint8_t cmos_code, bool three_mode, DeviceTest is_device, DeviceOpener open_device)
    : images_(cmos_code, three_mode),
      is_device_(std::move(is_device)),
      open_device_(std::move(open_device)),
      active_(&images_) {}

Outcome DriveBay::set_queue(std::vector<std::string> entries) {
    std::vector<std::string> images;
    for (const std::string& entry : entries) {
        if (!is_device_(entry)) {
            images.push_back(entry);
            continue;
        }
        if (devices_.count(entry) != 0) continue;
        OpenedDrive opened = open_device_(entry);
        if (!opened.drive) return Outcome::failure(opened.error);
        devices_[entry] = std::move(opened.drive);
    }
    images_.set_queue(images);
    if (Outcome checked = images_.check_queue(); !checked.ok()) return checked;
    queue_ = std::move(entries);
    position_ = -1;
    return Outcome::success();
}

DiskReply DriveBay::call(const DiskRequest& request, const uint8_t* table) { return active_->call(request, table); }

Outcome DriveBay::insert_entry(int position) {
    const std::string& entry = queue_[static_cast<size_t>(position)];
    auto device = devices_.find(entry);
    if (device != devices_.end()) {
        active_ = device->second.get();
        active_->raise_change_line();
    } else {
        if (Outcome out = images_.insert_file(entry); !out.ok()) return out;
        active_ = &images_;
    }
    position_ = position;
    return Outcome::success();
}

Outcome DriveBay::insert_next() {
    if (queue_.empty()) return Outcome::failure("no images are queued for this drive");
    // A single device stays where it is: its diskette is changed by hand.
    if (queue_.size() == 1 && active_ != &images_) return active_->insert_next();
    if (Outcome out = images_.eject(); !out.ok()) return out;
    const int next = (position_ + 1) % static_cast<int>(queue_.size());
    return insert_entry(next);
}

Outcome DriveBay::insert_blank(const std::string& path, floppy::Density density) {
    if (Outcome out = images_.insert_blank(path, density); !out.ok()) return out;
    queue_.push_back(path);
    position_ = static_cast<int>(queue_.size()) - 1;
    active_ = &images_;
    return Outcome::success();
}

Outcome DriveBay::eject(bool discard_changes) {
    if (active_ != &images_) return active_->eject(discard_changes);
    return images_.eject(discard_changes);
}

Outcome DriveBay::save_as(const std::string& path) {
    if (active_ != &images_) return active_->save_as(path);
    if (Outcome out = images_.save_as(path); !out.ok()) return out;
    if (position_ >= 0) {
        queue_[static_cast<size_t>(position_)] = path;
    } else {
        queue_.push_back(path);
        position_ = static_cast<int>(queue_.size()) - 1;
    }
    return Outcome::success();
}

}  // namespace platform::host
