/*
 * Builds a PC around one diskette drive and runs the program's disk services and BIOS calls on it.
 * The constructor sets up the parameter table vector, the CMOS drive types and the buffers that
 * later calls depend on. detect_format, use_format or prepare_format then sets the current format,
 * from which whole-track transfers take their sector count and size. Track reads and writes share
 * one track buffer, so each replaces the previous contents.
 */
#include "zebimg/headless_machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "platform/vectors.h"

namespace zebimg {

namespace {


}  // namespace

HeadlessMachine::HeadlessMachine(platform::floppy::DiskDrive& drive, platform::DateTime now)
    : drive_a_(drive), clock_(now) {
    // The start-up state of floppy access, as the program entry makes it.
    vectors_.diskette_parameters = platform::floppy::BIOS_PARAMETER_TABLE.data();
    // Drive B: is of type none, so drive A: is the only one announced.
    cmos_.write(platform::CMOS_DRIVE_TYPES, platform::floppy::cmos_drive_types(drive_a_, drive_b_));
    if (!disk::allocate_track_buffer(memory_.far_heap, state_)) throw std::runtime_error("no track buffer");
    state_.sector_buffer = state_.sector_area_1.data();
    // Copied only after the vector has been set, so the saved value is the BIOS table.
    state_.saved_parameter_vector = vectors_.diskette_parameters;
}

int HeadlessMachine::detect_format() {
    const int kind = disk::detect_and_apply_format(ui_, state_, 0);
    // A kind without format information becomes FORMAT_UNKNOWN, but giving up stays distinct so
    // that callers can tell a failing drive from an unfamiliar format.
    return disk::format_info(kind) || kind == disk::FORMAT_GAVE_UP ? kind : disk::FORMAT_UNKNOWN;
}

void HeadlessMachine::use_format(int kind) {
    disk::apply_format(state_, kind);
    disk::install_parameter_table(machine_, kind);
}

disk::TrackMap HeadlessMachine::used_tracks(int kind) {
    disk::TrackMap map{};
    disk::build_track_map(machine_, state_, 0, kind, map);
    return map;
}

uint8_t HeadlessMachine::first_sector_status() {
    return transfer(platform::DISK_READ, 0, 1, 1, state_.sector_buffer, disk::SECTOR_BUFFER_SIZE).status;
}

// For 9 sectors of size code 2, the table allows 10 sectors of 512 bytes; sector 9 must read and
// sector 10 must be reported as not found. Another error on the second read proves nothing about
// the layout and gives false.
bool HeadlessMachine::holds_layout(int sectors, int size_code) {
    // A table that lets the BIOS look one sector past the layout's last.
    const platform::ParameterTable before = vectors_.diskette_parameters;
    std::copy_n(platform::floppy::BIOS_PARAMETER_TABLE.begin(), probe_table_.size(), probe_table_.begin());
    probe_table_[platform::PARAMETER_SIZE_CODE] = static_cast<uint8_t>(size_code);
    probe_table_[platform::PARAMETER_LAST_SECTOR] = static_cast<uint8_t>(sectors + 1);
    vectors_.diskette_parameters = probe_table_.data();
    std::vector<uint8_t> sector(size_t{128} << size_code);
    const bool last = transfer(platform::DISK_READ, 0, sectors, 1, sector.data(), sector.size()).status ==
                      platform::DISK_OK;
    const bool past = transfer(platform::DISK_READ, 0, sectors + 1, 1, sector.data(), sector.size()).status ==
                      platform::DISK_SECTOR_NOT_FOUND;
    // Put back on either result, or later transfers would run with the probe's sector size and
    // count.
    vectors_.diskette_parameters = before;
    return last && past;
}

// Track numbers alternate between the heads: track 7 is head 1, cylinder 3. A null buffer is
// passed on with size 0, whatever size was given.
platform::DiskReply HeadlessMachine::transfer(uint8_t function, int track, int r, int count, uint8_t* buffer,
                                            size_t size) {
    platform::DiskRequest request;
    request.function = function;
    request.drive = 0;
    request.head = static_cast<uint8_t>(track % 2);
    request.cylinder = static_cast<uint8_t>(track / 2);
    request.sector = static_cast<uint8_t>(r);
    request.count = static_cast<uint8_t>(count);
    request.buffer = buffer;
    request.buffer_size = buffer ? size : 0;
    return bios_.call(request);
}

platform::DiskReply HeadlessMachine::read_track(int track) {
    return transfer(platform::DISK_READ, track, 1, state_.current_format.sectors_per_track,
                    state_.track_buffer.data(), state_.track_buffer.size());
}

std::span<uint8_t> HeadlessMachine::track_bytes() {
    return {state_.track_buffer.data(), static_cast<size_t>(state_.current_format.bytes_per_track)};
}

uint8_t HeadlessMachine::read_sector(int track, int r, std::span<uint8_t> out) {
    return transfer(platform::DISK_READ, track, r, 1, out.data(), out.size()).status;
}

platform::DiskReply HeadlessMachine::write_track(int track, std::span<const uint8_t> data) {
    // Through the track buffer, as the operations write.
    const std::span<uint8_t> buffer = track_bytes();
    // Copies no more than the current format's track size, so longer data cannot overrun the
    // track. The write itself always covers the whole track.
    std::memcpy(buffer.data(), data.data(), std::min(buffer.size(), data.size()));
    return transfer(platform::DISK_WRITE, track, 1, state_.current_format.sectors_per_track, buffer.data(),
                    buffer.size());
}

// Call this before format_track, which takes its sector count from the format made current here.
// The result of the drive preparation is dropped, so callers have only the status of format_track
// to go by.
void HeadlessMachine::prepare_format(int kind) {
    use_format(kind);
    (void)disk::prepare_drive_for_format(machine_, 0, kind);
}

uint8_t HeadlessMachine::format_track(int track) {
    return static_cast<uint8_t>(disk::format_track(machine_, 0, track, state_.current_format.sectors_per_track));
}

}  // namespace zebimg
