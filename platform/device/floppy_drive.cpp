/*
 * Turns disk BIOS requests into ioctls and block transfers on a FloppyNode and folds the outcomes
 * back into BIOS status bytes. Requests that need the device go through ensure_open() first, which
 * reopens or polls it and may leave a diskette change pending. Transfers then split on raw_:
 * run_raw() and raw_format() send controller commands, while run_blocks() and format() put a
 * geometry in force with apply() and move data through blocks(). The rate, geometry and
 * confirmation learned belong to one diskette, so forget_medium() drops them together. Closing
 * goes through release(), which first gives the driver its own retry counts back.
 */
#include "platform/device/floppy_drive.h"

#include <linux/fd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/vectors.h"

namespace platform::device {

namespace {

using floppy::Outcome;

constexpr uint8_t SPECIFY_1 = 0xDF;
constexpr size_t BLOCK = 512;

// Controller commands (MFM) and the bits of their result.
constexpr uint8_t FDC_SENSE_DRIVE = 0x04;
constexpr uint8_t FDC_READ_ID = 0x4A;
constexpr uint8_t FDC_READ_DATA = 0x46;
constexpr uint8_t FDC_WRITE_DATA = 0x45;
constexpr uint8_t FDC_FORMAT = 0x4D;
constexpr uint8_t ST0_ABNORMAL = 0xC0;
constexpr uint8_t ST1_END = 0x80, ST1_CRC = 0x20, ST1_OVERRUN = 0x10, ST1_NO_DATA = 0x04,
                  ST1_PROTECTED = 0x02, ST1_NO_MARK = 0x01;
constexpr uint8_t ST2_DELETED = 0x40, ST2_NO_DATA_MARK = 0x01;
// Media commands wait for the controller's interrupt, seek to the command's track first and insist
// on a diskette; callers that move data add the direction flag.
constexpr unsigned RAW_TRANSFER = FD_RAW_INTR | FD_RAW_NEED_SEEK | FD_RAW_NEED_DISK;

// The driver retries a failing sector this often before it gives up; a
// probe of the wrong geometry should not spin for seconds.
constexpr floppy_max_errors SHORT_RETRIES{2, 0, 1, 1, 3};

DiskReply reply(uint8_t status, int done = 0) { return DiskReply{status, static_cast<uint8_t>(done)}; }

// The BIOS status of a controller result.
uint8_t status_of_result(const uint8_t* result) {
    const uint8_t st0 = result[0], st1 = result[1], st2 = result[2];
    if ((st0 & ST0_ABNORMAL) == 0) return DISK_OK;
    // Several bits can be set at once, so the order decides: ST0 40h with ST1 A0h holds both
    // ST1_CRC and ST1_END and comes out as DISK_CRC_ERROR.
    if (st1 & ST1_PROTECTED) return DISK_WRITE_PROTECTED;
    if ((st1 & ST1_NO_MARK) || (st2 & ST2_NO_DATA_MARK)) return DISK_ADDRESS_MARK;
    if (st1 & ST1_NO_DATA) return DISK_SECTOR_NOT_FOUND;
    if (st1 & ST1_CRC) return DISK_CRC_ERROR;
    if (st1 & ST1_OVERRUN) return DISK_DMA_OVERRUN;
    if (st1 & ST1_END) return DISK_SECTOR_NOT_FOUND;
    // This DISK_OK comes with an abnormal ST0, so run_raw() looks at ST0 again to tell a run cut
    // short from a finished one.
    if (st2 & ST2_DELETED) return DISK_OK;  // read as data, as the emulated drive does
    return DISK_CONTROLLER;
}

floppy_raw_cmd raw_command(int unit, int head, int cylinder, uint8_t rate, std::initializer_list<uint8_t> bytes) {
    floppy_raw_cmd command{};
    command.rate = rate;
    command.track = cylinder;
    command.cmd_count = static_cast<unsigned char>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), command.cmd);
    // The second byte in the caller's list is a placeholder, overwritten here with head and unit:
    // head 1 on unit 2 gives 06h. The list therefore needs at least two bytes.
    command.cmd[1] = static_cast<uint8_t>((head << 2) | (unit & 3));
    return command;
}

}  // namespace

