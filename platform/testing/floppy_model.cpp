/*
 * Simulates a floppy drive and its diskette behind the Linux floppy driver's ioctl and block
 * interface, for tests. A Node counts itself in and out of the model and forwards requests to
 * control() and transfer(), while the disk, geometry, change state and counters live in the model
 * that its nodes share. Block transfers find sectors through the current geometry, whereas raw
 * commands bypass it and address sectors by their recorded IDs. Both ask readable() whether the
 * drive can read the track at the requested rate, and both ways of formatting end in
 * format_track(). After a disk change, an open or FDFLUSH must clear the change flag before data
 * moves, and the first transfer then replaces the geometry with a guess.
 */
#include "platform/testing/floppy_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/testing/device_model.h"

namespace platform::testing {

namespace {

// Looks at the low two bits alone, because a geometry's rate byte also carries the sector size
// code from bit 3 up: a rate of 8 (1024-byte sectors) still gives 500.
constexpr int kbps_of(int rate) {
    switch (rate & 3) {
    case 0: return 500;
    case 1: return 300;
    case 2: return 250;
    default: return 1000;
    }
}

// Rate and speed together set how many bits one turn holds: 500 kbps gives 100000 bits at 300 rpm
// but about 83333 at 360 rpm. That is why readable() needs both.
struct Recording {
    int kbps;
    int rpm;
};

Recording recording_of(const device::Layout& layout) {
    if (layout.sectors_per_track == 18) return {500, 300};
    if (layout.sectors_per_track == 9) return {250, 300};
    return {500, 360};  // the 1.2 MB family
}

// A track holds about 80 % of its raw bits as sector data.
bool fits(int kbps, int rpm, size_t bytes) { return bytes * 10 <= size_t(kbps) * 1000 / 8 * 60 / size_t(rpm) * 8; }

}  // namespace

// The pattern offset runs on through cylinder, head and sector in the order image() uses, so
// image() with the same layout returns pattern_byte(0), pattern_byte(1) and so on. With 18 sectors
// of 512 bytes, head 1 of cylinder 0 starts at offset 9216.
FloppyDisk FloppyDisk::diskette(const device::Layout& layout, uint8_t seed) {
    FloppyDisk disk;
    const Recording how = recording_of(layout);
    uint64_t offset = 0;
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            FloppyTrack& track = disk.track(c, h);
            track.formatted = true;
            track.kbps = how.kbps;
            track.rpm = how.rpm;
            for (int r = 1; r <= layout.sectors_per_track; ++r) {
                FloppySector sector{static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                                    static_cast<uint8_t>(layout.size_code()), {}, false, false};
                sector.data.resize(layout.block_size);
                for (uint8_t& byte : sector.data) byte = pattern_byte(offset++, seed);
                track.sectors.push_back(std::move(sector));
            }
        }
    return disk;
}

// Matches on the sector number alone and returns the first hit. The pointer goes into the track's
// vector, so formatting that track again invalidates it.
FloppySector* FloppyDisk::sector(int cylinder, int head, int r) {
    for (FloppySector& s : track(cylinder, head).sectors)
        if (s.r == r) return &s;
    return nullptr;
}

// Ignores CRC and deleted marks, so a test sees the stored bytes whatever a read would report.
std::vector<uint8_t> FloppyDisk::image(const device::Layout& layout) const {
    std::vector<uint8_t> bytes;
    bytes.reserve(layout.bytes());
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h)
            for (int r = 1; r <= layout.sectors_per_track; ++r) {
                const auto& sectors = track(c, h).sectors;
                const auto found = std::find_if(sectors.begin(), sectors.end(), [&](const FloppySector& s) {
                    return s.r == r && s.n == layout.size_code();
                });
                // A missing or differently sized sector becomes a block of zeros, which keeps
                // later sectors at their proper offsets. The data size is checked besides the size
                // code because a raw format can record an ID whose code disagrees with the data
                // length.
                if (found == sectors.end() || found->data.size() != layout.block_size)
                    bytes.insert(bytes.end(), layout.block_size, 0);
                else
                    bytes.insert(bytes.end(), found->data.begin(), found->data.end());
            }
    return bytes;
}

