/*
 * Emulates a diskette drive over image files: a diskette is loaded into memory, sector calls work
 * on that copy, and changes reach the file only on a save. Insertions eject first, and eject saves
 * first, so a failing save stops the swap with the old diskette still in place. The diskette, its
 * path, container, file state and queue position change together and are read by saving and by the
 * status text. Inserting or ejecting raises the change line, which the next transfer or
 * change-line call reports once and clears. Transfers check drive state, then the track, then one
 * sector at a time.
 */
#include "platform/floppy/drive.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/vectors.h"
#include "platform/floppy/host_file.h"
#include "platform/floppy/raw_image.h"

namespace platform::floppy {

namespace {


// done is the number of sectors finished before the call ended, so errors in the middle of a
// transfer still report the part that worked.
DiskReply reply(uint8_t status, int done = 0) {
    return DiskReply{status, static_cast<uint8_t>(done)};
}

// The sector the controller finds for this address field, if any.
template <typename TrackType>
auto find_sector(TrackType& track, int cylinder, int head, int r, int n) -> decltype(&track.sectors[0]) {
    // The first match in track order wins when address fields repeat. Sectors with a data CRC
    // error or a missing data mark are still returned, because transfer reports those with
    // statuses of their own.
    for (auto& sector : track.sectors) {
        if (sector.fm || sector.error == SectorError::ID_CRC ||
            sector.error == SectorError::NO_ADDRESS_MARK) {
            continue;
        }
        // All four fields must match, so a sector whose recorded C or H differs from the physical
        // position is not found there.
        if (sector.c == cylinder && sector.h == head && sector.r == r && sector.n == n) {
            return &sector;
        }
    }
    return nullptr;
}

// More than a 360 rpm track holds at 500 kbps: only a 3.5-inch
// high-density diskette (the 1.44 MB family, spun at 300 rpm) has it.
bool needs_300_rpm(const Track& track) {
    // 18 x 512 gives 9216 bytes and passes the limit; 15 x 512 (7680) and 8 x 1024 (exactly 8192)
    // do not.
    return track.formatted && track.rate == DataRate::KBPS_500 && track_payload(track) > 8192;
}

}  // namespace

// Three-mode only has meaning for a 1.44 MB drive; with any other type the flag is dropped.
Drive::Drive(uint8_t cmos_code, bool three_mode)
    : cmos_code_(cmos_code), three_mode_(three_mode && cmos_code == CMOS_TYPE_1440K) {}

// The inserted diskette stays in when the list is replaced; only its place is looked up again. If
// its file is not in the new list the position is -1, and insert_next then starts at entry 0.
void Drive::set_queue(std::vector<std::string> paths) {
    queue_ = std::move(paths);
    position_ = -1;
    if (inserted_) {
        auto found = std::find(queue_.begin(), queue_.end(), path_);
        if (found != queue_.end()) position_ = static_cast<int>(found - queue_.begin());
    }
}

// Opens each queued image in turn and stops at the first that does not load or fit. The opened
// copies are discarded, so the drive's own state is untouched.
Outcome Drive::check_queue() const {
    for (const std::string& path : queue_) {
        Loaded<OpenedImage> opened = open_image_file(path);
        if (!opened.ok()) return Outcome::failure(opened.error);
        if (Outcome fits = fit(opened.value->diskette, path); !fits.ok()) return fits;
    }
    return Outcome::success();
}

Outcome Drive::fit(const Diskette& diskette, const std::string& path) const {
    if (cmos_code_ != CMOS_TYPE_1200K) return Outcome::success();
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = diskette.track(index);
        if (!needs_300_rpm(track)) continue;
        // Without a drive letter the message names the B: option and adds the A: one at its end.
        const std::string option =
            letter_ == 0 ? "--type-b" : std::string("--type-") + static_cast<char>(std::tolower(letter_));
        return Outcome::failure(
            (path.empty() ? std::string("the diskette") : path) + ": a 1.44 MB diskette (cylinder " +
            std::to_string(index / HEADS) + " head " + std::to_string(index % HEADS) + " holds " +
            std::to_string(track.sectors.size()) + " sectors of " +
            std::to_string(track.sectors.front().nominal_size()) +
            " bytes) does not fit a 1.2 MB drive; give the drive " + option + " 1.44 or " + option +
            " 3mode" + (letter_ == 0 ? " (--type-a for A:)" : ""));
    }
    return Outcome::success();
}