// CMOS_TYPE_NONE makes reopen() refuse the drive, so a 360 KB drive gets a name for the message
// but is not served.
FloppyType floppy_type(int driver_cmos) {
    switch (driver_cmos) {
    case 1: return {1, "360 KB drive", CMOS_TYPE_NONE, false, RATE_300K};
    // This drive turns at 360 rpm instead of 300, so a track laid down for 250 kbit/s passes the
    // head at 250 * 360 / 300 = 300 kbit/s.
    case 2: return {2, "1.2 MB drive", CMOS_TYPE_1200K, true, RATE_300K};
    case 3: return {3, "720 KB drive", CMOS_TYPE_1440K, false, RATE_250K};
    case 4: return {4, "1.44 MB drive", CMOS_TYPE_1440K, true, RATE_250K};
    case 5:
    case 6: return {driver_cmos, "2.88 MB drive", CMOS_TYPE_1440K, true, RATE_250K};
    default: return {driver_cmos, "no drive", CMOS_TYPE_NONE, false, RATE_250K};
    }
}

bool has_raw_commands(FloppyNode& node) {
    // SENSE DRIVE STATUS moves nothing and needs no diskette; a kernel
    // built without raw commands answers EOPNOTSUPP whatever is asked.
    floppy_raw_cmd command = raw_command(node.unit(), 0, 0, RATE_500K, {FDC_SENSE_DRIVE, 0});
    // Only the ioctl's own result counts; the reply bytes are not looked at. The node must already
    // be open.
    return node.control(FDRAWCMD, &command) == 0;
}

// The base is initialised before the members, so node still owns the object when its path is read
// and is moved from afterwards.
FloppyDrive::FloppyDrive(std::unique_ptr<FloppyNode> node, FloppySetup setup)
    : RealDrive(node->path()), node_(std::move(node)), setup_(setup) {}

// Probes the device and lets it go again; the first request that needs it reopens it. The change
// left pending makes the first transfer on a diskette answer DISK_CHANGED, so the caller starts by
// identifying the medium.
Outcome FloppyDrive::open() {
    const Access access = reopen();
    // Has to come before release(), as the probe needs the open node.
    if (access == Access::READY) raw_ = has_raw_commands(*node_);
    release();
    change_pending_ = true;
    const std::string why = access == Access::REFUSED ? refusal_ : notice_;
    if (access != Access::READY) return Outcome::failure(why.empty() ? node_->path() + ": no such drive" : why);
    notice_.clear();
    return Outcome::success();
}

// 720 KB drives share CMOS_TYPE_1440K, so it is the high_density test that keeps them out. A
// setting the user left unset counts as no.
bool FloppyDrive::three_mode() const {
    return type_.cmos_code == CMOS_TYPE_1440K && type_.high_density && setup_.three_mode.value_or(false);
}

std::string FloppyDrive::name() const {
    return node_->path() + " (" + type_.name + (three_mode() ? ", 3-mode" : "") + ")";
}

// poll() compares this text before and after a look at the drive, so a state that is not worded
// here goes unreported there.
std::string FloppyDrive::describe() const {
    std::string text = name();
    if (gone_) return text + ", gone";
    if (!refusal_.empty()) return text + ", refused";
    if (!present_) return text + ", no diskette";
    // The rate that read it is all the driver tells of the layout.
    if (rate_) text += *rate_ == RATE_500K ? ", high-density diskette" : ", double-density diskette";
    return text + (write_protected_ ? ", write-protected" : "");
}

// The driver's retry counts are the drive's, for every program: they go
// back as they were before the device is let go.
void FloppyDrive::release() {
    if (saved_errors_ && node_->is_open()) (void)node_->control(FDSETMAXERRS, &*saved_errors_);
    // Once the counts are back they are forgotten, so a second release() does not write old values
    // over what another program has set since.
    saved_errors_.reset();
    node_->close();
}

