#include "platform/floppy/drive.h"

#include <algorithm>

#include "platform/floppy/host_file.h"

namespace platform::floppy {

namespace {

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Drive::Drive(uint8_t cmos_code, bool three_mode)
    : cmos_code_(cmos_code), three_mode_(three_mode && cmos_code == CMOS_TYPE_1440K) {}

void Drive::set_queue(std::vector<std::string> paths) {
    queue_ = std::move(paths);
    position_ = -1;
    if (inserted_) {
        auto found = std::find(queue_.begin(), queue_.end(), path_);
        if (found != queue_.end()) position_ = static_cast<int>(found - queue_.begin());
    }
}

Outcome Drive::check_queue() const {
    for (const std::string& path : queue_) {
        Loaded<OpenedImage> opened = open_image_file(path);
        if (!opened.ok()) return Outcome::failure(opened.error);
    }
    return Outcome::success();
}

Outcome Drive::take(Loaded<OpenedImage> opened, const std::string& path) {
    if (!opened.ok()) return Outcome::failure(opened.error);
    inserted_ = std::move(opened.value->diskette);
    file_exists_ = opened.value->exists;
    container_ = opened.value->container;
    path_ = path;
    change_line_ = true;
    return Outcome::success();
}

Outcome Drive::insert_next() {
    if (queue_.empty()) return Outcome::failure("no images are queued for this drive");
    if (Outcome out = eject(); !out.ok()) return out;
    position_ = (position_ + 1) % static_cast<int>(queue_.size());
    return take(open_image_file(queue_[position_]), queue_[position_]);
}

Outcome Drive::insert_file(const std::string& path) {
    if (Outcome out = eject(); !out.ok()) return out;
    auto found = std::find(queue_.begin(), queue_.end(), path);
    if (found == queue_.end()) {
        queue_.push_back(path);
        found = queue_.end() - 1;
    }
    position_ = static_cast<int>(found - queue_.begin());
    return take(open_image_file(path), path);
}

Outcome Drive::insert_blank(const std::string& path, Density density) {
    if (path.empty()) return Outcome::failure("no file name given");
    if (host_file_state(path) != HostFileState::MISSING) {
        return Outcome::failure(path + ": already exists");
    }
    if (Outcome out = eject(); !out.ok()) return out;
    queue_.push_back(path);
    position_ = static_cast<int>(queue_.size()) - 1;
    return take(Loaded<OpenedImage>::success({Diskette(density), false, container_for_path(path)}),
                path);
}

Outcome Drive::insert_diskette(Diskette diskette, const std::string& path) {
    Container container = Container::RAW;
    if (!path.empty()) {
        Loaded<Container> found = container_of_file(path);
        if (!found.ok()) return Outcome::failure(found.error);
        container = *found.value;
    }
    if (Outcome out = eject(); !out.ok()) return out;
    inserted_ = std::move(diskette);
    container_ = container;
    path_ = path;
    file_exists_ = !path.empty() && host_file_state(path) == HostFileState::REGULAR;
    position_ = -1;
    change_line_ = true;
    return Outcome::success();
}

Outcome Drive::eject(bool discard_changes) {
    if (!inserted_) return Outcome::success();
    if (!discard_changes) {
        if (Outcome out = save(); !out.ok()) return out;
    }
    inserted_.reset();
    path_.clear();
    file_exists_ = false;
    change_line_ = true;
    return Outcome::success();
}

void Drive::toggle_write_protect() {
    if (!inserted_) return;
    bool was_modified = inserted_->modified();
    inserted_->set_write_protected(!inserted_->write_protected());
    // Only D88 records the tab; for the others this is no change to save.
    if (!was_modified && (path_.empty() || container_ != Container::D88)) {
        inserted_->mark_saved();
    }
}

std::string Drive::storage_problem() const {
    if (!inserted_ || path_.empty()) return {};
    std::string problem = floppy::storage_problem(*inserted_, container_);
    if (problem.empty()) return {};
    return std::string("not storable as ") + container_name(container_) + ": " + problem;
}

Outcome Drive::save() {
    if (!inserted_ || !inserted_->modified() || path_.empty()) return Outcome::success();
    if (std::string problem = storage_problem(); !problem.empty()) {
        return Outcome::failure(path_ + ": " + problem + " (save it as .d88 or .imd)");
    }
    if (Outcome out = save_image_file(*inserted_, path_, container_); !out.ok()) return out;
    inserted_->mark_saved();
    file_exists_ = true;
    return Outcome::success();
}

Outcome Drive::save_as(const std::string& path) {
    if (!inserted_) return Outcome::failure("no diskette in the drive");
    if (path.empty()) return Outcome::failure("no file name given");
    if (path != path_ && host_file_state(path) != HostFileState::MISSING) {
        return Outcome::failure(path + ": already exists");
    }
    // A file keeps its container; only a new one takes it from its name.
    Container container = path == path_ ? container_ : container_for_path(path);
    if (std::string problem = floppy::storage_problem(*inserted_, container); !problem.empty()) {
        return Outcome::failure(path + ": not storable as " + container_name(container) + ": " +
                                problem);
    }
    if (Outcome out = save_image_file(*inserted_, path, container); !out.ok()) return out;
    inserted_->mark_saved();
    if (position_ >= 0) {
        queue_[position_] = path;
    } else {
        queue_.push_back(path);
        position_ = static_cast<int>(queue_.size()) - 1;
    }
    path_ = path;
    container_ = container;
    file_exists_ = true;
    return Outcome::success();
}

std::string Drive::describe() const {
    if (!present()) return "no drive";
    if (!inserted_) return "empty";
    std::string text = path_.empty() ? std::string("(memory)") : base_name(path_);
    if (!file_exists_ && !path_.empty()) text += ", new";
    if (!path_.empty() && container_ != container_for_path(path_)) {
        text += std::string(", ") + container_name(container_);
    }
    if (inserted_->write_protected()) text += ", write-protected";
    if (inserted_->modified()) {
        text += ", modified";
        if (std::string problem = storage_problem(); !problem.empty()) text += ", " + problem;
    }
    return text;
}

uint8_t cmos_drive_types(const Drive& a, const Drive& b) {
    return static_cast<uint8_t>((a.cmos_code() << 4) | (b.cmos_code() & 0x0F));
}

}  // namespace platform::floppy
