/*
 * Answers disk BIOS requests from a real block device, turning cylinder, head and sector into
 * block numbers, and errno values or SCSI sense data into BIOS status bytes. Requests enter at
 * call(); those that need the medium pass ensure_open(), which goes through reopen() and
 * sense_medium() when the node is closed, and data then moves in transfer() or format(). What was
 * sensed (medium_present_, layout_, listed_, boot_) is shared state that error handling may clear
 * in the middle of a request. open() and poll() leave the node closed, so the following request
 * looks at the device again. A suspected swap is held in change_pending_ until a request reports
 * it.
 */
#include "platform/device/device_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/vectors.h"

namespace platform::device {

namespace {

using floppy::Outcome;


// These lengths serve twice, as the length asked for in the command and as the size of the answer
// buffer, so the two cannot drift apart.
constexpr uint8_t INQUIRY_LENGTH = 36;
constexpr uint16_t CAPACITY_LIST_LENGTH = 252;
constexpr uint16_t MODE_SENSE_LENGTH = 192;

// done is narrowed to eight bits, so a count above 255 would wrap.
DiskReply reply(uint8_t status, int done = 0) { return DiskReply{status, static_cast<uint8_t>(done)}; }

// The 1.2 MB family (15 x 512 and 8 x 1024): a drive that lists one is a
// 3-mode drive.
bool needs_three_mode(const Layout& layout) {
    // The block counts are whole diskettes: 80 cylinders x 2 heads x 15 sectors = 2400, and 77 x 2
    // x 8 = 1232.
    return (layout.blocks == 2400 && layout.block_size == 512) ||
           (layout.blocks == 1232 && layout.block_size == 1024);
}

}  // namespace

// The switch has no default label, so a compiler can warn about a kind added without a name; the
// last return covers values outside the enumeration.
const char* kind_name(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::PLAIN: return "block device";
    case DeviceKind::SCSI: return "SCSI device";
    case DeviceKind::UFI: return "USB floppy drive";
    }
    return "device";
}

// The base class is initialised before the members, so node->path() is read while the parameter
// still owns the node. node must not be null.
DeviceDrive::DeviceDrive(std::unique_ptr<DeviceNode> node, DeviceSetup setup)
    : RealDrive(node->path()), node_(std::move(node)), setup_(std::move(setup)) {}

// Leaves the device released after the look at it, and marks a change as pending, so the first
// access that finds a diskette answers DISK_CHANGED. A refusal travels in the returned error,
// which is why the notice is cleared then.
Outcome DeviceDrive::open() {
    const Access access = reopen();
    node_->close();
    change_pending_ = true;
    if (access == Access::REFUSED) {
        notice_.clear();
        return Outcome::failure(refusal_);
    }
    if (access == Access::GONE) return Outcome::failure(notice_.empty() ? node_->path() + ": no such device" : notice_);
    notice_.clear();
    return Outcome::success();
}

// The user's setting wins over detection. Outside the UFI kind, listed_ holds the layout of the
// last recognised diskette and keeps it after removal, so the answer can follow the diskette used.
bool DeviceDrive::three_mode() const {
    if (setup_.three_mode) return *setup_.three_mode;
    return std::any_of(listed_.begin(), listed_.end(), needs_three_mode);
}

// The configured label comes before the INQUIRY identity; with neither, the path stands alone
// without a leading space.
std::string DeviceDrive::name() const {
    std::string label = setup_.label.empty() ? identity_ : setup_.label;
    return label.empty() ? node_->path() : label + " " + node_->path();
}

// The order matters: a lost or refused device also has medium_present_ false and would otherwise
// read as merely empty. poll() compares this text, so a state that is not worded here does not
// count as news there.
std::string DeviceDrive::describe() const {
    std::string text = name();
    if (gone_) return text + ", gone";
    if (!refusal_.empty()) return text + ", refused";
    if (!medium_present_) return text + ", no diskette";
    text += layout_ ? std::string(", ") + layout_->name : std::string(", unformatted diskette");
    if (write_protected_) text += ", write-protected";
    return text;
}

// refusal_ is the lasting state that makes ensure_open() try the device again at the next request;
// notice_ is the message for the user.
void DeviceDrive::refuse(const std::string& why) {
    refusal_ = why;
    notice_ = why;
    forget_medium();
}