// Both checks come before the first assignment, so a refused image leaves the members as they
// were. Callers have ejected by then, so in that case the drive stays empty.
Outcome Drive::take(Loaded<OpenedImage> opened, const std::string& path) {
    if (!opened.ok()) return Outcome::failure(opened.error);
    if (Outcome fits = fit(opened.value->diskette, path); !fits.ok()) return fits;
    inserted_ = std::move(opened.value->diskette);
    file_exists_ = opened.value->exists;
    container_ = opened.value->container;
    write_refusal_ = std::move(opened.value->write_refusal);
    path_ = path;
    change_line_ = true;
    return Outcome::success();
}

// The position moves on before the image is opened, so an image that fails to load is passed over
// by the next call. From -1 the first step gives 0; with three images, 2 wraps to 0.
Outcome Drive::insert_next() {
    if (queue_.empty()) return Outcome::failure("no images are queued for this drive");
    if (Outcome out = eject(); !out.ok()) return out;
    position_ = (position_ + 1) % static_cast<int>(queue_.size());
    return take(open_image_file(queue_[position_]), queue_[position_]);
}

Outcome Drive::insert_file(const std::string& path) {
    // The eject must come before the file is opened: when the same path is inserted again, the
    // image read back then holds the changes just saved.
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
    // Checked before the eject, so a name already taken leaves the current diskette in the drive.
    if (host_file_state(path) != HostFileState::MISSING) {
        return Outcome::failure(path + ": already exists");
    }
    if (Outcome out = eject(); !out.ok()) return out;
    queue_.push_back(path);
    position_ = static_cast<int>(queue_.size()) - 1;
    // The false is the file's existence: nothing is written here, and save uses it to tell a
    // diskette that has no file yet.
    return take(Loaded<OpenedImage>::success({Diskette(density), false, container_for_path(path), {}}),
                path);
}

// Puts in a diskette that is already in memory. An empty path means no file belongs to it;
// otherwise the container is found from the path. Container and fit are settled before the eject,
// so a refusal keeps the old diskette.
Outcome Drive::insert_diskette(Diskette diskette, const std::string& path) {
    Container container = Container::RAW;
    if (!path.empty()) {
        Loaded<Container> found = container_of_file(path);
        if (!found.ok()) return Outcome::failure(found.error);
        container = *found.value;
    }
    if (Outcome fits = fit(diskette, path); !fits.ok()) return fits;
    if (Outcome out = eject(); !out.ok()) return out;
    inserted_ = std::move(diskette);
    container_ = container;
    path_ = path;
    // Looked up after the eject, whose save may just have created this very file.
    file_exists_ = !path.empty() && host_file_state(path) == HostFileState::REGULAR;
    write_refusal_ = path.empty() ? std::string() : floppy::write_refusal(path);
    position_ = -1;
    change_line_ = true;
    return Outcome::success();
}

// Succeeds on an empty drive, which lets the insert methods call it unconditionally. The queue
// position is kept, so insert_next goes on from the image that was taken out.
Outcome Drive::eject(bool discard_changes) {
    if (!inserted_) return Outcome::success();
    if (!discard_changes) {
        if (Outcome out = save(); !out.ok()) return out;
    }
    inserted_.reset();
    path_.clear();
    write_refusal_.clear();
    file_exists_ = false;
    change_line_ = true;
    return Outcome::success();
}