// The sector count of the last set-media-type call goes too, since it described the diskette that
// left. present_ and change_pending_ are left for the caller to set.
void FloppyDrive::forget_medium() {
    rate_.reset();
    set_.reset();
    confirmed_ = false;
    media_sectors_ = 0;
}

// A non-empty refusal_ sends ensure_open() back to reopen() on the next call, so a refusal lasts
// only as long as its cause.
void FloppyDrive::refuse(const std::string& why) {
    refusal_ = why;
    notice_ = why;
    present_ = false;
    forget_medium();
    release();
}

void FloppyDrive::lose_device(const std::string& why) {
    gone_ = true;
    present_ = false;
    forget_medium();
    notice_ = node_->path() + ": " + why;
    release();
}

FloppyDrive::Access FloppyDrive::reopen() {
    const bool was_present = present_;
    // Must precede the FDGETMAXERRS below: with SHORT_RETRIES still in force, those would be saved
    // as the driver's own counts and later restored as such.
    release();
    const int error = node_->open();
    if (error == EBUSY) {
        refuse(busy_refusal(node_->path(), node_->why_busy()));
        return Access::REFUSED;
    }
    if (error == EACCES || error == EPERM) {
        refuse(node_->path() +
               ": permission denied: add yourself to group floppy (sudo adduser $USER floppy, then log in "
               "again) or run as root");
        return Access::REFUSED;
    }
    if (device_gone(error)) {
        lose_device("no such drive");
        return Access::GONE;
    }
    // ENOMEDIUM is let through: an empty drive still answers the ioctls below and ends as READY
    // with present_ false.
    if (error != 0 && error != ENOMEDIUM) {
        lose_device(std::string("cannot be opened: ") + std::strerror(error));
        return Access::GONE;
    }
    floppy_drive_params params{};
    if (const int failed = node_->control(FDGETDRVPRM, &params); failed != 0) {
        refuse(node_->path() + ": not a drive of the floppy driver (" + std::strerror(failed) + "): refused");
        return Access::REFUSED;
    }
    type_ = floppy_type(params.cmos);
    if (type_.cmos_code == CMOS_TYPE_NONE) {
        refuse(node_->path() + ": " + type_.name + ", which takes none of the system's diskettes: refused");
        return Access::REFUSED;
    }
    gone_ = false;
    refusal_.clear();
    present_ = error == 0;
    // While the node was closed the driver may have taken another geometry, so ours has to be set
    // again. rate_ survives unless a change shows below, which spares the same diskette a new
    // probe.
    set_.reset();
    confirmed_ = false;
    floppy_max_errors before{};
    if (node_->control(FDGETMAXERRS, &before) == 0) {
        floppy_max_errors short_retries = SHORT_RETRIES;
        // Saved only when the short counts were accepted, so release() has nothing to undo
        // otherwise.
        if (node_->control(FDSETMAXERRS, &short_retries) == 0) saved_errors_ = before;
    }
    floppy_drive_struct state{};
    // generation_ starts at -1, so the first count seen is no change by itself; later 7 followed
    // by 8 is one. Comparing presence also catches a diskette put in or taken out without a new
    // count.
    if (node_->control(FDPOLLDRVSTAT, &state) == 0) {
        // The driver counts the changes it saw, also while nobody held it.
        if ((generation_ >= 0 && state.generation != generation_) || was_present != present_) {
            change_pending_ = true;
            forget_medium();
        }
        generation_ = state.generation;
        write_protected_ = node_->read_only() || (state.flags & FD_DISK_WRITABLE) == 0;
    } else {
        write_protected_ = node_->read_only();
    }
    return Access::READY;
}

