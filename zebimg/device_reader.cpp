/*
 * Reads tracks from a real drive through the emulated disk BIOS and turns the drive's statuses
 * into tracks, fault lists and messages. open_drive_in_use comes first: it opens the drive and
 * makes the diskette's format current, which read_device_track relies on for its sector count and
 * size. Two kinds of failure are kept apart: a sector that does not read becomes a SectorFault and
 * reading goes on, while a status in ends_reading sets stop and the track is dropped.
 */
#include "zebimg/device_reader.h"

#include <algorithm>
#include <charconv>

#include "types/format_table.h"
#include "disk/formats.h"
#include "zebimg/disk_status.h"
#include "zebimg/track_progress.h"

namespace zebimg {

namespace {

using platform::floppy::DataRate;
using platform::floppy::Density;

// Upper limit for --retries; tries_of names it in its message.
constexpr int MAX_TRIES = 100;

// After these nothing more of the diskette can be read.
bool ends_reading(uint8_t status) {
    return status == platform::DISK_TIMEOUT || status == platform::DISK_CHANGED;
}

// The medium a format is recorded on: the 9-sector formats are DD.
Density density_of_format(int sectors_per_track) { return sectors_per_track == 9 ? Density::DD : Density::HD; }

}  // namespace

// The format must be current in the machine before the call. Tracks count both heads, so track 25
// is cylinder 12, head 1.
TrackRead read_device_track(HeadlessMachine& machine, int track, int tries) {
    const disk::CurrentFormat& f = machine.format();
    const size_t size = static_cast<size_t>(f.sector_size);
    const int count = f.sectors_per_track;
    const Density density = density_of_format(count);
    TrackRead out;
    // The size code n stands for 128 << n bytes: 3 gives 1024, 2 gives 512.
    out.track = platform::floppy::make_track(track / 2, track % 2, count, f.sector_size == 1024 ? 3 : 2, 0,
                                             density == Density::HD ? DataRate::KBPS_500 : DataRate::KBPS_250);
    const platform::DiskReply reply = machine.read_track(track);
    if (ends_reading(reply.status)) {
        out.stop = reply.status;
        return out;
    }
    const std::span<const uint8_t> bytes = machine.track_bytes();
    // After a failed request the first sectors_done sectors are still good and are kept. With 18
    // sectors and 7 done, sectors 1 to 7 are copied here and the loop below goes on at sector 8;
    // after a good request it has nothing to do.
    const int done = reply.status == platform::DISK_OK ? count : std::min<int>(reply.sectors_done, count);
    for (int i = 0; i < done; ++i)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(size * i), size, out.track.sectors[i].data.begin());
    for (int r = done + 1; r <= count; ++r) {
        std::vector<uint8_t>& data = out.track.sectors[static_cast<size_t>(r - 1)].data;
        uint8_t status = platform::DISK_OK;
        // tries must be at least 1: with 0 the loop would not run, status would stay DISK_OK and
        // an unread sector would pass as good.
        for (int attempt = 0; attempt < tries; ++attempt) {
            status = machine.read_sector(track, r, data);
            if (status == platform::DISK_OK || ends_reading(status)) break;
        }
        if (ends_reading(status)) {
            out.stop = status;
            return out;
        }
        if (status != platform::DISK_OK) {
            // The mark is a data CRC error whatever the status was; the exact status survives in
            // the fault list.
            out.track.sectors[static_cast<size_t>(r - 1)].error = platform::floppy::SectorError::DATA_CRC;
            out.faults.push_back({track, r, status});
        }
    }
    return out;
}

std::string drive_stopped(DriveInUse& drive, uint8_t status) {
    // What the drive itself has to say comes before the status, which would name a drive that is
    // gone as one without a diskette.
    const std::string notice = drive.drive->take_notice();
    if (!notice.empty()) return notice;
    switch (status) {
    case platform::DISK_TIMEOUT: return drive.name + ": no diskette in the drive";
    case platform::DISK_CHANGED: return drive.name + ": the diskette was changed while it was in use";
    default: return drive.name + ": the drive does not read the diskette: " + status_text(status);
    }
}