void Drive::toggle_write_protect() {
    if (!inserted_) return;
    // Its file stays as the user keeps it: only a save under another name
    // makes the diskette writable.
    if (inserted_->write_protected() && !write_refusal_.empty()) return;
    // Remembered so that the mark cleared below is only the one the tab itself caused; unsaved
    // sector changes keep theirs.
    bool was_modified = inserted_->modified();
    inserted_->set_write_protected(!inserted_->write_protected());
    // Only D88 and HFE record the tab; for the others this is no change to save.
    if (!was_modified && (path_.empty() || (container_ != Container::D88 && container_ != Container::HFE))) {
        inserted_->mark_saved();
    }
}

std::string Drive::storage_problem() const {
    if (!inserted_ || path_.empty()) return {};
    std::string problem = floppy::storage_problem(*inserted_, container_);
    // For a read-only container the problem text is passed on as it is, without the "not storable
    // as" prefix.
    if (problem.empty() || is_read_only(container_)) return problem;
    return std::string("not storable as ") + container_name(container_) + ": " + problem;
}

Outcome Drive::save() {
    // A diskette without a path has nowhere to go, so this succeeds without writing and leaves its
    // modified mark alone.
    if (!inserted_ || !inserted_->modified() || path_.empty()) return Outcome::success();
    // No raw or image file holds a blank diskette: a new one is made by the
    // first write that leaves a track on it.
    if (!file_exists_ && (container_ == Container::RAW || container_ == Container::ZEB) && inserted_->blank()) {
        inserted_->mark_saved();
        return Outcome::success();
    }
    if (std::string problem = storage_problem(); !problem.empty()) {
        return Outcome::failure(path_ + ": " + problem + " (save it as .d88 or .imd)");
    }
    // The modified mark is cleared only after the write succeeds, so a failed save can be tried
    // again and still blocks an eject that does not discard changes.
    if (Outcome out = save_image_file(*inserted_, path_, container_); !out.ok()) return out;
    record_save(*inserted_, container_);
    inserted_->mark_saved();
    file_exists_ = true;
    return Outcome::success();
}

Outcome Drive::save_as(const std::string& path) {
    if (!inserted_) return Outcome::failure("no diskette in the drive");
    if (path.empty()) return Outcome::failure("no file name given");
    // The diskette's own path is allowed and overwrites its file; any other path must not exist
    // yet.
    if (path != path_ && host_file_state(path) != HostFileState::MISSING) {
        return Outcome::failure(path + ": already exists");
    }
    // A file keeps its container; only a new one takes it from its name.
    Container container = path == path_ ? container_ : container_for_path(path);
    if (is_read_only(container)) return Outcome::failure(path + ": " + read_only_reason(container));
    if (std::string problem = floppy::storage_problem(*inserted_, container); !problem.empty()) {
        return Outcome::failure(path + ": not storable as " + container_name(container) + ": " +
                                problem);
    }
    if (Outcome out = save_image_file(*inserted_, path, container); !out.ok()) return out;
    record_save(*inserted_, container);
    inserted_->mark_saved();
    // The further disks of a D88 file stay in that file: the new one has none.
    if (container != Container::D88) inserted_->extras.d88_other_disks.clear();
    // The new file takes the old one's place in the queue: with a, b queued and a inserted, saving
    // as c leaves c, b. A diskette from outside the queue is appended instead.
    if (position_ >= 0) {
        queue_[position_] = path;
    } else {
        queue_.push_back(path);
        position_ = static_cast<int>(queue_.size()) - 1;
    }
    path_ = path;
    container_ = container;
    // The refusal belonged to the old file. Once it is cleared, toggle_write_protect can take the
    // protection off.
    write_refusal_.clear();
    file_exists_ = true;
    return Outcome::success();
}

std::string Drive::describe() const {
    if (!present()) return "no drive";
    if (!inserted_) return "empty";
    std::string text = path_.empty() ? std::string("(memory)") : base_name(path_);
    if (!file_exists_ && !path_.empty()) text += ", new";
    // The container is named only when the file name suggests a different one.
    if (!path_.empty() && container_ != container_for_path(path_)) {
        text += std::string(", ") + container_name(container_);
    }
    if (inserted_->write_protected()) text += ", write-protected";
    if (inserted_->modified()) {
        text += ", modified";
        if (std::string problem = storage_problem(); !problem.empty()) text += ", " + problem;
    }
    if (!path_.empty() && container_ == Container::RAW) {
        if (std::optional<CylinderRange> dropped = raw_dropped_cylinders(*inserted_)) {
            text += ", old cylinders " + std::to_string(dropped->first) +
                    (dropped->last > dropped->first ? "-" + std::to_string(dropped->last) : "") +
                    " dropped";
        }
    }
    return text;
}