// An error other than a missing device keeps the last known state and still answers READY, which
// leaves the following transfer to report the trouble.
FloppyDrive::Access FloppyDrive::look_at_drive() {
    floppy_drive_struct state{};
    const int error = node_->control(FDPOLLDRVSTAT, &state);
    if (device_gone(error)) {
        lose_device("no such drive");
        return Access::GONE;
    }
    if (error == 0 && (state.flags & FD_DISK_CHANGED) != 0) {
        // Changed or taken out: a fresh open tells which.
        change_pending_ = true;
        // The driver's flag is enough to drop what was learned; reopen() alone would do so only if
        // the count or the presence differed.
        forget_medium();
        (void)node_->control(FDFLUSH, nullptr);
        return reopen();
    }
    if (error == 0) write_protected_ = node_->read_only() || (state.flags & FD_DISK_WRITABLE) == 0;
    return Access::READY;
}

// A lost or refused drive is tried afresh on each call, so one that another program has released
// works again without a restart. READY does not promise a diskette, so callers test present_ as
// well.
FloppyDrive::Access FloppyDrive::ensure_open() {
    if (!node_->is_open() || gone_ || !refusal_.empty()) return reopen();
    return look_at_drive();
}

// Reported once.
uint8_t FloppyDrive::take_change() {
    change_pending_ = false;
    return DISK_CHANGED;
}

// A closed node is not opened just to look, and an open one is let go afterwards so that other
// programs can have the drive between transfers. A diskette changed meanwhile shows at the next
// reopen().
bool FloppyDrive::poll() {
    const std::string before = describe();
    if (node_->is_open()) (void)look_at_drive();
    release();
    return describe() != before;
}

// Not a pure lookup: EROFS, ENOMEDIUM and a missing device also update the drive's state, and the
// last of these closes the node. Callers must not count on an open device afterwards.
uint8_t FloppyDrive::status_of_errno(int error) {
    if (error == 0) return DISK_OK;
    if (error == EIO || error == ENODATA) return DISK_CRC_ERROR;
    if (error == EROFS) {
        write_protected_ = true;
        return DISK_WRITE_PROTECTED;
    }
    if (error == ENOMEDIUM) {
        present_ = false;
        forget_medium();
        return DISK_TIMEOUT;
    }
    if (device_gone(error)) {
        lose_device("no such drive");
        return DISK_TIMEOUT;
    }
    if (error == EINVAL) return DISK_SECTOR_NOT_FOUND;
    return DISK_CONTROLLER;
}

// Gives the order of the probe. A 1.2 MB drive tries RATE_500K and then RATE_300K, a 720 KB drive
// only RATE_250K, and once a rate has read the diskette it is the only candidate.
std::vector<uint8_t> FloppyDrive::rates() const {
    if (rate_) return {*rate_};
    if (!type_.high_density) return {type_.double_rate};
    return {RATE_500K, type_.double_rate};
}

bool FloppyDrive::layout_allowed(int sectors, int size_code) const {
    const bool family_1200k = type_.cmos_code == CMOS_TYPE_1200K || three_mode();
    if (size_code == 2 && sectors == 9) return true;
    if (size_code == 2 && sectors == 18) return type_.cmos_code == CMOS_TYPE_1440K && type_.high_density;
    if ((size_code == 2 && sectors == 15) || (size_code == 3 && sectors == 8)) return family_1200k;
    return false;
}

namespace {

floppy_struct driver_geometry(const FloppyDrive::Geometry& geometry) {
    // Size code 3 gives 1024 / 512 = 2, so eight such sectors count as 16 blocks. Codes below 2
    // would give 0; transfer() and format() keep them off this path.
    const unsigned per_block = (128u << geometry.size_code) / BLOCK;
    floppy_struct prm{};
    prm.sect = static_cast<unsigned>(geometry.sectors) * per_block;  // in 512-byte units
    prm.head = floppy::HEADS;
    // A fixed upper bound, not the diskette's real cylinder count; transfer() and format() turn
    // away cylinders from this number on.
    prm.track = static_cast<unsigned>(floppy::MAX_CYLINDERS - 4);
    prm.size = prm.sect * prm.head * prm.track;
    prm.gap = geometry.gap;
    // The size code goes above the rate as its distance from 2, in bits 3 to 5: 1024-byte sectors
    // at RATE_500K give 08h, 512-byte sectors at RATE_300K give 01h.
    prm.rate = static_cast<unsigned char>(geometry.rate | (((geometry.size_code - 2) & 7) << 3));
    prm.spec1 = SPECIFY_1;
    prm.fmt_gap = geometry.format_gap;
    return prm;
}

// Gap lengths and spec1 are not compared, so a difference there alone does not count as the driver
// having replaced the geometry.
bool same_layout(const floppy_struct& a, const floppy_struct& b) {
    return a.size == b.size && a.sect == b.sect && a.head == b.head && a.track == b.track && a.rate == b.rate &&
           a.stretch == b.stretch;
}

}  // namespace