Loaded<DriveInUse> open_drive_in_use(const DeviceAccess& devices, const std::string& argument) {
    using Result = Loaded<DriveInUse>;
    Loaded<NamedDrive> named = open_named_drive(devices, argument);
    if (!named.ok()) return Result::failure(named.error);
    DriveInUse in_use;
    in_use.name = named.value->name;
    in_use.drive = std::move(named.value->drive);
    // The machine is built on the drive object behind the pointer. Moving DriveInUse moves the
    // pointers and leaves that object where it is, and the member order destroys the machine
    // before the drive.
    in_use.machine = std::make_unique<HeadlessMachine>(*in_use.drive);
    in_use.kind = in_use.machine->detect_format();
    if (in_use.kind == disk::FORMAT_GAVE_UP) {
        // Detection can give up although the first sector's status is DISK_OK; that case is told
        // as a timeout, since an OK status would make no sense in an error message.
        const uint8_t status = in_use.machine->first_sector_status();
        return Result::failure(drive_stopped(in_use, status == platform::DISK_OK ? platform::DISK_TIMEOUT : status));
    }
    return Result::success(std::move(in_use));
}

Loaded<DeviceDiskette> read_device_diskette(const DeviceAccess& devices, const std::string& argument, int tries,
                                            Streams& io, const std::optional<std::string>& fault_note) {
    using Result = Loaded<DeviceDiskette>;
    Loaded<DriveInUse> opened = open_drive_in_use(devices, argument);
    if (!opened.ok()) return Result::failure(opened.error);
    DriveInUse& drive = *opened.value;
    const disk::FormatInfo* format = disk::format_info(drive.kind);
    if (!format)
        return Result::failure(drive.name +
                               ": the diskette is in none of the formats of the system (720KB, 1.2MB, 1.44MB, "
                               "JPN2HD, 512/18, 512/9, 1024/8), or unformatted");
    DeviceDiskette out;
    out.name = drive.name;
    out.kind = drive.kind;
    // The density comes from the format's sector count, as it does for each track in
    // read_device_track.
    out.diskette = platform::floppy::Diskette(density_of_format(format->sectors_per_track));
    TrackProgress progress(io.err, io.err_is_terminal, drive.name);
    const int total = format->last_track() + 1;
    for (int t = 0; t < total; ++t) {
        progress.at("reading", t, total, static_cast<int>(out.faults.size()));
        TrackRead read = read_device_track(*drive.machine, t, tries);
        if (read.stop != 0) {
            // The progress line is cleared before a message is written, so that the two do not
            // share a line.
            progress.clear();
            return Result::failure(drive_stopped(drive, read.stop));
        }
        for (const SectorFault& fault : read.faults) {
            if (fault_note) {
                progress.clear();
                io.err << "zebimg: " << drive.name << ": " << sector_address(fault.track, fault.r) << ": "
                       << status_text(fault.status) << *fault_note << "\n";
            }
            out.faults.push_back(fault);
        }
        // The track is moved out last, after its faults have been told and gathered.
        out.diskette.set_track(t / 2, t % 2, std::move(read.track));
    }
    return Result::success(std::move(out));
}

Loaded<int> tries_of(const std::optional<std::string>& retries) {
    if (!retries) return Loaded<int>::success(DEFAULT_TRIES);
    int tries = 0;
    const char* end = retries->data() + retries->size();
    const auto [at, error] = std::from_chars(retries->data(), end, tries);
    // from_chars takes no leading blank or plus sign and stops at the first character that is no
    // digit, so "5x" is caught by at != end. An empty value gives an error code, and "0", "-1" and
    // "101" fail the range test.
    if (error != std::errc() || at != end || tries < 1 || tries > MAX_TRIES)
        return Loaded<int>::failure("--retries takes the tries of a failing sector in all, 1 to " +
                                    std::to_string(MAX_TRIES) + ", not " + *retries);
    return Loaded<int>::success(tries);
}

}  // namespace zebimg