void DeviceDrive::lose_device(const std::string& why) {
    gone_ = true;
    forget_medium();
    notice_ = node_->path() + ": " + why;
}

// Closing the node forces the next ensure_open() through reopen(). Because medium_present_ is now
// false, a diskette found there counts as a change. kind_, listed_ and change_pending_ survive.
void DeviceDrive::forget_medium() {
    node_->close();
    medium_present_ = false;
    layout_.reset();
    boot_.clear();
    boot_unchecked_ = false;
}

// Opens the node afresh and compares what it finds with what was known before. READY means nothing
// visible differs, which includes a drive that was empty and still is; callers must look at
// medium_present_ themselves.
DeviceDrive::Access DeviceDrive::reopen() {
    // The old state is copied first because refuse(), lose_device() and sense_medium() overwrite
    // it.
    const bool was_present = medium_present_;
    const std::optional<Layout> old_layout = layout_;
    const bool was_refused = !refusal_.empty();
    const bool was_gone = gone_;
    node_->close();
    const int error = node_->open();
    if (error == EBUSY) {
        refuse(busy_refusal(node_->path(), node_->why_busy()));
        return Access::REFUSED;
    }
    if (error == EACCES || error == EPERM) {
        refuse(node_->path() + ": permission denied: add yourself to group disk or run as root");
        return Access::REFUSED;
    }
    if (device_gone(error)) {
        lose_device("the device is gone (unplugged?)");
        return Access::GONE;
    }
    // ENOMEDIUM is let through: DeviceFile::open() returns it with a non-blocking descriptor held,
    // so an empty drive can still be asked over SCSI.
    if (error != 0 && error != ENOMEDIUM) {
        lose_device(std::string("cannot be opened: ") + std::strerror(error));
        return Access::GONE;
    }
    gone_ = false;
    refusal_.clear();
    ScsiTransport* scsi = node_->scsi();
    if (scsi == nullptr) {
        kind_ = DeviceKind::PLAIN;
    } else if (!kind_known_) {
        // kind_known_ becomes true only for a UFI drive, so other SCSI devices are asked for their
        // identity at every reopen. A failed INQUIRY leaves identity_ as it was.
        std::vector<uint8_t> answer(INQUIRY_LENGTH);
        const Cdb cdb = inquiry_cdb(INQUIRY_LENGTH);
        const ScsiReply got = scsi->execute({cdb, DataDirection::FROM_DEVICE, answer.data(), answer.size()});
        if (got.ok()) {
            const Identity identity = parse_inquiry(answer);
            identity_ = identity.vendor.empty() ? identity.product
                        : identity.product.empty() ? identity.vendor
                                                   : identity.vendor + " " + identity.product;
        }
    }
    // The device's own word on a change comes with the first command after it.
    attention_ = false;
    // Only a unit attention is taken from this answer. Whether a diskette is in the drive is left
    // to sense_medium().
    if (scsi != nullptr) {
        const Cdb cdb = test_unit_ready_cdb();
        const ScsiReply got = scsi->execute({cdb, DataDirection::NONE, nullptr, 0});
        if (got.check_condition && got.sense.key == SENSE_UNIT_ATTENTION) attention_ = true;
    }
    const Access sensed = sense_medium(error == ENOMEDIUM);
    if (sensed != Access::READY) return sensed;
    // A swap between two diskettes of the same layout can pass unnoticed here, so the next
    // transfer has to compare block 0 as well. boot_ is kept for that when the result is READY.
    boot_unchecked_ = medium_present_ && layout_.has_value();
    const bool same = was_present == medium_present_ && old_layout == layout_ && !was_refused && !was_gone &&
                      !attention_;
    if (!same) {
        boot_.clear();
        return Access::CHANGED;
    }
    return Access::READY;
}