DiskReply Drive::call(const DiskRequest& request, const uint8_t* table) {
    // A simulated time-out comes before everything else, so even a reset fails with it.
    if (faults_.time_out) return reply(DISK_TIMEOUT);
    bool ready = has_diskette() && !faults_.not_ready;

    switch (request.function) {
    case DISK_RESET: return reply(DISK_OK);
    case DISK_READ:
    case DISK_WRITE:
    case DISK_VERIFY:
    case DISK_FORMAT: return transfer(request, table);
    case DISK_CHANGE_LINE:
        if (!ready) return reply(DISK_TIMEOUT);
        // Reading the change line clears it, so a transfer that follows no longer reports the
        // change.
        if (change_line_) {
            change_line_ = false;
            return reply(DISK_CHANGED);
        }
        return reply(DISK_OK);
    case DISK_SET_DASD_TYPE:
    case DISK_SET_MEDIA_TYPE: return reply(ready ? DISK_OK : DISK_TIMEOUT);
    default: return reply(DISK_BAD_COMMAND);
    }
}

bool Drive::readable(const Diskette& diskette, const Track& track) const {
    if (!track.formatted) return false;
    // 300 and 250 kbps both count as double density, so either rate is accepted on a DD diskette.
    if (density_of(track.rate) != diskette.density()) return false;
    if (diskette.density() == Density::DD && is_hd_layout(track)) return false;
    // Also true for a formatted track with no sectors, which is thus unreadable. One MFM sector is
    // enough to pass; find_sector skips the FM ones beside it.
    if (std::all_of(track.sectors.begin(), track.sectors.end(),
                    [](const Sector& sector) { return sector.fm; })) {
        return false;
    }
    if (cmos_code_ == CMOS_TYPE_1440K && !three_mode_ && needs_360_rpm(track)) {
        return false;
    }
    return true;
}

