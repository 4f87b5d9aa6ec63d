/*
 * Turns logical sector numbers into one-sector disk BIOS calls. One of the two mount methods runs
 * first and sets the geometry that transfer divides by; read_sector and write_sector then go
 * through io, which puts each fault to the critical-error handler, while transfer alone hands back
 * the bare status. All of them reach the BIOS through call, which sets this object's parameter
 * table just before each request.
 */
#include "platform/dos/diskette.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/disk_bios.h"
#include "platform/dos.h"

namespace platform::dos {

namespace {

// A 1.44MB table, used when none is installed.
constexpr std::array<uint8_t, PARAMETER_TABLE_SIZE> DEFAULT_TABLE = {
    0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

// A changed diskette answers 06h once before it reads; a few more are
// taken as a drive that keeps signalling changes.
constexpr int CHANGE_RETRIES = 3;

// The smallest code whose size, 128 shifted left by it, holds the bytes: 512 gives 2 and 1024
// gives 3.
uint8_t size_code_of(uint16_t bytes) {
    uint8_t code = 0;
    while ((128u << code) < bytes) ++code;
    return code;
}

}  // namespace

// Starting from a copy of the installed table keeps its other bytes; call changes only bytes 3 and
// 4. The vector itself stays untouched until the first call.
Diskette::Diskette(DiskBios& bios, InterruptVectors& vectors, uint8_t drive)
    : bios_(bios), vectors_(vectors), drive_(drive), previous_(vectors.diskette_parameters) {
    if (previous_) std::memcpy(table_.data(), previous_, table_.size());
    else table_ = DEFAULT_TABLE;
}

// Objects that overlap in time must go in reverse order of creation, or the vector would be left
// at the table of one already destroyed.
Diskette::~Diskette() { vectors_.diskette_parameters = previous_; }

uint8_t Diskette::call(uint8_t function, uint8_t cylinder, uint8_t head, uint8_t sector,
                       uint8_t size_code, uint8_t last_sector, uint8_t* buffer, size_t size) {
    table_[3] = size_code;
    table_[4] = last_sector;
    vectors_.diskette_parameters = table_.data();
    DiskRequest request;
    request.function = function;
    request.drive = drive_;
    request.head = head;
    request.cylinder = cylinder;
    request.sector = sector;
    request.count = 1;
    request.buffer = buffer;
    request.buffer_size = size;
    uint8_t status = DISK_OK;
    // Four attempts at most. A drive still reporting a change after them returns that status,
    // which critical_code turns into a general failure.
    for (int attempt = 0; attempt <= CHANGE_RETRIES; ++attempt) {
        status = bios_.call(request).status;
        if (status != DISK_CHANGED) break;
    }
    return status;
}

std::optional<Bpb> Diskette::mount() {
    std::vector<uint8_t> boot(1024);
    for (;;) {
        // Cleared on every round, so that after a fault parse_bpb cannot take the bytes of an
        // earlier attempt for this sector.
        std::fill(boot.begin(), boot.end(), 0);
        uint8_t status = call(DISK_READ, 0, 0, 1, 2, 18, boot.data(), boot.size());
        if (status == DISK_SECTOR_NOT_FOUND) {
            std::fill(boot.begin(), boot.end(), 0);
            status = call(DISK_READ, 0, 0, 1, 3, 8, boot.data(), boot.size());
        }
        bool ignored = false;
        if (status != DISK_OK) {
            int answer = call_critical_handler(vectors_, critical_code(status),
                                               critical_ax(drive_, false, DiskArea::SYSTEM));
            // Retry begins again with 512-byte sectors, as another diskette may be in the drive by
            // now. After Ignore the buffer is still parsed, and the mount succeeds if it holds a
            // usable parameter block.
            if (answer == ANSWER_RETRY) continue;
            if (answer != ANSWER_IGNORE) return std::nullopt;
            ignored = true;
        }
        std::optional<Bpb> bpb = parse_bpb(boot.data(), boot.size());
        if (!bpb) {
            // An ignored fault leaves nothing to go on; a readable sector
            // that is no FAT12 boot sector is DOS's general failure.
            if (ignored) return std::nullopt;
            int answer = call_critical_handler(vectors_, CRITICAL_GENERAL,
                                               critical_ax(drive_, false, DiskArea::SYSTEM));
            // Only Retry helps here: Ignore ends the mount just as Fail does, because there is no
            // geometry to go on with.
            if (answer == ANSWER_RETRY) continue;
            return std::nullopt;
        }
        bpb_ = *bpb;
        bytes_per_sector_ = bpb->bytes_per_sector;
        size_code_ = size_code_of(bytes_per_sector_);
        sectors_per_track_ = bpb->sectors_per_track;
        heads_ = bpb->heads;
        return bpb;
    }
}

uint8_t Diskette::mount_for_absolute() {
    std::vector<uint8_t> boot(1024);
    uint8_t status = call(DISK_READ, 0, 0, 1, 2, 18, boot.data(), boot.size());
    if (status == DISK_SECTOR_NOT_FOUND) status = call(DISK_READ, 0, 0, 1, 3, 8, boot.data(), boot.size());
    // Only a timeout stops the call. Any other fault, like a sector that does not parse, falls
    // back to the table, so diskettes without a FAT can still be read by sector.
    if (status == DISK_TIMEOUT) return status;
    std::optional<Bpb> bpb = status == DISK_OK ? parse_bpb(boot.data(), boot.size()) : std::nullopt;
    if (bpb) {
        bpb_ = *bpb;
        bytes_per_sector_ = bpb->bytes_per_sector;
        sectors_per_track_ = bpb->sectors_per_track;
        heads_ = bpb->heads;
    } else {
        const uint8_t* t = previous_ ? previous_ : DEFAULT_TABLE.data();
        // A size code of 2 gives 128 << 2 = 512 bytes; codes above 3 are held to 1024. bpb_ is not
        // set on this path, which transfer does not mind, but area depends on it.
        bytes_per_sector_ = static_cast<uint16_t>(128u << std::min<uint8_t>(t[3], 3));
        sectors_per_track_ = t[4] ? t[4] : 18;
        heads_ = 2;
    }
    size_code_ = size_code_of(bytes_per_sector_);
    return DISK_OK;
}

// With 18 sectors per track and 2 heads, sector 60 is cylinder 1 with 24 left over, so head 1 and
// sector 7, as BIOS sectors count from 1. The cylinder is checked before it is narrowed to a byte,
// or 256 would wrap round to cylinder 0.
uint8_t Diskette::transfer(bool write, uint32_t sector, uint8_t* buffer) {
    uint32_t per_cylinder = static_cast<uint32_t>(sectors_per_track_) * heads_;
    uint32_t cylinder = sector / per_cylinder;
    if (cylinder > 255) return DISK_SECTOR_NOT_FOUND;
    uint32_t in_cylinder = sector % per_cylinder;
    uint8_t head = static_cast<uint8_t>(in_cylinder / sectors_per_track_);
    uint8_t r = static_cast<uint8_t>(in_cylinder % sectors_per_track_ + 1);
    return call(write ? DISK_WRITE : DISK_READ, static_cast<uint8_t>(cylinder), head, r, size_code_,
                static_cast<uint8_t>(sectors_per_track_), buffer, bytes_per_sector_);
}

// The bounds are tested in rising order, so each test needs only its upper limit.
DiskArea Diskette::area(uint32_t sector) const {
    if (sector < bpb_.reserved_sectors) return DiskArea::SYSTEM;
    if (sector < bpb_.first_root) return DiskArea::FAT;
    if (sector < bpb_.first_data) return DiskArea::DIRECTORY;
    return DiskArea::DATA;
}

SectorStatus Diskette::io(bool write, uint32_t sector, uint8_t* buffer) {
    // There is no limit on retries: the handler decides when to stop. IGNORED lets the caller go
    // on although the sector was not transferred properly.
    for (;;) {
        uint8_t status = transfer(write, sector, buffer);
        if (status == DISK_OK) return SectorStatus::DONE;
        int answer = call_critical_handler(vectors_, critical_code(status),
                                           critical_ax(drive_, write, area(sector)));
        if (answer == ANSWER_RETRY) continue;
        return answer == ANSWER_IGNORE ? SectorStatus::IGNORED : SectorStatus::FAILED;
    }
}

SectorStatus Diskette::read_sector(uint32_t sector, uint8_t* buffer) { return io(false, sector, buffer); }

SectorStatus Diskette::write_sector(uint32_t sector, const uint8_t* buffer) {
    // The BIOS takes a writable buffer; the data is copied so it stays ours.
    std::vector<uint8_t> copy(buffer, buffer + bytes_per_sector_);
    return io(true, sector, copy.data());
}

}  // namespace platform::dos