// Finds presence, layout and write protection, from the drive's capacity list for UFI and from the
// kernel's size for the rest. An empty drive still returns READY, with medium_present_ false; only
// a size that cannot be a diskette's gives REFUSED.
DeviceDrive::Access DeviceDrive::sense_medium(bool no_medium) {
    ScsiTransport* scsi = node_->scsi();
    medium_present_ = false;
    layout_.reset();
    write_protected_ = node_->read_only();
    std::optional<FormatCapacities> capacities;
    if (scsi != nullptr) {
        // A pending unit attention answers the first command: ask twice.
        for (int attempt = 0; attempt < 2 && !capacities; ++attempt) {
            std::vector<uint8_t> answer(CAPACITY_LIST_LENGTH);
            const Cdb cdb = read_format_capacities_cdb(CAPACITY_LIST_LENGTH);
            const ScsiReply got = scsi->execute({cdb, DataDirection::FROM_DEVICE, answer.data(), answer.size()});
            if (got.ok()) {
                // Only the bytes that arrived are parsed, capped at the buffer. A transfer count
                // of zero is taken as the whole buffer, which started out zeroed.
                capacities = parse_format_capacities(std::span(answer).first(std::min(answer.size(), got.transferred == 0 ? answer.size() : got.transferred)));
            } else if (got.check_condition && got.sense.key == SENSE_UNIT_ATTENTION) {
                attention_ = true;
            } else {
                break;
            }
        }
        if (!kind_known_) {
            // A list of formattable capacities marks a UFI drive, and that verdict sticks. SCSI
            // stays provisional, so a drive whose first answer failed can still be recognised at a
            // later reopen.
            if (capacities && !capacities->formattable.empty()) {
                kind_ = DeviceKind::UFI;
                kind_known_ = true;
            } else {
                kind_ = DeviceKind::SCSI;
            }
        }
    }

    uint64_t bytes = node_->size();
    uint32_t block = node_->sector_size();
    if (kind_ == DeviceKind::UFI) {
        // The list is rebuilt at each sensing; without an answer it stays empty and format() finds
        // nothing to offer. Capacities that match no known layout, or repeat one, are left out.
        listed_.clear();
        if (capacities) {
            for (const Capacity& c : capacities->formattable) {
                const Layout* layout = layout_of(uint64_t{c.blocks} * c.block_length, c.block_length);
                if (layout != nullptr && std::find(listed_.begin(), listed_.end(), *layout) == listed_.end())
                    listed_.push_back(*layout);
            }
        }
        // For a UFI drive a missing answer counts as an empty drive, whatever size the kernel
        // reports.
        if (!capacities || capacities->state == MediumState::NO_MEDIUM) return Access::READY;
        medium_present_ = true;
        if (capacities->state == MediumState::UNFORMATTED) {
            bytes = 0;
        } else {
            bytes = uint64_t{capacities->current.blocks} * capacities->current.block_length;
            block = capacities->current.block_length;
        }
    } else {
        // Outside UFI a size of zero means no diskette, as there is no capacity state to tell an
        // unformatted one apart.
        if (no_medium || bytes == 0) return Access::READY;
        medium_present_ = true;
    }

    // This runs after medium_present_ is set, and refuse() takes that back through
    // forget_medium().
    if (std::string problem = size_problem(bytes, block); !problem.empty()) {
        refuse(node_->path() + ": " + problem + ": refused");
        return Access::REFUSED;
    }
    // When no layout matches, layout_ stays empty and blank() reports the diskette as unformatted.
    if (const Layout* layout = layout_of(bytes, block)) {
        layout_ = *layout;
        if (kind_ != DeviceKind::UFI) listed_ = {*layout};
    }
    if (scsi != nullptr) {
        // MODE SENSE can only add write protection to what the node reported; a failed command
        // leaves the flag alone.
        std::vector<uint8_t> answer(MODE_SENSE_LENGTH);
        const Cdb cdb = mode_sense_cdb(MODE_SENSE_LENGTH);
        const ScsiReply got = scsi->execute({cdb, DataDirection::FROM_DEVICE, answer.data(), answer.size()});
        if (got.ok() && mode_sense_write_protected(answer)) write_protected_ = true;
    }
    return Access::READY;
}

// Reported once; whatever block 0 held is the old diskette's.
uint8_t DeviceDrive::take_change() {
    change_pending_ = false;
    boot_.clear();
    // The next access learns the new diskette's block 0.
    boot_unchecked_ = medium_present_ && layout_.has_value();
    return DISK_CHANGED;
}