// Holds a reference to the model, so the model must outlive it. Methods return 0 or an errno value
// directly, and EBADF while the node is closed.
class FloppyModel::Node final : public device::FloppyNode {
public:
    Node(FloppyModel& model) : model_(model) {}
    ~Node() override { close(); }
    const std::string& path() const override { return model_.path_; }
    int unit() const override { return 0; }
    int open() override {
        // Closing first keeps open_nodes_ balanced when an open node is opened again.
        close();
        const int error = model_.open_node(read_only_);
        // An empty drive still leaves the node open, so that the drive can be polled through
        // control(); the caller gets ENOMEDIUM all the same and the node counts until close().
        if (error == 0 || error == ENOMEDIUM) {
            open_ = true;
            ++model_.open_nodes_;
        }
        return error;
    }
    void close() override {
        if (open_) --model_.open_nodes_;
        open_ = false;
    }
    bool is_open() const override { return open_; }
    bool read_only() const override { return read_only_; }
    int control(unsigned long request, void* argument) override {
        return open_ ? model_.control(request, argument) : EBADF;
    }
    int read(uint64_t offset, std::span<uint8_t> data) override {
        return open_ ? model_.transfer(offset, data.data(), data.size(), false) : EBADF;
    }
    int write(uint64_t offset, std::span<const uint8_t> data) override {
        if (!open_) return EBADF;
        // This is the protection seen at open time; transfer() checks the disk now in the drive as
        // well, which may have been swapped since.
        if (read_only_) return EROFS;
        // Casting const away is harmless here because transfer() only reads from the buffer when
        // `write` is true.
        return model_.transfer(offset, const_cast<uint8_t*>(data.data()), data.size(), true);
    }

private:
    FloppyModel& model_;
    bool open_ = false;
    bool read_only_ = false;
};

FloppyModel::FloppyModel(Drive drive, std::optional<FloppyDisk> disk, std::string path)
    : drive_(drive), path_(std::move(path)), disk_(std::move(disk)) {}

FloppyModel::~FloppyModel() = default;

std::unique_ptr<device::FloppyNode> FloppyModel::node() { return std::make_unique<Node>(*this); }

// Sets two flags that clear at different times. change_flag_ blocks data until an open or FDFLUSH
// finds a disk, while line_active_ outlasts that and makes the next transfer guess the geometry.
void FloppyModel::changed() {
    change_flag_ = true;
    line_active_ = true;
    ++generation_;
    // The driver drops a geometry set by FDSETPRM at a change.
    geometry_.reset();
}

void FloppyModel::insert(FloppyDisk disk) {
    disk_ = std::move(disk);
    changed();
}

std::optional<FloppyDisk> FloppyModel::eject() {
    std::optional<FloppyDisk> out = std::move(disk_);
    // Moving from an optional leaves it engaged with a moved-from disk, so without the reset the
    // drive would still seem to hold one.
    disk_.reset();
    changed();
    return out;
}

// Counts as a single change: generation_ rises by one, where eject() followed by insert() raises
// it by two.
void FloppyModel::swap(FloppyDisk disk) {
    disk_ = std::move(disk);
    changed();
}

int FloppyModel::open_node(bool& read_only) {
    read_only = false;
    if (busy_) return EBUSY;
    // The blocking open revalidates: the change is seen and, with a
    // diskette there, cleared.
    if (!disk_) return ENOMEDIUM;
    // line_active_ stays set, so the first transfer after this open still guesses the geometry.
    change_flag_ = false;
    read_only = disk_->write_protected;
    return 0;
}

