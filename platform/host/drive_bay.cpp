/*
 * Makes one drive out of an image drive and a set of opened devices by forwarding calls to
 * whichever of them active_ points at. set_queue has to come first for devices, because
 * insert_entry recognises a device only by its entry in devices_ and hands any other name to the
 * image drive. position_ is an index into queue_, or -1 before anything was inserted from it. The
 * inserting methods move active_ and position_ only after the insertion succeeded, so a failed one
 * leaves both as they were.
 */
#include "platform/host/drive_bay.h"

#include <filesystem>
#include <system_error>

namespace platform::host {

using floppy::Outcome;

// active_ owns nothing: it points at the member images_ or at a drive held by devices_. Starting
// at images_ gives the forwarding methods a target before a queue is set.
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
        // A device listed twice is opened once, and both entries lead to the same drive.
        if (devices_.count(entry) != 0) continue;
        OpenedDrive opened = open_device_(entry);
        if (!opened.drive) return Outcome::failure(opened.error);
        devices_[entry] = std::move(opened.drive);
    }
    images_.set_queue(images);
    // queue_ is replaced only after the images pass, though images_ already holds the new list by
    // then. Setting position_ to -1 makes the next insert_next start at entry 0.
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
        // The device may have been in use earlier, so the change line tells the system that a
        // different diskette now answers.
        active_->raise_change_line();
    } else {
        if (Outcome out = images_.insert_file(entry); !out.ok()) return out;
        active_ = &images_;
    }
    position_ = position;
    return Outcome::success();
}

Outcome DriveBay::insert_next() {
    // Also keeps the modulo below from dividing by zero.
    if (queue_.empty()) return Outcome::failure("no images are queued for this drive");
    // A single device stays where it is: its diskette is changed by hand.
    if (queue_.size() == 1 && active_ != &images_) return active_->insert_next();
    // The image drive is emptied even if the next entry is a device, so its changes are saved
    // before active_ leaves it; if that fails, nothing moves on.
    if (Outcome out = images_.eject(); !out.ok()) return out;
    // Wraps around: with three entries, position 2 gives 3 % 3 = 0, and -1 also gives 0.
    const int next = (position_ + 1) % static_cast<int>(queue_.size());
    return insert_entry(next);
}

Outcome DriveBay::insert_blank(const std::string& path, floppy::Density density) {
    if (Outcome out = images_.insert_blank(path, density); !out.ok()) return out;
    // The blank joins the end of the queue: with two entries it becomes index 2, and the next N
    // goes to (2 + 1) % 3 = 0.
    queue_.push_back(path);
    position_ = static_cast<int>(queue_.size()) - 1;
    active_ = &images_;
    return Outcome::success();
}

// position_ is kept, so N afterwards moves on from the ejected entry, while queue_position()
// answers -1 as long as the drive is empty.
Outcome DriveBay::eject(bool discard_changes) {
    if (active_ != &images_) return active_->eject(discard_changes);
    return images_.eject(discard_changes);
}

Outcome DriveBay::check_file(const std::string& path) const {
    if (is_device_(path)) {
        return Outcome::failure(path + ": a real drive is given on the command line (--drive-a or --drive-b " +
                                path + ")");
    }
    std::error_code ec;
    // status follows symlinks, so a link to a regular file is accepted.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Only a regular file is opened: a FIFO would block the panel.
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        break;
    case std::filesystem::file_type::not_found:
        return Outcome::failure(path + ": no such file");
    case std::filesystem::file_type::directory:
        return Outcome::failure(path + ": a directory, not an image file");
    case std::filesystem::file_type::fifo:
        return Outcome::failure(path + ": a named pipe, not an image file");
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return Outcome::failure(path + ": a device, not an image file");
    default:
        return Outcome::failure(path + (ec ? ": " + ec.message() : std::string(": not a regular file")));
    }
    // A copy of the image drive judges, so that its own rules (and the
    // option its refusal names) apply, without touching its diskette.
    floppy::Drive probe = images_;
    probe.set_queue({path});
    return probe.check_queue();
}

Outcome DriveBay::open_file(const std::string& path) {
    if (Outcome checked = check_file(path); !checked.ok()) return checked;
    // A file already queued, under this name or another, keeps its place.
    int position = -1;
    // With "disks/a.d88" queued, typing "./disks/a.d88" finds position 0 and adds no second entry.
    // Device entries are skipped, as they never go into the image drive.
    for (size_t i = 0; i < queue_.size() && position < 0; ++i) {
        std::error_code ec;
        if (devices_.count(queue_[i]) == 0 && std::filesystem::equivalent(queue_[i], path, ec)) {
            position = static_cast<int>(i);
        }
    }
    const std::string entry = position >= 0 ? queue_[static_cast<size_t>(position)] : path;
    // Ejects (saves) what the image drive holds; a device stays as it is.
    if (Outcome out = images_.insert_file(entry); !out.ok()) return out;
    if (position < 0) {
        queue_.push_back(path);
        position = static_cast<int>(queue_.size()) - 1;
    }
    position_ = position;
    active_ = &images_;
    return Outcome::success();
}

Outcome DriveBay::save_as(const std::string& path) {
    if (active_ != &images_) return active_->save_as(path);
    if (Outcome out = images_.save_as(path); !out.ok()) return out;
    // The entry is renamed to the new file, so that coming round to it with N loads what was saved
    // and not the old file. A diskette that came from no entry gets one of its own.
    if (position_ >= 0) {
        queue_[static_cast<size_t>(position_)] = path;
    } else {
        queue_.push_back(path);
        position_ = static_cast<int>(queue_.size()) - 1;
    }
    return Outcome::success();
}

}  // namespace platform::host