// While the node is open, what was last sensed is trusted without asking the device. A change
// found by reopening is kept in change_pending_, so a request that fails for want of a diskette
// does not use it up. No path returns NO_MEDIUM.
DeviceDrive::Access DeviceDrive::ensure_open() {
    if (node_->is_open() && !gone_ && refusal_.empty()) return Access::READY;
    const Access access = reopen();
    if (access == Access::CHANGED) change_pending_ = true;
    return access;
}

// Reopens even if the node is open, then lets go of it. The result says whether the description
// changed, which is separate from change_pending_: a swap between like diskettes can set that flag
// and still return false.
bool DeviceDrive::poll() {
    const std::string before = describe();
    if (reopen() == Access::CHANGED) change_pending_ = true;
    node_->close();
    return describe() != before;
}

// Maps an errno value to a BIOS status and also updates the drive's state, so layout_ may be empty
// afterwards. EPERM means write protection only when writing.
uint8_t DeviceDrive::status_of_errno(int error, bool writing) {
    if (error == 0) return DISK_OK;
    // Linux reports an unreadable sector as ENODATA on some paths and as EIO on others.
    if (error == EIO || error == ENODATA) return DISK_CRC_ERROR;
    if (error == EROFS || (error == EPERM && writing)) {
        write_protected_ = true;
        return DISK_WRITE_PROTECTED;
    }
    if (error == ENOMEDIUM) {
        forget_medium();
        return DISK_TIMEOUT;
    }
    if (device_gone(error)) {
        lose_device("the device is gone (unplugged?)");
        return DISK_TIMEOUT;
    }
    if (error == EINVAL) return DISK_SECTOR_NOT_FOUND;
    return DISK_CONTROLLER;
}

// A transport error comes first, since no sense data needs to exist then. The two additional codes
// are tested before the key, or an unreadable format under SENSE_MEDIUM_ERROR would come out as a
// CRC error.
uint8_t DeviceDrive::status_of_reply(const ScsiReply& got, bool writing) {
    if (got.error != 0) return status_of_errno(got.error, writing);
    if (!got.check_condition) return DISK_OK;
    const Sense& s = got.sense;
    if (s.asc == ASC_INCOMPATIBLE_MEDIUM || s.asc == ASC_FORMAT_CORRUPTED) return DISK_ADDRESS_MARK;
    switch (s.key) {
    case SENSE_NOT_READY:
        forget_medium();
        return DISK_TIMEOUT;
    case SENSE_MEDIUM_ERROR: return DISK_CRC_ERROR;
    case SENSE_UNIT_ATTENTION:
        // The new medium's geometry is read afresh at the next call.
        forget_medium();
        return DISK_CHANGED;
    case SENSE_DATA_PROTECT:
        write_protected_ = true;
        return DISK_WRITE_PROTECTED;
    case SENSE_ILLEGAL_REQUEST: return s.asc == ASC_LBA_OUT_OF_RANGE ? DISK_SECTOR_NOT_FOUND : DISK_BAD_COMMAND;
    default: return DISK_CONTROLLER;
    }
}

// Needs layout_ set and room for count blocks at data. DISK_CHANGED and DISK_TIMEOUT mean the
// medium was forgotten and layout_ emptied, so a caller must not call again after them without
// reopening.
uint8_t DeviceDrive::read_blocks(uint32_t lba, uint32_t count, uint8_t* data, bool single) {
    const uint32_t block = layout_->block_size;
    const size_t length = size_t{count} * block;
    ScsiTransport* scsi = node_->scsi();
    if (kind_ == DeviceKind::UFI || (single && kind_ == DeviceKind::SCSI && scsi != nullptr)) {
        // A USB floppy drive reads in the layout last sensed or formatted,
        // which the kernel may not know yet; a card reader's single sectors
        // come this way for their sense data.
        const Cdb cdb = kind_ == DeviceKind::UFI ? read12_cdb(lba, count)
                                                 : read10_cdb(lba, static_cast<uint16_t>(count));
        return status_of_reply(scsi->execute({cdb, DataDirection::FROM_DEVICE, data, length}), false);
    }
    // The node takes byte offsets: block 19 of 512 bytes starts at 9728.
    return status_of_errno(node_->read(uint64_t{lba} * block, std::span(data, length)), false);
}