bool FloppyModel::readable(const FloppyTrack& track, int kbps) const {
    if (!track.formatted) return false;
    // A 720 KB drive has no high-density electronics at all.
    if (drive_.cmos == 3 && kbps == 500) return false;
    const int drive_rpm = drive_.cmos == 2 ? 360 : 300;
    // Bits per revolution must match those recorded.
    const auto matches = [&](int rpm) { return kbps * track.rpm == track.kbps * rpm; };
    return matches(drive_rpm) || (drive_.three_mode && kbps == 500 && matches(360));
}

// Chooses the speed for a format. A three-mode drive at 500 kbps goes by the amount of data: 15
// sectors of 512 (7680) or 8 of 1024 (8192) get 360 rpm, while 18 of 512 (9216) get 300.
int FloppyModel::recording_rpm(int kbps, size_t track_bytes) const {
    if (drive_.cmos == 2) return 360;
    if (drive_.three_mode && kbps == 500 && track_bytes <= 8192) return 360;
    return 300;
}

// Callers must have checked that a disk is present. An unsupported rate returns before the track
// is touched, but a track that is too long has already lost its old contents when EIO comes back.
int FloppyModel::format_track(int cylinder, int head, int kbps, const std::vector<FloppySector>& sectors) {
    if (drive_.cmos == 3 && kbps == 500) return EIO;
    size_t bytes = 0;
    for (const FloppySector& s : sectors) bytes += s.data.size();
    const int rpm = recording_rpm(kbps, bytes);
    FloppyTrack& track = disk_->track(cylinder, head);
    track = {};
    if (!fits(kbps, rpm, bytes)) return EIO;  // the track is left unreadable
    track.formatted = true;
    track.kbps = kbps;
    track.rpm = rpm;
    track.sectors = sectors;
    ++counters_.track_formats;
    return 0;
}

int FloppyModel::control(unsigned long request, void* argument) {
    switch (request) {
    case FDGETDRVPRM: {
        floppy_drive_params params{};
        params.cmos = static_cast<signed char>(drive_.cmos);
        params.tracks = 80;
        // Revolutions per second: 360 rpm is 6 and 300 rpm is 5.
        params.rps = drive_.cmos == 2 ? 6 : 5;
        params.max_errors = max_errors_;
        *static_cast<floppy_drive_params*>(argument) = params;
        return 0;
    }
    case FDPOLLDRVSTAT: {
        floppy_drive_struct state{};
        // Polling reports the change without clearing it, so repeated polls see the same flag.
        if (change_flag_) state.flags |= FD_DISK_CHANGED;
        if (disk_ && !disk_->write_protected) state.flags |= FD_DISK_WRITABLE;
        state.generation = generation_;
        *static_cast<floppy_drive_struct*>(argument) = state;
        return 0;
    }
    case FDSETPRM: {
        const floppy_struct& g = *static_cast<const floppy_struct*>(argument);
        const unsigned size = FD_SECTSIZE(&g);
        // Here sect, head, track and size count 512-byte blocks, not physical sectors. Eight
        // 1024-byte sectors on 77 cylinders are sect 16 and size 16 * 2 * 77 = 2464; an odd sect
        // would split a sector and is refused.
        if (static_cast<int>(g.sect) <= 0 || g.head == 0 || g.head > 2 || g.track == 0 || g.track > 80 ||
            g.stretch != 0 || size < 512 || g.sect % (size / 512) != 0 || g.size != g.sect * g.head * g.track)
            return EINVAL;
        // A geometry set between a disk change and the first transfer is lost, because that
        // transfer replaces it with the guess.
        geometry_ = g;
        ++counters_.set_geometry;
        return 0;
    }
    case FDGETPRM:
        if (!geometry_) return ENODEV;
        *static_cast<floppy_struct*>(argument) = *geometry_;
        return 0;
    case FDFLUSH:
        ++counters_.flushes;
        // With no disk in the drive the flag stays set, as it does after a failed open.
        if (disk_) change_flag_ = false;
        return 0;
    case FDSETMAXERRS: max_errors_ = *static_cast<const floppy_max_errors*>(argument); return 0;
    case FDGETMAXERRS: *static_cast<floppy_max_errors*>(argument) = max_errors_; return 0;
    case FDFMTBEG:
    case FDFMTEND: return 0;
    case FDFMTTRK: {
        // The driver formats only through a drive opened once.
        if (open_nodes_ != 1) return EBUSY;
        const format_descr& d = *static_cast<const format_descr*>(argument);
        // Formatting needs a geometry already in force, from FDSETPRM or an earlier guess, and the
        // track must lie inside it.
        if (!geometry_ || d.head >= geometry_->head || d.track >= geometry_->track) return EINVAL;
        if (!disk_ || change_flag_) return EIO;
        if (disk_->write_protected) return EROFS;
        const unsigned size = FD_SECTSIZE(&*geometry_);
        // Turns 512-byte blocks into physical sectors: sect 16 with 1024-byte sectors gives 8.
        const int count = static_cast<int>(geometry_->sect / (size / 512));
        const int n = FD_SIZECODE(&*geometry_);
        std::vector<FloppySector> sectors;
        for (int r = 1; r <= count; ++r)
            sectors.push_back({static_cast<uint8_t>(d.track), static_cast<uint8_t>(d.head), static_cast<uint8_t>(r),
                               static_cast<uint8_t>(n), std::vector<uint8_t>(size, FD_FILL_BYTE), false, false});
        return format_track(static_cast<int>(d.track), static_cast<int>(d.head), kbps_of(geometry_->rate), sectors);
    }
    case FDRAWCMD:
        if (!drive_.raw_commands) return EOPNOTSUPP;
        return raw(*static_cast<floppy_raw_cmd*>(argument));
    default: return ENOTTY;
    }
}