// The driver drops a geometry of ours when it sees the change line and
// then guesses one itself, so what it holds is asked each time.
bool FloppyDrive::in_force() {
    if (!set_) return false;
    floppy_struct now{};
    return node_->control(FDGETPRM, &now) == 0 && same_layout(now, driver_geometry(*set_));
}

bool FloppyDrive::apply(const Geometry& geometry) {
    if (set_ == geometry && in_force()) return true;
    floppy_struct prm = driver_geometry(geometry);
    // On refusal set_ and confirmed_ keep describing the geometry accepted before.
    if (node_->control(FDSETPRM, &prm) != 0) return false;
    // A sector read under this size and rate confirms it, whatever the track's end.
    if (!set_ || set_->size_code != geometry.size_code || set_->rate != geometry.rate) confirmed_ = false;
    set_ = geometry;
    return true;
}

DiskReply FloppyDrive::call(const DiskRequest& request, const uint8_t* table) {
    switch (request.function) {
    // Does not touch the device, so a pending change is still pending after a reset.
    case DISK_RESET: return reply(DISK_OK);
    case DISK_READ:
    case DISK_WRITE:
    case DISK_VERIFY:
    case DISK_FORMAT: return transfer(request, table);
    case DISK_CHANGE_LINE: {
        const Access access = ensure_open();
        if (access != Access::READY || !present_) return reply(DISK_TIMEOUT);
        if (change_pending_) return reply(take_change());
        return reply(DISK_OK);
    }
    case DISK_SET_DASD_TYPE:
    case DISK_SET_MEDIA_TYPE: {
        const Access access = ensure_open();
        if (access != Access::READY || !present_) return reply(DISK_TIMEOUT);
        // Kept for format(), which compares it with the request's sector count. Neither of these
        // two functions uses up a pending change.
        if (request.function == DISK_SET_MEDIA_TYPE) media_sectors_ = request.sector;
        return reply(DISK_OK);
    }
    default: return reply(DISK_BAD_COMMAND);
    }
}

DiskReply FloppyDrive::transfer(const DiskRequest& request, const uint8_t* table) {
    if (request.count == 0) return reply(DISK_BAD_COMMAND);
    const Access access = ensure_open();
    if (access != Access::READY || !present_) return reply(DISK_TIMEOUT);
    // Comes before any data moves, so nothing is read from or written to a new diskette until the
    // caller has been told of it.
    if (change_pending_) return reply(take_change());
    if (request.head >= floppy::HEADS) return reply(DISK_BAD_COMMAND);
    const bool writes = request.function == DISK_WRITE || request.function == DISK_FORMAT;
    if (writes && write_protected_) return reply(DISK_WRITE_PROTECTED);
    if (request.function == DISK_FORMAT) return raw_ ? raw_format(request, table) : format(request, table);

    const int n = table[PARAMETER_SIZE_CODE];
    if (n > 6) return reply(DISK_BAD_COMMAND);
    // The driver moves 512-byte blocks: smaller sectors only raw.
    if (n < 2 && !raw_) return reply(DISK_SECTOR_NOT_FOUND);
    if (request.cylinder >= floppy::MAX_CYLINDERS - 4) return reply(DISK_SECTOR_NOT_FOUND);
    const int last = table[PARAMETER_LAST_SECTOR];
    const int first = request.sector;
    // Sector numbers start at 1, and blocks() subtracts 1 to get an offset, so 0 must not get past
    // here.
    if (first == 0 || first > last) return reply(DISK_SECTOR_NOT_FOUND);

    const size_t size = size_t{128} << n;
    // The plan may cover fewer sectors than asked for. Its stop status is returned at once when
    // none can move, otherwise after the planned ones have moved without error.
    const CallRun planned = call_run(request, last, size);
    const int run = planned.sectors;
    if (run == 0) return reply(planned.stop);

    uint8_t* data = request.buffer;
    // A verify is a real read into a scratch buffer that is kept between calls; the caller's
    // buffer is not used.
    if (request.function == DISK_VERIFY) {
        scratch_.resize(size_t(run) * size);
        data = scratch_.data();
    }
    const bool writing = request.function == DISK_WRITE;
    const DiskReply got = raw_ ? run_raw(request, run, data, writing, table)
                               : run_blocks(request, run, data, writing, table);
    if (got.status != DISK_OK) return got;
    return reply(planned.stop, run);
}