// Has the same precondition as read_blocks(). The const_cast is there because the SCSI request has
// one data pointer for both directions. Single writes to a card reader stay on the kernel's path.
uint8_t DeviceDrive::write_blocks(uint32_t lba, uint32_t count, const uint8_t* data) {
    const uint32_t block = layout_->block_size;
    const size_t length = size_t{count} * block;
    if (kind_ == DeviceKind::UFI) {
        const Cdb cdb = write12_cdb(lba, count);
        return status_of_reply(
            node_->scsi()->execute({cdb, DataDirection::TO_DEVICE, const_cast<uint8_t*>(data), length}), true);
    }
    return status_of_errno(node_->write(uint64_t{lba} * block, std::span(data, length)), true);
}

// Block 0 as the next access finds it after a reopen: another boot sector
// than the one read last means another diskette.
uint8_t DeviceDrive::check_boot_sector(const uint8_t* block0) {
    boot_unchecked_ = false;
    const size_t size = layout_->block_size;
    // An empty boot_ means there is nothing to compare, so it is no change. Testing the size first
    // keeps memcmp within both blocks. The new block is stored even on a change, so a repeated
    // request passes.
    const bool changed = !boot_.empty() && (boot_.size() != size || std::memcmp(boot_.data(), block0, size) != 0);
    boot_.assign(block0, block0 + size);
    return changed ? DISK_CHANGED : DISK_OK;
}

DiskReply DeviceDrive::call(const DiskRequest& request, const uint8_t* table) {
    switch (request.function) {
    // A reset leaves the device and change_pending_ alone, so a change is still reported to the
    // next access.
    case DISK_RESET: return reply(DISK_OK);
    case DISK_READ:
    case DISK_WRITE:
    case DISK_VERIFY:
    case DISK_FORMAT: return transfer(request, table);
    case DISK_CHANGE_LINE: {
        const Access access = ensure_open();
        if (access == Access::REFUSED || access == Access::GONE || !medium_present_) return reply(DISK_TIMEOUT);
        if (change_pending_) return reply(take_change());
        return reply(DISK_OK);
    }
    // The requested type is not used; these calls only report whether a diskette is there, and
    // leave a pending change for a later request.
    case DISK_SET_DASD_TYPE:
    case DISK_SET_MEDIA_TYPE: {
        const Access access = ensure_open();
        const bool ready = access != Access::REFUSED && access != Access::GONE && medium_present_;
        return reply(ready ? DISK_OK : DISK_TIMEOUT);
    }
    default: return reply(DISK_BAD_COMMAND);
    }
}