// Judges the whole disk by cylinder 0, head 0, and assumes 2 heads and 80 tracks. Eight sectors
// with n = 3 at 500 kbps give sect 16, size 2560 and rate 8. An unformatted first track gives no
// geometry, and block transfers then fail with EIO.
std::optional<floppy_struct> FloppyModel::guessed_geometry() const {
    if (!disk_) return std::nullopt;
    const FloppyTrack& track = disk_->track(0, 0);
    if (!track.formatted || track.sectors.empty()) return std::nullopt;
    const int n = track.sectors.front().n;
    if (n < 2) return std::nullopt;
    floppy_struct g{};
    g.sect = static_cast<unsigned>(track.sectors.size()) << (n - 2);
    g.head = 2;
    g.track = 80;
    g.size = g.sect * g.head * g.track;
    g.rate = static_cast<unsigned char>((track.kbps == 500 ? 0 : track.kbps == 300 ? 1 : 2) | ((n - 2) << 3));
    return g;
}

int FloppyModel::transfer(uint64_t offset, uint8_t* data, size_t length, bool write) {
    ++(write ? counters_.block_writes : counters_.block_reads);
    // Comes before the argument checks, so even a misaligned request uses up the pending guess.
    if (line_active_ && disk_ && !change_flag_) {
        line_active_ = false;
        geometry_ = guessed_geometry();
        ++counters_.guesses;
    }
    // A failure is charged max_errors_.abort retries, so tests can see what FDSETMAXERRS changes.
    // The EINVAL and EROFS returns bypass this and are not counted as failed transfers.
    const auto fail = [&] {
        ++counters_.failed_transfers;
        counters_.retries += static_cast<int>(max_errors_.abort);
        return EIO;
    };
    if (offset % 512 != 0 || length % 512 != 0) return EINVAL;
    // "Disk absent or changed during operation".
    if (!disk_ || change_flag_ || !geometry_) return fail();
    const floppy_struct& g = *geometry_;
    const unsigned size = FD_SECTSIZE(&g);
    const unsigned per = size / 512;
    const int n = FD_SIZECODE(&g);
    const int kbps = kbps_of(g.rate);
    if (write && disk_->write_protected) return EROFS;
    // Every sector must be there before anything moves: O_DIRECT fails as
    // a whole.
    std::vector<std::pair<FloppySector*, size_t>> pieces;
    // Maps 512-byte blocks to sectors. With sect 16, 2 heads and 1024-byte sectors, block 35 is
    // track index 2, so cylinder 1, head 0; index 3 within the track is sector 2, from its byte
    // 512.
    for (uint64_t block = offset / 512; block < (offset + length) / 512; ++block) {
        const uint64_t track_index = block / g.sect;
        const int cylinder = static_cast<int>(track_index / g.head);
        const int head = static_cast<int>(track_index % g.head);
        if (cylinder >= static_cast<int>(g.track) || cylinder >= FloppyDisk::CYLINDERS) return fail();
        const unsigned index = static_cast<unsigned>(block % g.sect);
        const int r = static_cast<int>(index / per) + 1;
        FloppyTrack& track = disk_->track(cylinder, head);
        if (!readable(track, kbps)) return fail();
        FloppySector* sector = nullptr;
        // Goes by number, size code and data length, not by the cylinder and head in the ID. If
        // several sectors match, the last one wins.
        for (FloppySector& s : track.sectors)
            if (s.r == r && s.n == n && s.data.size() == size) sector = &s;
        if (sector == nullptr || (!write && sector->crc_error)) return fail();
        pieces.emplace_back(sector, size_t(index % per) * 512);
    }
    if (!write) {
        // The driver reads on to its geometry's end of the last track.
        const uint64_t last_block = (offset + length) / 512 - 1;
        const uint64_t track_index = last_block / g.sect;
        FloppyTrack& track = disk_->track(static_cast<int>(track_index / g.head), static_cast<int>(track_index % g.head));
        // Looks for the sectors after the last one read. If the geometry says 18 and the track
        // holds 9, a read ending at sector 9 adds 9 read-ahead failures and their retries, yet
        // still succeeds.
        for (unsigned index = static_cast<unsigned>(last_block % g.sect) / per + 1; index < g.sect / per; ++index) {
            const int r = static_cast<int>(index) + 1;
            const bool there = readable(track, kbps) && std::any_of(track.sectors.begin(), track.sectors.end(),
                                                                    [&](const FloppySector& s) { return s.r == r && s.n == n; });
            if (!there) {
                ++counters_.read_ahead_failures;
                counters_.retries += static_cast<int>(max_errors_.abort);
            }
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto [sector, at] = pieces[i];
        if (write) {
            std::memcpy(sector->data.data() + at, data + i * 512, 512);
            sector->crc_error = false;
            sector->deleted = false;
        } else {
            std::memcpy(data + i * 512, sector->data.data() + at, 512);
        }
    }
    return 0;
}

// The return value tells whether the command could be run at all; a failure of the command itself
// returns 0 and shows in the reply bytes, so callers must check both.
int FloppyModel::raw(floppy_raw_cmd& command) {
    ++counters_.raw_commands;
    const int op = command.cmd[0] & 0x1F;
    const int head = (command.cmd[1] >> 2) & 1;
    const int kbps = kbps_of(command.rate);
    std::fill(std::begin(command.reply), std::end(command.reply), 0);
    command.reply_count = 7;
    uint8_t* reply = command.reply;
    reply[0] = static_cast<uint8_t>(command.cmd[1] & 7);
    // Answered before the disk check, so it works with an empty drive or a pending change.
    if (op == 0x04) {  // SENSE DRIVE STATUS
        command.reply_count = 1;
        return 0;
    }
    if (!disk_ || change_flag_) return EIO;
    const int cylinder = command.track;
    if (cylinder < 0 || cylinder >= FloppyDisk::CYLINDERS) return EINVAL;
    FloppyTrack& track = disk_->track(cylinder, head);
    // Marks the reply as failed, with the place where it stopped, and returns 0 because the
    // request itself was carried out.
    const auto abnormal = [&](uint8_t st1, uint8_t st2, int r) {
        reply[0] |= 0x40;
        reply[1] = st1;
        reply[2] = st2;
        reply[3] = static_cast<uint8_t>(cylinder);
        reply[4] = static_cast<uint8_t>(head);
        reply[5] = static_cast<uint8_t>(r);
        return 0;
    };
    if (op == 0x0A) {  // READ ID
        if (!readable(track, kbps) || track.sectors.empty()) return abnormal(0x01, 0, 0);
        // Reports the first sector on the track, since no rotation is modelled; repeated calls
        // give the same ID.
        const FloppySector& s = track.sectors.front();
        reply[3] = s.c;
        reply[4] = s.h;
        reply[5] = s.r;
        reply[6] = s.n;
        return 0;
    }
    if (op == 0x0D) {  // FORMAT TRACK
        if (disk_->write_protected) return abnormal(0x02, 0, 0);
        const int n = command.cmd[2];
        const int count = command.cmd[3];
        // The list holds four ID bytes for a sector (c, h, r, n), so 18 sectors need 72 bytes.
        if (command.length < 4L * count) return EINVAL;
        const auto* list = static_cast<const uint8_t*>(command.data);
        std::vector<FloppySector> sectors;
        for (int i = 0; i < count; ++i)
            sectors.push_back({list[4 * i], list[4 * i + 1], list[4 * i + 2], list[4 * i + 3],
                               std::vector<uint8_t>(size_t{128} << n, command.cmd[5]), false, false});
        if (format_track(cylinder, head, kbps, sectors) != 0) return abnormal(0x10, 0, 0);
        command.length = 0;
        return 0;
    }
    if (op == 0x06 || op == 0x05) {  // READ DATA, WRITE DATA
        const bool write = op == 0x05;
        const int n = command.cmd[5];
        const size_t size = size_t{128} << n;
        auto* data = static_cast<uint8_t*>(command.data);
        if (write && disk_->write_protected) return abnormal(0x02, 0, command.cmd[4]);
        if (!readable(track, kbps)) return abnormal(0x01, 0, command.cmd[4]);
        for (int r = command.cmd[4]; r <= command.cmd[6]; ++r) {
            // The buffer length can end the command before the last sector: sectors 1 to 18 of 512
            // bytes with a length of 4608 stop after 9.
            if (command.length < static_cast<long>(size)) break;
            FloppySector* sector = nullptr;
            for (FloppySector& s : track.sectors)
                if (s.c == command.cmd[2] && s.h == command.cmd[3] && s.r == r && s.n == n) sector = &s;
            // Unlike transfer(), sectors already handled stay moved, and command.length tells how
            // many bytes were left.
            if (sector == nullptr) return abnormal(0x04, 0, r);
            if (write) {
                std::memcpy(sector->data.data(), data, size);
                sector->crc_error = false;
                sector->deleted = false;
            } else {
                std::memcpy(data, sector->data.data(), std::min(size, sector->data.size()));
            }
            data += size;
            command.length -= static_cast<long>(size);
            // Checked after the copy, so the caller receives the bad or deleted sector's bytes
            // along with the error, and length already counts them as moved.
            if (!write && sector->crc_error) return abnormal(0x20, 0x20, r);
            if (!write && sector->deleted) return abnormal(0, 0x40, r);
        }
        reply[3] = command.cmd[2];
        reply[4] = command.cmd[3];
        reply[5] = static_cast<uint8_t>(command.cmd[6] + 1);
        reply[6] = static_cast<uint8_t>(n);
        return 0;
    }
    return EINVAL;
}

}  // namespace platform::testing