// Needs a geometry set by apply(), because the driver turns the offset back into a position with
// the same sectors per track. With 9 sectors of 512 bytes, cylinder 1, head 1, sector 5 lies at (1
// * 2 + 1) * 4608 + 4 * 512 = 15872.
int FloppyDrive::blocks(const DiskRequest& request, int first, int count, uint8_t* data, bool writing) {
    const size_t size = size_t{128} << set_->size_code;
    const uint64_t per_track = uint64_t(set_->sectors) * size;
    const uint64_t offset = (uint64_t(request.cylinder) * floppy::HEADS + request.head) * per_track +
                            uint64_t(first - 1) * size;
    const size_t length = size_t(count) * size;
    for (int attempt = 0;; ++attempt) {
        const int error = writing ? node_->write(offset, std::span<const uint8_t>(data, length))
                                  : node_->read(offset, std::span<uint8_t>(data, length));
        // Moved under a geometry the driver guessed meanwhile: again, under ours.
        if (attempt == 1 || in_force()) return error;
        if (!apply(*set_)) return EIO;
    }
}

DiskReply FloppyDrive::run_blocks(const DiskRequest& request, int run, uint8_t* data, bool writing,
                                  const uint8_t* table) {
    const int n = table[PARAMETER_SIZE_CODE];
    const size_t size = size_t{128} << n;
    const int first = request.sector;
    // rates() returns a copy, so setting rate_ inside the loop does not disturb it. A new rate
    // makes apply() clear confirmed_, so each candidate has to prove itself.
    for (const uint8_t rate : rates()) {
        // The geometry ends at the last sector asked for, not the table's: the
        // driver reads ahead to the end of its track, and a sector the medium
        // lacks there costs retries (or, on an emulated controller, brings the
        // next track's sectors).
        if (!apply({n, first + run - 1, rate, table[PARAMETER_GAP], table[PARAMETER_FORMAT_GAP]}))
            return reply(DISK_SECTOR_NOT_FOUND);
        int error = blocks(request, first, run, data, writing);
        if (error == 0) {
            confirmed_ = true;
            rate_ = rate;
            return reply(DISK_OK, run);
        }
        if (error != EIO) return reply(status_of_errno(error));
        // The run failed as a whole: find the sector that did.
        int done = 0;
        // A single-sector run has already failed on its own and is not repeated. In a run of five
        // with a bad third sector, done stops at 2, which is both the count moved and the index of
        // the bad one.
        for (; done < run && run > 1; ++done) {
            error = blocks(request, first + done, 1, data + done * size, writing);
            if (error != 0) break;
            confirmed_ = true;
            rate_ = rate;
        }
        if (done == run) return reply(DISK_OK, run);
        if (error != EIO) return reply(status_of_errno(error), done);
        // The confirmation may stem from an earlier call under the same size and rate; then even a
        // first sector that fails is a bad sector and not a wrong geometry.
        if (confirmed_) {
            // Zeroes keep earlier buffer contents from passing for data of the failed sector.
            if (!writing) std::memset(data + done * size, 0, size);
            return reply(DISK_CRC_ERROR, done);
        }
        // Nothing moves under this geometry: the next rate, if any.
    }
    return reply(DISK_SECTOR_NOT_FOUND);
}