// The order of checks decides which status wins: a missing diskette, then a pending change, then
// bad arguments and write protection. A change has to come first because the rest would judge a
// request meant for the previous diskette.
DiskReply DeviceDrive::transfer(const DiskRequest& request, const uint8_t* table) {
    if (request.count == 0) return reply(DISK_BAD_COMMAND);
    const Access access = ensure_open();
    if (access == Access::REFUSED || access == Access::GONE || !medium_present_) return reply(DISK_TIMEOUT);
    if (change_pending_) return reply(take_change());
    if (request.head >= floppy::HEADS) return reply(DISK_BAD_COMMAND);
    const bool writes = request.function == DISK_WRITE || request.function == DISK_FORMAT;
    if (writes && write_protected_) return reply(DISK_WRITE_PROTECTED);
    // Formatting branches off before the layout check, since an unformatted diskette has no
    // layout_ yet.
    if (request.function == DISK_FORMAT) return format(request, table);
    if (!layout_) return reply(DISK_ADDRESS_MARK);  // an unformatted diskette
    // A copy, because a failing read or write can reset layout_ while this request still needs the
    // geometry.
    const Layout layout = *layout_;
    if (request.cylinder >= layout.cylinders) return reply(DISK_ADDRESS_MARK);

    // The size code gives 128 << n bytes: 2 is 512 and 3 is 1024. The limit of 6 also bounds the
    // shift.
    const int n = table[PARAMETER_SIZE_CODE];
    if (n > 6) return reply(DISK_BAD_COMMAND);
    if ((size_t{128} << n) != layout.block_size) return reply(DISK_SECTOR_NOT_FOUND);
    // The smaller limit wins: a table that says 18 on a diskette with 9 sectors per track gives 9.
    // Sector numbers start at 1.
    const int last = std::min<int>(table[PARAMETER_LAST_SECTOR], layout.sectors_per_track);
    const int first = request.sector;
    if (first == 0 || first > last) return reply(DISK_SECTOR_NOT_FOUND);

    // The sectors before the track's end or the buffer's move in one request.
    const CallRun planned = call_run(request, last, layout.block_size);
    const int run = planned.sectors;
    // stop is the status that ends the call once the planned sectors have moved, so even a
    // complete run returns it instead of a plain DISK_OK.
    const uint8_t stop = planned.stop;
    if (run == 0) return reply(stop);

    // With 18 sectors per track, cylinder 1, head 0, sector 1 is (1 * 2 + 0) * 18 + 0 = block 36.
    const uint32_t lba = static_cast<uint32_t>((request.cylinder * 2 + request.head) * layout.sectors_per_track +
                                               first - 1);
    const size_t block = layout.block_size;
    // Block 0 is read separately before the request itself, so a write does not land on a diskette
    // that was swapped in. A read that starts at block 0 compares its own data further down.
    if (boot_unchecked_ && lba != 0) {
        std::vector<uint8_t> block0(block);
        const uint8_t status = read_blocks(0, 1, block0.data(), false);
        if (status != DISK_OK) return reply(status);
        if (check_boot_sector(block0.data()) == DISK_CHANGED) return reply(DISK_CHANGED);
    }

    if (request.function == DISK_WRITE) {
        uint8_t status = write_blocks(lba, static_cast<uint32_t>(run), request.buffer);
        // A run that failed as a whole counts nothing done until the
        // sector-by-sector pass finds how far it gets.
        int done = status == DISK_OK ? run : 0;
        // After DISK_CHANGED or DISK_TIMEOUT the layout is gone and write_blocks() could not run.
        // A single sector has nothing left to narrow down.
        if (status != DISK_OK && status != DISK_CHANGED && status != DISK_TIMEOUT && run > 1) {
            // If the sixth of nine sectors fails, done stops at 5 and the reply reports five
            // sectors. If they all succeed this time, the call ends as a normal success.
            for (done = 0; done < run; ++done) {
                status = write_blocks(lba + static_cast<uint32_t>(done), 1, request.buffer + done * block);
                if (status != DISK_OK) break;
            }
        }
        // boot_ must follow what was written, or the next reopen would take the program's own new
        // boot sector for another diskette. When block 0 failed its content is unknown, so boot_
        // is emptied.
        if (lba == 0 && layout_) {
            if (done > 0) {
                boot_.assign(request.buffer, request.buffer + block);
                boot_unchecked_ = false;
            } else {
                boot_.clear();
            }
        }
        if (status != DISK_OK) return reply(status, done);
        return reply(stop, run);
    }

    uint8_t* data = request.buffer;
    // A verify delivers no data, so the blocks go to scratch_ and request.buffer stays untouched.
    if (request.function == DISK_VERIFY) {
        scratch_.resize(size_t(run) * block);
        data = scratch_.data();
    }
    uint8_t status = read_blocks(lba, static_cast<uint32_t>(run), data, false);
    if (status == DISK_CHANGED || status == DISK_TIMEOUT) return reply(status);
    if (status != DISK_OK) {
        // The run failed as a whole: find the sector that did.
        int done = 0;
        // The same search as for writes, but with single set, so a SCSI card reader gives sense
        // data for the sector that fails.
        for (; done < run; ++done) {
            status = read_blocks(lba + static_cast<uint32_t>(done), 1, data + done * block, true);
            if (status != DISK_OK) break;
        }
        if (status != DISK_OK) {
            // The failed sector's place is zeroed so that no partial data remains there; the
            // sectors before it stay valid.
            if (layout_) std::memset(data + done * block, 0, block);
            return reply(status, done);
        }
    }
    // The comparison must come before boot_ is overwritten below. On a change the reply counts no
    // sectors, though the buffer was already filled.
    if (lba == 0 && boot_unchecked_ && check_boot_sector(data) == DISK_CHANGED) return reply(DISK_CHANGED);
    if (lba == 0) boot_.assign(data, data + block);
    return reply(stop, run);
}

