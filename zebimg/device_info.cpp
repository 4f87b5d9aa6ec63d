/*
 * Fills a report on the diskette in a real drive in widening steps: drive and format, then the
 * used tracks, then what the DOS tracks tell. Fields go straight into the caller's report, so a
 * drive that stops midway leaves those already written, and the reason is returned beside them.
 */
#include "zebimg/device_info.h"

#include "types/format_table.h"
#include "zebimg/device_dos.h"
#include "zebimg/device_reader.h"
#include "zebimg/disk_status.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/survey.h"

namespace zebimg {

Described describe_device(const DeviceAccess& devices, const std::string& argument, Report& report) {
    Loaded<DriveInUse> opened = open_drive_in_use(devices, argument);
    if (!opened.ok()) return {false, opened.error};
    DriveInUse& drive = *opened.value;
    const disk::FormatInfo* format = disk::format_info(drive.kind);
    report.text("kind", "device");
    report.text("drive", drive.drive->describe());
    report.name_or_none("format", format ? format->format_name : nullptr);
    // Without a known format there is no track count to go by, so the report ends here with dos
    // false.
    if (!format) {
        report.boolean("dos", false);
        return {true, {}};
    }
    const disk::TrackMap map = drive.machine->used_tracks(drive.kind);
    std::vector<int> used;
    for (int t = 0; t <= format->last_track(); ++t)
        if (map[static_cast<size_t>(t)] == 1) used.push_back(t);
    report.tracks("used_tracks", used);

    DosTracks dos = read_dos_tracks(*drive.machine, DEFAULT_TRIES);
    if (dos.stop != 0) return {true, drive_stopped(drive, dos.stop)};
    std::vector<std::string> unreadable;
    for (const SectorFault& f : dos.faults) unreadable.push_back(sector_address(f.track, f.r) + ": " + status_text(f.status));
    report.lines("unreadable", unreadable);
    // The tracks read become an emulated diskette, which takes over the format found on the real
    // drive instead of detecting it again.
    EmulatedDrive tracks(std::move(dos.diskette));
    tracks.use_format(drive.kind);
    const std::string damage = add_dos(report, tracks);
    return {true, damage.empty() ? std::string() : drive.name + ": " + damage};
}

}  // namespace zebimg