DiskReply Drive::transfer(const DiskRequest& request, const uint8_t* table) {
    if (request.count == 0) return reply(DISK_BAD_COMMAND);
    if (!inserted_ || faults_.not_ready) return reply(DISK_TIMEOUT);
    // The first transfer after a change moves nothing and only reports it; the caller has to
    // repeat the call.
    if (change_line_) {
        change_line_ = false;
        return reply(DISK_CHANGED);
    }
    if (request.head >= HEADS) return reply(DISK_BAD_COMMAND);
    Diskette& diskette = *inserted_;
    bool writes = request.function == DISK_WRITE || request.function == DISK_FORMAT;
    if (writes && (diskette.write_protected() || faults_.write_protect)) {
        return reply(DISK_WRITE_PROTECTED);
    }
    // Formatting branches off before the track is looked at, since an unformatted or unreadable
    // track is a valid target for it.
    if (request.function == DISK_FORMAT) return format(request, table);

    int cylinder = request.cylinder;
    int head = request.head;
    if (cylinder >= MAX_CYLINDERS) return reply(DISK_ADDRESS_MARK);
    const Track& track = diskette.track(cylinder, head);
    if (!readable(diskette, track)) return reply(DISK_ADDRESS_MARK);

    int n = table[PARAMETER_SIZE_CODE];
    int last_sector = table[PARAMETER_LAST_SECTOR];
    // Size code 6 is the largest accepted, 128 << 6 = 8192 bytes.
    if (n > 6) return reply(DISK_BAD_COMMAND);
    size_t size = size_t{128} << n;
    bool moves_data = request.function != DISK_VERIFY;

    for (int done = 0; done < request.count; ++done) {
        int r = request.sector + done;
        // The parameter table's last sector ends the transfer. Three sectors from 8 with a last
        // sector of 9 move 8 and 9, then fail at 10 with 2 done.
        if (r == 0 || r > last_sector) return reply(DISK_SECTOR_NOT_FOUND, done);
        const Sector* found = find_sector(track, cylinder, head, r, n);
        if (found == nullptr) return reply(DISK_SECTOR_NOT_FOUND, done);
        // Checked per sector, so what fits is still moved: a 1024-byte buffer for three 512-byte
        // sectors gets two before the overrun.
        if (moves_data &&
            (request.buffer == nullptr || (static_cast<size_t>(done) + 1) * size > request.buffer_size)) {
            return reply(DISK_DMA_OVERRUN, done);
        }
        uint8_t* place = moves_data ? request.buffer + done * size : nullptr;

        if (request.function == DISK_WRITE) {
            // Searched again because found points to a const sector. track_for_change is called
            // only now, after the checks, so a write refused at its first sector does not count as
            // a change.
            Sector& sector = *find_sector(diskette.track_for_change(cylinder, head), cylinder,
                                          head, r, n);
            sector.data.assign(place, place + size);
            sector.error = SectorError::NONE;
            sector.deleted = false;
            continue;
        }
        if (found->error == SectorError::NO_DATA_MARK) return reply(DISK_ADDRESS_MARK, done);
        if (place != nullptr) {
            size_t copied = std::min(size, found->data.size());
            // A foreign image's sector may hold no data at all.
            if (copied > 0) std::memcpy(place, found->data.data(), copied);
            // A sector shorter than its size code says is filled up with zeros, so no stale bytes
            // stay in the caller's buffer.
            std::memset(place + copied, 0, size - copied);
        }
        bool bad = found->error == SectorError::DATA_CRC ||
                   std::find(faults_.bad_sectors.begin(), faults_.bad_sectors.end(),
                             DriveFaults::Place{static_cast<uint8_t>(cylinder),
                                                static_cast<uint8_t>(head),
                                                static_cast<uint8_t>(r)}) != faults_.bad_sectors.end();
        // The data is already in the buffer when the CRC error is reported, but the bad sector is
        // not counted as done.
        if (bad) return reply(DISK_CRC_ERROR, done);
    }
    return reply(DISK_OK, request.count);
}

// The buffer holds four bytes per sector, C, H, R and N, so 18 sectors need 72. The new track is
// built in full before the diskette is touched, so a bad size code leaves the old track intact.
DiskReply Drive::format(const DiskRequest& request, const uint8_t* table) {
    size_t list_size = size_t{4} * request.count;
    if (request.buffer == nullptr || list_size > request.buffer_size) return reply(DISK_DMA_OVERRUN);
    if (request.cylinder >= MAX_CYLINDERS) return reply(DISK_SEEK);
    Diskette& diskette = *inserted_;
    Track track;
    track.formatted = true;
    track.rate = diskette.native_rate();
    for (int i = 0; i < request.count; ++i) {
        const uint8_t* field = request.buffer + 4 * i;
        Sector sector;
        // The address fields are stored as given, even when C or H differ from the real position;
        // transfer will then not find those sectors.
        sector.c = field[0];
        sector.h = field[1];
        sector.r = field[2];
        sector.n = field[3];
        if (sector.n > 6) return reply(DISK_BAD_COMMAND);
        sector.data.assign(sector.nominal_size(), table[PARAMETER_FILL_BYTE]);
        track.sectors.push_back(std::move(sector));
    }
    // A double-density medium cannot hold a high-density layout, nor a 360
    // rpm track a 1.44 MB one: the track is left unreadable, as on a real
    // drive.
    if ((diskette.density() == Density::DD && is_hd_layout(track)) ||
        (cmos_code_ == CMOS_TYPE_1200K && needs_300_rpm(track))) {
        // The call still reports success; the loss shows only when a later read finds the track
        // unformatted.
        diskette.unformat_track(request.cylinder, request.head);
    } else {
        diskette.set_track(request.cylinder, request.head, std::move(track));
    }
    return reply(DISK_OK, request.count);
}

}  // namespace platform::floppy