// Takes the BIOS address list, four bytes per sector: cylinder, head, sector number, size code.
// transfer() has already turned away a zero count, so the first entry can be read once the buffer
// size is checked.
DiskReply DeviceDrive::format(const DiskRequest& request, const uint8_t* table) {
    // 18 sectors need 72 bytes of list.
    const size_t list_size = size_t{4} * request.count;
    if (request.buffer == nullptr || list_size > request.buffer_size) return reply(DISK_DMA_OVERRUN);
    const uint8_t* list = request.buffer;
    const int n = list[3];
    // A device numbers its sectors itself: only a plain list of the
    // track's own sectors 1..count of one size can be kept.
    std::vector<bool> seen(request.count + 1u, false);
    bool plain_list = n <= 6;
    // Any order is accepted: 1, 3, 2 passes, while 1, 1, 3 fails on the repeat. As count entries
    // lie in 1..count without repeats, each sector occurs once.
    for (int i = 0; i < request.count && plain_list; ++i) {
        const uint8_t* field = list + 4 * i;
        const int r = field[2];
        plain_list = field[0] == request.cylinder && field[1] == request.head && field[3] == n && r >= 1 &&
                     r <= request.count && !seen[static_cast<size_t>(r)];
        if (plain_list) seen[static_cast<size_t>(r)] = true;
    }
    // This is message text only; the mask keeps the shift defined for size codes that were
    // rejected above.
    const std::string asked = std::to_string(request.count) + " x " + std::to_string(size_t{128} << (n & 7));
    const Layout* wanted = plain_list ? layout_of_track(request.count, static_cast<uint32_t>(128u << n)) : nullptr;
    const bool listed = wanted != nullptr && std::find(listed_.begin(), listed_.end(), *wanted) != listed_.end();
    if (!listed) {
        const std::string what = wanted != nullptr ? layout_text(*wanted) : asked;
        if (kind_ == DeviceKind::UFI || listed_.empty()) {
            notice_ = name() + " cannot format " + what + "; it formats " +
                      (listed_.empty() ? std::string("no layout") : layouts_text(listed_));
        } else {
            notice_ = name() + " cannot format " + what + "; it formats only its diskette's own layout, " +
                      layouts_text(listed_);
        }
        return reply(DISK_MEDIA_TYPE);
    }
    const Layout layout = *wanted;
    // The cylinder can be checked only now, against the layout asked for, which may differ from
    // the one on the diskette.
    if (request.cylinder >= layout.cylinders) return reply(DISK_SEEK);
    if (kind_ == DeviceKind::UFI) {
        const Cdb cdb = format_track_cdb(request.cylinder);
        // The cylinder goes in the command, the head in the parameters. The block count and size
        // describe the whole diskette, which tells the drive which layout to use.
        auto parameters = format_track_parameters(request.head, layout.blocks, layout.block_size);
        const uint8_t status = status_of_reply(
            node_->scsi()->execute({cdb, DataDirection::TO_DEVICE, parameters.data(), parameters.size()}), true);
        if (status != DISK_OK) return reply(status);
        // Reads and writes follow the layout just formatted, at once.
        layout_ = layout;
        // The next access is spared the block 0 comparison. If this track held block 0, boot_ is
        // dropped too, since its new content has not been read.
        boot_unchecked_ = false;
        if (request.cylinder == 0 && request.head == 0) boot_.clear();
        return reply(DISK_OK, request.count);
    }
    // The medium's own layout: its sectors written with the fill byte.
    std::vector<uint8_t> filled(layout.track_bytes(), table[PARAMETER_FILL_BYTE]);
    // No sector term is needed because the write covers the whole track, for example 18 x 512 =
    // 9216 bytes. The order of the list has no effect here.
    const uint32_t lba = static_cast<uint32_t>((request.cylinder * 2 + request.head) * layout.sectors_per_track);
    const uint8_t status = write_blocks(lba, static_cast<uint32_t>(layout.sectors_per_track), filled.data());
    if (status != DISK_OK) return reply(status);
    if (lba == 0) {
        // Block 0 now holds fill bytes; keeping the old copy would make the next reopen report a
        // change of diskette.
        boot_.assign(filled.begin(), filled.begin() + layout.block_size);
        boot_unchecked_ = false;
    }
    return reply(DISK_OK, request.count);
}

}  // namespace platform::device