// Any failure just moves on to the next rate, so the caller learns only that no address mark could
// be read. The READ ID is done on cylinder 0, head 0.
std::optional<uint8_t> FloppyDrive::sense_rate() {
    for (const uint8_t rate : rates()) {
        floppy_raw_cmd command = raw_command(node_->unit(), 0, 0, rate, {FDC_READ_ID, 0});
        command.flags = RAW_TRANSFER;
        if (node_->control(FDRAWCMD, &command) == 0 && status_of_result(command.reply) == DISK_OK) return rate;
    }
    return std::nullopt;
}

DiskReply FloppyDrive::run_raw(const DiskRequest& request, int run, uint8_t* data, bool writing,
                               const uint8_t* table) {
    if (!rate_) {
        rate_ = sense_rate();
        if (!rate_) return reply(DISK_ADDRESS_MARK);
    }
    const int n = table[PARAMETER_SIZE_CODE];
    const size_t size = size_t{128} << n;
    int done = 0;
    // A deleted sector ends the controller's run; the next run goes on after it.
    while (done < run) {
        const int first = request.sector + done;
        // The last-sector byte is the end of this run, not the table's: from sector 3 a run of 4
        // names 6, and the controller goes no further.
        floppy_raw_cmd command = raw_command(
            node_->unit(), request.head, request.cylinder, *rate_,
            {writing ? FDC_WRITE_DATA : FDC_READ_DATA, 0, request.cylinder, request.head,
             static_cast<uint8_t>(first), static_cast<uint8_t>(n), static_cast<uint8_t>(request.sector + run - 1),
             table[PARAMETER_GAP], 0xFF});
        command.flags = RAW_TRANSFER | (writing ? FD_RAW_WRITE : FD_RAW_READ);
        command.data = data + done * size;
        command.length = static_cast<long>(size_t(run - done) * size);
        if (const int error = node_->control(FDRAWCMD, &command); error != 0)
            return reply(status_of_errno(error), done);
        const uint8_t status = status_of_result(command.reply);
        const int stopped_at = command.reply[5];  // R of the result: the sector it ended on
        if ((command.reply[0] & ST0_ABNORMAL) == 0) return reply(DISK_OK, run);
        if (status != DISK_OK) {
            // The sector named in the result is the one that failed, so only those before it
            // count: a start at 3 and a stop at 5 make 2. The clamp keeps an odd result within the
            // run.
            const int reached = std::clamp(stopped_at - request.sector, done, run);
            return reply(status, reached);
        }
        // The deleted sector itself was transferred, hence the 1: a start at 1 and a stop at 4
        // continue with sector 5. The lower bound done + 1 guarantees that the loop ends.
        done = std::clamp(stopped_at - request.sector + 1, done + 1, run);
    }
    return reply(DISK_OK, run);
}

