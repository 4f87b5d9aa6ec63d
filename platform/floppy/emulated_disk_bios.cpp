/*
 * Answers BIOS-style disk requests for two drives, using the diskette and change line held by each
 * Drive together with a fault set kept here per drive. call picks the drive by number and sorts
 * out the function; transfer checks the medium and walks the sectors, or hands a format request
 * on. The parameter table comes from the interrupt vectors, with the built-in one when that
 * pointer is null, and it sets the sector size, the last sector and the fill byte.
 */
#include "platform/floppy/emulated_disk_bios.h"

#include <algorithm>
#include <cstring>

namespace platform::floppy {

namespace {

constexpr int TABLE_SIZE_CODE = 3;
constexpr int TABLE_LAST_SECTOR = 4;
constexpr int TABLE_FILL_BYTE = 8;

DiskReply reply(uint8_t status, int done = 0) {
    return DiskReply{status, static_cast<uint8_t>(done)};
}

// The sector the controller finds for this address field, if any.
template <typename TrackType>
auto find_sector(TrackType& track, int cylinder, int head, int r, int n) -> decltype(&track.sectors[0]) {
    // The whole address must match, size code included: a 1024-byte sector (code 3) is not found
    // while the table says 512 (code 2).
    for (auto& sector : track.sectors) {
        if (sector.fm || sector.error == SectorError::ID_CRC ||
            sector.error == SectorError::NO_ADDRESS_MARK) {
            continue;
        }
        if (sector.c == cylinder && sector.h == head && sector.r == r && sector.n == n) {
            return &sector;
        }
    }
    return nullptr;
}

}  // namespace

// Request drive 0 is a and drive 1 is b. Only their addresses are kept, so both must outlive this
// object.
EmulatedDiskBios::EmulatedDiskBios(Drive& a, Drive& b, const InterruptVectors& vectors)
    : drives_{&a, &b}, vectors_(vectors) {}

DiskReply EmulatedDiskBios::call(const DiskRequest& request) {
    if (request.drive > 1) return reply(DISK_BAD_COMMAND);
    Drive& drive = *drives_[request.drive];
    const DriveFaults& faults = faults_[request.drive];
    // An absent drive refuses every function, reset included, and this is settled before an
    // injected time-out.
    if (!drive.present()) return reply(DISK_BAD_COMMAND);
    if (faults.time_out) return reply(DISK_TIMEOUT);
    bool ready = drive.has_diskette() && !faults.not_ready;

    switch (request.function) {
    case DISK_RESET: return reply(DISK_OK);
    case DISK_READ:
    case DISK_WRITE:
    case DISK_VERIFY:
    case DISK_FORMAT: return transfer(drive, faults, request);
    case DISK_CHANGE_LINE:
        if (!ready) return reply(DISK_TIMEOUT);
        if (drive.change_line()) {
            drive.clear_change_line();
            return reply(DISK_CHANGED);
        }
        return reply(DISK_OK);
    case DISK_SET_DASD_TYPE:
    case DISK_SET_MEDIA_TYPE: return reply(ready ? DISK_OK : DISK_TIMEOUT);
    default: return reply(DISK_BAD_COMMAND);
    }
}

bool EmulatedDiskBios::readable(const Drive& drive, const Diskette& diskette,
                                const Track& track) const {
    if (!track.formatted) return false;
    if (density_of(track.rate) != diskette.density()) return false;
    if (diskette.density() == Density::DD && is_hd_layout(track)) return false;
    if (std::all_of(track.sectors.begin(), track.sectors.end(),
                    [](const Sector& sector) { return sector.fm; })) {
        return false;
    }
    // On a plain 1.44 MB drive a 500 kbps track of 15 x 512 is refused here, while 18 x 512
    // passes.
    if (drive.cmos_code() == CMOS_TYPE_1440K && !drive.three_mode() && needs_360_rpm(track)) {
        return false;
    }
    return true;
}

DiskReply EmulatedDiskBios::transfer(Drive& drive, const DriveFaults& faults,
                                     const DiskRequest& request) {
    if (request.count == 0) return reply(DISK_BAD_COMMAND);
    if (!drive.has_diskette() || faults.not_ready) return reply(DISK_TIMEOUT);
    // A transfer that finds the change line up moves nothing and lowers it, so the same request
    // sent again goes on to the later checks.
    if (drive.change_line()) {
        drive.clear_change_line();
        return reply(DISK_CHANGED);
    }
    if (request.head >= HEADS) return reply(DISK_BAD_COMMAND);
    Diskette& diskette = *drive.diskette();
    bool writes = request.function == DISK_WRITE || request.function == DISK_FORMAT;
    if (writes && (diskette.write_protected() || faults.write_protect)) {
        return reply(DISK_WRITE_PROTECTED);
    }
    // Chosen ahead of the format branch, since a format takes its fill byte from the table as
    // well.
    const uint8_t* table = vectors_.diskette_parameters != nullptr
                               ? vectors_.diskette_parameters
                               : BIOS_PARAMETER_TABLE.data();
    if (request.function == DISK_FORMAT) return format(drive, request, table);

    int cylinder = request.cylinder;
    int head = request.head;
    // A cylinder past the end gets the same status as an unreadable track, and the track array is
    // not indexed with it.
    if (cylinder >= MAX_CYLINDERS) return reply(DISK_ADDRESS_MARK);
    const Track& track = diskette.track(cylinder, head);
    if (!readable(drive, diskette, track)) return reply(DISK_ADDRESS_MARK);

    int n = table[TABLE_SIZE_CODE];
    int last_sector = table[TABLE_LAST_SECTOR];
    if (n > 6) return reply(DISK_BAD_COMMAND);
    size_t size = size_t{128} << n;
    bool moves_data = request.function != DISK_VERIFY;

    for (int done = 0; done < request.count; ++done) {
        int r = request.sector + done;
        // Sector 0 can only come up in the first round. The upper limit is the table's, not the
        // track's: with a last sector of 9, a read stops after sector 9 even on a track of 18.
        if (r == 0 || r > last_sector) return reply(DISK_SECTOR_NOT_FOUND, done);
        const Sector* found = find_sector(track, cylinder, head, r, n);
        if (found == nullptr) return reply(DISK_SECTOR_NOT_FOUND, done);
        if (moves_data &&
            (request.buffer == nullptr || (static_cast<size_t>(done) + 1) * size > request.buffer_size)) {
            return reply(DISK_DMA_OVERRUN, done);
        }
        // A verify needs no buffer: it runs the same search and error checks with a null place and
        // copies nothing.
        uint8_t* place = moves_data ? request.buffer + done * size : nullptr;

        if (request.function == DISK_WRITE) {
            Sector& sector = *find_sector(diskette.track_for_change(cylinder, head), cylinder,
                                          head, r, n);
            sector.data.assign(place, place + size);
            sector.error = SectorError::NONE;
            sector.deleted = false;
            // A write skips the error tests below, so an injected bad sector fails reads and
            // verifies but not writes.
            continue;
        }
        // A missing data mark ends the call before this sector is copied, whereas a CRC error is
        // reported after the copy.
        if (found->error == SectorError::NO_DATA_MARK) return reply(DISK_ADDRESS_MARK, done);
        if (place != nullptr) {
            size_t copied = std::min(size, found->data.size());
            std::memcpy(place, found->data.data(), copied);
            std::memset(place + copied, 0, size - copied);
        }
        bool bad = found->error == SectorError::DATA_CRC ||
                   std::find(faults.bad_sectors.begin(), faults.bad_sectors.end(),
                             DriveFaults::Place{static_cast<uint8_t>(cylinder),
                                                static_cast<uint8_t>(head),
                                                static_cast<uint8_t>(r)}) != faults.bad_sectors.end();
        if (bad) return reply(DISK_CRC_ERROR, done);
    }
    return reply(DISK_OK, request.count);
}

DiskReply EmulatedDiskBios::format(Drive& drive, const DiskRequest& request,
                                   const uint8_t* table) {
    size_t list_size = size_t{4} * request.count;
    if (request.buffer == nullptr || list_size > request.buffer_size) return reply(DISK_DMA_OVERRUN);
    if (request.cylinder >= MAX_CYLINDERS) return reply(DISK_SEEK);
    Diskette& diskette = *drive.diskette();
    Track track;
    track.formatted = true;
    track.rate = diskette.native_rate();
    for (int i = 0; i < request.count; ++i) {
        const uint8_t* field = request.buffer + 4 * i;
        Sector sector;
        sector.c = field[0];
        sector.h = field[1];
        sector.r = field[2];
        sector.n = field[3];
        // Returning here drops the half-built track, so the diskette keeps the old one.
        if (sector.n > 6) return reply(DISK_BAD_COMMAND);
        sector.data.assign(sector.nominal_size(), table[TABLE_FILL_BYTE]);
        track.sectors.push_back(std::move(sector));
    }
    // A double-density medium cannot hold a high-density layout: the track
    // is left unreadable, as on a real drive.
    if (diskette.density() == Density::DD && is_hd_layout(track)) {
        // Fifteen 512-byte sectors hold 7680 bytes, above the limit of 6144, and end here; nine
        // hold 4608 and are stored.
        diskette.unformat_track(request.cylinder, request.head);
    } else {
        diskette.set_track(request.cylinder, request.head, std::move(track));
    }
    return reply(DISK_OK, request.count);
}

}  // namespace platform::floppy
