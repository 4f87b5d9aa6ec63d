/*
 * Writes a whole image onto a real diskette and compares what reads back. The checks run from
 * cheap to costly before the first write: arguments, the image's tracks, the drive, the files on
 * the diskette, its layout. Image and target are both driven track by track, the image through an
 * EmulatedDrive and the target through the machine of a DriveInUse, and both must have the image's
 * format current before the loops start. The helpers return a text that says why to stop, and an
 * empty text means go on.
 */
#include "zebimg/device_write.h"

#include <algorithm>
#include <cstring>

#include "types/format_table.h"
#include "disk/formats.h"
#include "zebimg/device_dos.h"
#include "zebimg/device_reader.h"
#include "zebimg/disk_status.h"
#include "zebimg/dos_volume.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/input_file.h"
#include "zebimg/text.h"
#include "zebimg/track_progress.h"

namespace zebimg {

const char* const WRITE_HELP =
    "usage: zebimg write [--format] [--no-verify] [--yes] IMAGE DEVICE\n"
    "\n"
    "Writes every track of IMAGE (a zeb file, or a raw, D88 or IMD diskette\n"
    "image in one of the system's formats) onto the diskette in DEVICE, a\n"
    "diskette drive: a block device such as /dev/sdb, or \"usb\" for the first\n"
    "USB floppy drive found (zebimg drives lists them). Then reads every track\n"
    "back and compares it with the image. Refused: an image with error marks,\n"
    "sectors its format does not have or unformatted tracks; a diskette in\n"
    "another layout than the image's, unless --format; a diskette that holds\n"
    "DOS files, unless --yes.\n"
    "\n"
    "  --format     format each track in the image's layout before writing it\n"
    "  --no-verify  do not read the diskette back\n"
    "  --yes        write over a diskette that holds files\n"
    "\n"
    "Exit code 0, 1 when the diskette read back differs from the image, 2 on\n"
    "bad input, a write error or a write-protected diskette.\n";

namespace {

using platform::floppy::SectorError;
using platform::floppy::Track;

std::string layout_of(const disk::FormatInfo& f) {
    return std::string(f.format_name) + " (" + std::to_string(f.sectors_per_track) + " x " +
           std::to_string(f.sector_size) + ", " + std::to_string(f.cylinders) + " cylinders)";
}

// Compares the geometry and not the format kind, so two kinds that agree in these three numbers
// count as one layout.
bool same_layout(const disk::FormatInfo& a, const disk::FormatInfo& b) {
    return a.sectors_per_track == b.sectors_per_track && a.sector_size == b.sector_size && a.cylinders == b.cylinders;
}

// Why the image cannot be written as it is, naming the track; empty when
// every track of the format holds exactly its sectors 1..n, unmarked.
std::string image_problem(const platform::floppy::Diskette& d, const disk::FormatInfo& format) {
    // Sector size code as in an ID field: 128 << 3 is 1024 bytes, 128 << 2 is 512.
    const uint8_t size_code = format.sector_size == 1024 ? 3 : 2;
    // The loop runs past the format's last track on purpose: a formatted track out there would
    // otherwise be left out of the copy without a word.
    for (int t = 0; t < platform::floppy::MAX_TRACKS; ++t) {
        const Track& track = d.track(t);
        if (t > format.last_track()) {
            if (track.formatted)
                return track_name(t) + " lies past the last track of " + format.format_name + ": it cannot be written";
            continue;
        }
        if (!track.formatted) return track_name(t) + " is unformatted: a diskette is written whole";
        // Indexed by sector number, which starts at 1, so slot 0 stays unused and the size is one
        // more than the sector count.
        std::vector<bool> seen(static_cast<size_t>(format.sectors_per_track) + 1, false);
        for (const auto& s : track.sectors) {
            const std::string at = sector_address(t, s.r);
            if (s.error != SectorError::NONE || s.deleted)
                return at + " carries an error mark: a drive cannot write it so";
            // The range tests must come before seen[s.r], which they guard. With 9 sectors the
            // vector has 10 slots, and R 10 is refused before it could index past the end.
            if (s.fm || s.n != size_code || s.r < 1 || s.r > format.sectors_per_track || seen[s.r] ||
                s.data.size() != static_cast<size_t>(format.sector_size))
                return track_name(t) + " holds sectors the " + format.format_name + " format does not have (" + at +
                       ", " + std::to_string(s.nominal_size()) + " bytes)";
            seen[s.r] = true;
        }
        // The sectors that got this far have numbers in 1..n without duplicates, so the right
        // count means that none of 1..n is missing.
        if (track.sectors.size() != static_cast<size_t>(format.sectors_per_track))
            return track_name(t) + " holds " + std::to_string(track.sectors.size()) + " sectors, the " +
                   format.format_name + " format " + std::to_string(format.sectors_per_track);
    }
    return {};
}

// Why the target's files stop the write; empty when it holds none.
std::string files_on(DriveInUse& drive, std::string& stopped) {
    DosTracks dos = read_dos_tracks(*drive.machine, DEFAULT_TRIES);
    // A drive that stops is no verdict about files, so it goes out through the separate string;
    // the caller has to look at stopped before the returned text.
    if (dos.stop != 0) {
        stopped = drive_stopped(drive, dos.stop);
        return {};
    }
    EmulatedDrive tracks(std::move(dos.diskette));
    DosVolume volume(tracks);
    // A diskette that does not mount counts as holding no DOS files and needs no --yes.
    if (!volume.mount().empty()) return {};
    Loaded<DosCounts> counts = volume.count();
    // Here the volume mounted but its files could not be counted. It is treated as if it held
    // some, so writing over it takes --yes.
    if (!counts.ok())
        return drive.name + ": the diskette holds a DOS file system that does not read (" + counts.error +
               "): give --yes to write over it";
    if (counts.value->files == 0) return {};
    Loaded<std::string> label = volume.label();
    // The label is an extra in the message: one that is empty or does not read is left out and
    // does not stop anything.
    const std::string labelled =
        label.ok() && !label.value->empty() ? " (label " + shown_utf8(*label.value) + ")" : std::string();
    const int files = counts.value->files;
    return drive.name + ": the diskette" + labelled + " holds " + std::to_string(files) +
           (files == 1 ? " file" : " files") + ": give --yes to write over it";
}

// A write or format that failed at track t.
std::string write_failed(DriveInUse& drive, int track, uint8_t status, const char* doing) {
    // Protection met at track 0 comes before any write has succeeded, hence "nothing written"; at
    // a later track the message says how far the write got.
    if (status == platform::DISK_WRITE_PROTECTED)
        return drive.name + ": the diskette is write-protected" +
               (track == 0 ? std::string(": nothing written") : ": stopped at " + track_name(track));
    // For this status the drive may have a notice that explains more; without one the general
    // message at the end is used.
    if (status == platform::DISK_MEDIA_TYPE) {
        const std::string notice = drive.drive->take_notice();
        if (!notice.empty()) return notice;
    }
    if (status == platform::DISK_TIMEOUT || status == platform::DISK_CHANGED) {
        return drive_stopped(drive, status) + ": stopped at " + track_name(track);
    }
    return drive.name + ": " + doing + " " + track_name(track) + " failed: " + status_text(status);
}

}  // namespace

// Returns EXIT_SAME on success, EXIT_DIFFERENT when the verify finds something, and fail()'s code
// for the rest.
int run_write(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices) {
    Loaded<Args> parsed = Args::parse(args, {"--format", "--no-verify", "--yes"}, {});
    if (!parsed.ok()) return fail(io, "write: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << WRITE_HELP;
        return EXIT_SAME;
    }
    const std::vector<std::string>& files = a.positional();
    // Tested before the general count check so that the message can name the first argument too
    // many.
    if (files.size() > 2) return fail(io, "write: too many arguments: " + files[2] + " (zebimg write --help)");
    if (files.size() != 2) return fail(io, "write: IMAGE and DEVICE are needed (zebimg write --help)");
    const std::string& image_path = files[0];
    const std::string& target = files[1];
    if (!names_device(devices, target))
        return fail(io, target + ": not a diskette drive (a block device such as /dev/sdb, or usb)");

    Loaded<InputFile> input = load_input(image_path);
    if (!input.ok()) return fail(io, input.error);
    // An image file says its format; a diskette image's is detected.
    const bool zeb = input.value->zeb.has_value();
    const int zeb_kind = zeb ? input.value->zeb->header.format_kind : 0;
    EmulatedDrive image(std::move(input.value->diskette));
    const int kind = zeb ? zeb_kind : image.detect_format();
    const disk::FormatInfo* format = disk::format_info(kind);
    if (!format) return fail(io, image_path + ": in none of the formats of the system");
    // A zeb file's kind comes from its header and has to be made current by hand; the other images
    // went through detect_format.
    if (zeb) image.use_format(kind);
    // The whole image is checked before the drive is opened, so an image that cannot be written
    // does not touch the diskette.
    const std::string problem = image_problem(image.diskette(), *format);
    if (!problem.empty()) return fail(io, image_path + ": " + problem);

    Loaded<DriveInUse> opened = open_drive_in_use(devices, target);
    if (!opened.ok()) return fail(io, opened.error);
    DriveInUse& drive = *opened.value;
    const disk::FormatInfo* present = disk::format_info(drive.kind);
    // Reading the DOS tracks needs a current format that is the diskette's own, so a diskette in
    // no known format skips this check.
    if (present && !a.flag("--yes")) {
        std::string stopped;
        const std::string files_problem = files_on(drive, stopped);
        if (!stopped.empty()) return fail(io, stopped);
        if (!files_problem.empty()) return fail(io, files_problem);
    }
    const bool format_first = a.flag("--format");
    // The conditions run from cheap to costly: with --format the old layout does not matter, a
    // detected format with equal geometry is enough, and the machine is asked about the diskette
    // itself only when neither settles it.
    if (!format_first && !(present && same_layout(*present, *format)) &&
        !drive.machine->holds_layout(format->sectors_per_track, format->sector_size == 1024 ? 3 : 2)) {
        const std::string there = present ? "is " + layout_of(*present) : "is in none of the system's layouts";
        return fail(io, drive.name + ": the diskette " + there + ", the image " + layout_of(*format) +
                            ": give --format to format it as " + format->format_name + " first");
    }

    // Until here the machine worked in the format detected on the diskette, which files_on needed.
    // From here on the image's kind decides how tracks and sectors are laid out, for the write and
    // for the verify.
    if (format_first) drive.machine->prepare_format(kind);
    else drive.machine->use_format(kind);
    // Tracks count from 0, so a last track of 159 makes 160 in total.
    const int total = format->last_track() + 1;
    {
        TrackProgress progress(io.err, io.err_is_terminal, drive.name);
        for (int t = 0; t < total; ++t) {
            progress.at(format_first ? "formatting and writing" : "writing", t, total, 0);
            if (format_first) {
                // Formatting and writing alternate track by track, so a failure at track t leaves
                // the tracks before it complete.
                const uint8_t status = drive.machine->format_track(t);
                if (status != platform::DISK_OK) {
                    progress.clear();
                    return fail(io, write_failed(drive, t, status, "formatting"));
                }
            }
            // Fills the buffer that track_bytes() hands to write_track below, so it must run for
            // each track before the write.
            if (image.read_track(t) != platform::DISK_OK) {
                progress.clear();
                return fail(io, image_path + ": " + track_name(t) + " does not read");
            }
            const platform::DiskReply reply = drive.machine->write_track(t, image.track_bytes());
            if (reply.status != platform::DISK_OK) {
                progress.clear();
                return fail(io, write_failed(drive, t, reply.status, "writing"));
            }
        }
    }
    // A --no-verify run ends with EXIT_SAME although nothing was compared; the output says so.
    if (a.flag("--no-verify")) {
        io.out << drive.name << ": " << total << " tracks of " << format->format_name << " written, not verified\n";
        return EXIT_SAME;
    }

    // One line per sector that does not read and per track that differs.
    std::vector<std::string> lines;
    {
        TrackProgress progress(io.err, io.err_is_terminal, drive.name);
        const size_t size = static_cast<size_t>(format->sector_size);
        for (int t = 0; t < total; ++t) {
            progress.at("verifying", t, total, static_cast<int>(lines.size()));
            // Failing sectors get the default tries, as a single bad read does not mean the write
            // went wrong.
            TrackRead back = read_device_track(*drive.machine, t, DEFAULT_TRIES);
            // A drive that stops during the verify ends it as an error; the lines gathered so far
            // are not printed.
            if (back.stop != 0) {
                progress.clear();
                return fail(io, drive_stopped(drive, back.stop) + ": verify stopped at " + track_name(t));
            }
            if (image.read_track(t) != platform::DISK_OK) {
                progress.clear();
                return fail(io, image_path + ": " + track_name(t) + " does not read");
            }
            // The image's sectors lie one after another in this buffer, so sector r starts at (r -
            // 1) * size: sector 3 of 512 bytes starts at 1024.
            const std::span<const uint8_t> want = image.track_bytes();
            // Sector numbers start at 1, so 0 can stand for "no difference yet".
            int first_differing = 0;
            for (int r = 1; r <= format->sectors_per_track; ++r) {
                const auto& sector = back.track.sectors[static_cast<size_t>(r - 1)];
                // A fault is looked up before the bytes are compared: an unreadable sector is
                // named as such and not as a differing one.
                const auto fault = std::find_if(back.faults.begin(), back.faults.end(),
                                                [&](const SectorFault& f) { return f.r == r; });
                if (fault != back.faults.end()) {
                    lines.push_back(sector_address(t, r) + ": unreadable (" + status_hex(fault->status) + ")");
                } else if (first_differing == 0 &&
                           !std::equal(sector.data.begin(), sector.data.end(), want.begin() + (r - 1) * size)) {
                    // Later differing sectors of the track are not compared any more. If 3 and 7
                    // differ, the track gets one line naming 3, while unreadable sectors get a
                    // line apiece.
                    first_differing = r;
                }
            }
            if (first_differing != 0)
                lines.push_back(track_name(t) + ": sector " + std::to_string(first_differing) + " differs");
        }
    }
    if (lines.empty()) {
        io.out << drive.name << ": " << total << " tracks of " << format->format_name << " written and verified\n";
        return EXIT_SAME;
    }
    // The details go to standard output as the result of the command, the summary to standard
    // error.
    for (const std::string& line : lines) io.out << drive.name << ": " << line << "\n";
    io.err << "zebimg: " << drive.name << ": the diskette read back differs from " << image_path << "\n";
    return EXIT_DIFFERENT;
}

}  // namespace zebimg