DiskReply FloppyDrive::format(const DiskRequest& request, const uint8_t* table) {
    const size_t list_size = size_t{4} * request.count;
    if (request.buffer == nullptr || list_size > request.buffer_size) return reply(DISK_DMA_OVERRUN);
    const uint8_t* list = request.buffer;
    // transfer() has turned away a count of 0 and the list fits the buffer, so the first entry's
    // size code exists.
    const int n = list[3];
    const int sectors = media_sectors_ != 0 ? media_sectors_ : request.count;
    bool standard = sectors == request.count && table[PARAMETER_FILL_BYTE] == FD_FILL_BYTE;
    for (int i = 0; i < request.count && standard; ++i) {
        const uint8_t* field = list + 4 * i;
        // Entries are cylinder, head, sector, size code. An interleaved list such as 1, 6, 2 fails
        // at its second entry, where 2 is expected.
        standard = field[0] == request.cylinder && field[1] == request.head && field[2] == i + 1 && field[3] == n;
    }
    if (!standard) {
        notice_ = name() + ": the Linux floppy driver formats only standard tracks (sectors 1 upward of one "
                           "size, fill byte F6h); this kernel has no raw controller commands";
        return reply(DISK_MEDIA_TYPE);
    }
    if (n < 2 || n > 6 || !layout_allowed(request.count, n)) {
        // The code comes straight from the caller's list and may be up to 255 here, so it is
        // masked to keep the shift in range.
        notice_ = name() + " cannot format " + std::to_string(request.count) + " x " +
                  std::to_string(size_t{128} << (n & 7)) + " sectors";
        return reply(DISK_MEDIA_TYPE);
    }
    if (request.cylinder >= floppy::MAX_CYLINDERS - 4) return reply(DISK_SEEK);
    // Of the layouts let through above, only nine sectors of 512 bytes are double density.
    const uint8_t rate = request.count == 9 && n == 2 ? type_.double_rate : RATE_500K;
    if (!apply({n, request.count, rate, table[PARAMETER_GAP], table[PARAMETER_FORMAT_GAP]})) return reply(DISK_MEDIA_TYPE);
    int error = node_->control(FDFMTBEG, nullptr);
    if (error == 0) {
        format_descr track{0, request.head, request.cylinder};
        error = node_->control(FDFMTTRK, &track);
        // Sent even if the track failed, so that the driver leaves format mode; the track's own
        // error takes precedence.
        const int ended = node_->control(FDFMTEND, nullptr);
        if (error == 0) error = ended;
    }
    if (error != 0) return reply(status_of_errno(error));
    // The sectors written once with the fill: every controller then leaves
    // the same track, and the new track has taken a write.
    std::vector<uint8_t> filled(size_t(request.count) << (7 + n), FD_FILL_BYTE);
    error = blocks(request, 1, request.count, filled.data(), true);
    if (error != 0) return reply(status_of_errno(error));
    rate_ = rate;
    confirmed_ = true;
    return reply(DISK_OK, request.count);
}

DiskReply FloppyDrive::raw_format(const DiskRequest& request, const uint8_t* table) {
    const size_t list_size = size_t{4} * request.count;
    if (request.buffer == nullptr || list_size > request.buffer_size) return reply(DISK_DMA_OVERRUN);
    const int n = request.buffer[3];
    if (n > 6) return reply(DISK_BAD_COMMAND);
    const size_t track_bytes = size_t(request.count) << (7 + n);
    // A track of a known layout keeps to the drive type; any other list
    // is the controller's to take or refuse.
    const bool known = (n == 2 && (request.count == 9 || request.count == 15 || request.count == 18)) ||
                       (n == 3 && request.count == 8);
    // Data per track decides: 16 sectors of 256 bytes make 4096 and count as double density, 8 of
    // 1024 make 8192 and need a high-density drive.
    const bool double_density = track_bytes <= 9 * 512;
    if ((known && !layout_allowed(request.count, n)) || (!double_density && !type_.high_density)) {
        notice_ = name() + " cannot format " + std::to_string(request.count) + " x " +
                  std::to_string(size_t{128} << n) + " sectors";
        return reply(DISK_MEDIA_TYPE);
    }
    const uint8_t rate = double_density ? type_.double_rate : RATE_500K;
    floppy_raw_cmd command =
        raw_command(node_->unit(), request.head, request.cylinder, rate,
                    {FDC_FORMAT, 0, static_cast<uint8_t>(n), request.count, table[PARAMETER_FORMAT_GAP],
                     table[PARAMETER_FILL_BYTE]});
    command.flags = RAW_TRANSFER | FD_RAW_WRITE;
    // What the controller takes in while formatting is the address list, four bytes per sector, so
    // the length is the list's and not the track's.
    command.data = request.buffer;
    command.length = static_cast<long>(list_size);
    if (const int error = node_->control(FDRAWCMD, &command); error != 0) return reply(status_of_errno(error));
    if (const uint8_t status = status_of_result(command.reply); status != DISK_OK) return reply(status);
    rate_ = rate;
    return reply(DISK_OK, request.count);
}

}  // namespace platform::device
