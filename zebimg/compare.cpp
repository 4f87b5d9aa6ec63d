/*
 * Compares one reference disk with one or more others and reports the tracks that differ.
 * open_side turns a file or a real diskette into a Side, whose emulated drive then serves the
 * reads, so later steps treat both kinds alike. compare_pair walks the tracks of the common
 * format, leaves out those an image does not store, and asks first_difference for the first
 * mismatch in each. run_compare opens the reference once, repeats this for each other disk and
 * folds the results into one exit code.
 */
#include "zebimg/compare.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "types/format_table.h"
#include "disk/formats.h"
#include "zebimg/device_reader.h"
#include "zebimg/disk_status.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/input_file.h"
#include "zebimg/progress.h"

namespace zebimg {

const char* const COMPARE_HELP =
    "usage: zebimg compare A B [B...]\n"
    "\n"
    "Compares each B with A track by track over the tracks of their format,\n"
    "reading them as the full-screen program reads a diskette: any of the\n"
    "system's image files (zeb files) and raw, D88 and IMD diskette images.\n"
    "Prints each differing track as its index, cylinder and head with its\n"
    "first differing sector, or \"same\". Tracks a zeb file does not store are\n"
    "not compared (the count says so). With several B, each line starts with\n"
    "the B it is about.\n"
    "\n"
    "A or B may be a DEVICE, a diskette drive (a block device such as\n"
    "/dev/sdb, or \"usb\" for the first USB floppy drive found): its diskette\n"
    "is read in the format the system detects, and a sector the drive cannot\n"
    "read counts as a difference (\"C 3 H 0 R 7: unreadable (10h)\").\n"
    "\n"
    "Exit code 0 when all are the same, 1 when any differs, 2 on bad input.\n";

namespace {

// One side of the comparison: its tracks read through the drive.
struct Side {
    std::string name;
    // Set only for a zeb file; its list of stored tracks limits what can be compared.
    std::optional<ZebStart> zeb;
    std::unique_ptr<EmulatedDrive> drive;
    int kind = 0;
    // A diskette in a real drive: the sectors that did not read, which
    // count as differences of their own.
    bool device = false;
    std::vector<SectorFault> unreadable;

    // A side that is not a zeb file counts as holding every track.
    bool stores(int track) const {
        return !zeb || std::find(zeb->stored.begin(), zeb->stored.end(), track) != zeb->stored.end();
    }
    // True unless the sector is on the fault list. For an image file the list is empty, so its
    // read errors show up as drive statuses instead.
    bool reads(int track, int r) const {
        return std::none_of(unreadable.begin(), unreadable.end(),
                            [&](const SectorFault& f) { return f.track == track && f.r == r; });
    }
};

Loaded<Side> open_device_side(const std::string& argument, const DeviceAccess& devices, Streams& io) {
    Loaded<DeviceDiskette> read = read_device_diskette(devices, argument, DEFAULT_TRIES, io, std::nullopt);
    if (!read.ok()) return Loaded<Side>::failure(read.error);
    Side side;
    side.name = read.value->name;
    side.kind = read.value->kind;
    side.device = true;
    side.unreadable = std::move(read.value->faults);
    side.drive = std::make_unique<EmulatedDrive>(std::move(read.value->diskette));
    // The kind found while reading the real diskette is reused, so the format is not detected a
    // second time.
    side.drive->use_format(side.kind);
    return Loaded<Side>::success(std::move(side));
}

Loaded<Side> open_side(const std::string& path, const DeviceAccess& devices, Streams& io) {
    // Device names are sorted out first, so a drive is never passed to load_input as a file.
    if (names_device(devices, path)) return open_device_side(path, devices, io);
    Loaded<InputFile> input = load_input(path);
    if (!input.ok()) return Loaded<Side>::failure(input.error);
    Side side;
    side.name = path;
    side.zeb = input.value->zeb;
    side.drive = std::make_unique<EmulatedDrive>(std::move(input.value->diskette));
    // A zeb file states its format in its header. Other images have to be detected, and that can
    // fail.
    if (side.zeb) {
        side.kind = side.zeb->header.format_kind;
        side.drive->use_format(side.kind);
    } else {
        side.kind = side.drive->detect_format();
        if (side.kind == disk::FORMAT_UNKNOWN)
            return Loaded<Side>::failure(path + ": in none of the formats of the system");
    }
    return Loaded<Side>::success(std::move(side));
}

// Two hex digits and an h, as in 0x10 giving "10h"; that fits the buffer with its ending zero.
std::string hex(uint8_t status) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02Xh", status);
    return buffer;
}

// The first sector of the track that differs, with what differs; empty
// when the track reads the same (unreadable in the same way included).
std::string first_difference(Side& a, Side& b, int track, const disk::FormatInfo& format) {
    const uint8_t sa = a.drive->read_track(track);
    const uint8_t sb = b.drive->read_track(track);
    // The quick path: two clean reads with equal bytes settle the track. In any other case the
    // sectors are read one by one, to find the place or to see that both sides fail alike.
    if (sa == 0 && sb == 0) {
        const auto ta = a.drive->track_bytes();
        const auto tb = b.drive->track_bytes();
        if (std::equal(ta.begin(), ta.end(), tb.begin(), tb.end())) return {};
    }
    std::vector<uint8_t> da(static_cast<size_t>(format.sector_size));
    std::vector<uint8_t> db(da.size());
    for (int r = 1; r <= format.sectors_per_track; ++r) {
        if (!a.reads(track, r) || !b.reads(track, r)) continue;  // told as unreadable
        // Cleared for each sector, so that a read which fails without filling its buffer is not
        // compared through bytes left from the sector before.
        std::fill(da.begin(), da.end(), 0);
        std::fill(db.begin(), db.end(), 0);
        const uint8_t ra = a.drive->read_sector(track, r, da);
        const uint8_t rb = b.drive->read_sector(track, r, db);
        // The status is compared before the data: 00h against 10h is a difference whatever the
        // buffers hold. Equal failures go on to the data test.
        if (ra != rb)
            return "sector " + std::to_string(r) + " differs (status " + hex(ra) + " in " + a.name + ", " + hex(rb) +
                   " in " + b.name + ")";
        if (da != db) return "sector " + std::to_string(r) + " differs";
    }
    return {};
}

// EXIT_SAME or EXIT_DIFFERENT; lines go out with the prefix.
int compare_pair(Side& a, Side& b, const std::string& prefix, std::ostream& out) {
    // Different formats end the pair before any track is read, since their tracks and sectors do
    // not line up.
    if (a.kind != b.kind) {
        out << prefix << "formats differ: " << a.name << " is " << disk::format_info(a.kind)->format_name << ", "
               << b.name << " is " << disk::format_info(b.kind)->format_name << "\n";
        return EXIT_DIFFERENT;
    }
    const disk::FormatInfo& format = *disk::format_info(a.kind);
    int differing = 0;
    int skipped = 0;
    int unreadable = 0;
    for (int t = 0; t <= format.last_track(); ++t) {
        // One side lacking the track is enough to skip it. Skipped tracks do not affect the
        // result: if nothing else differs, the count is followed by "same".
        if (!a.stores(t) || !b.stores(t)) {
            ++skipped;
            continue;
        }
        // Faults are told track by track, ahead of the track's own difference. A sector unreadable
        // on both sides is told and counted twice, once for each.
        for (const Side* side : {&a, &b}) {
            for (const SectorFault& f : side->unreadable) {
                if (f.track != t) continue;
                ++unreadable;
                // The side is named only when both are devices; with one device there is no doubt
                // which diskette is meant.
                out << prefix << sector_address(f.track, f.r) << ": unreadable (" << hex(f.status) << ")"
                    << (a.device && b.device ? " in " + side->name : std::string()) << "\n";
            }
        }
        const std::string difference = first_difference(a, b, t, format);
        if (difference.empty()) continue;
        ++differing;
        // Tracks alternate between the heads: track 7 is cylinder 3, head 1.
        out << prefix << "track " << t << " (cylinder " << t / 2 << ", head " << t % 2 << "): " << difference
               << "\n";
    }
    if (skipped > 0)
        out << prefix << skipped << (skipped == 1 ? " track" : " tracks")
               << " not stored in an image file, not compared\n";
    // An unreadable sector alone rules out "same", even though first_difference passes over it.
    if (differing == 0 && unreadable == 0) {
        out << prefix << "same\n";
        return EXIT_SAME;
    }
    if (differing > 0) out << prefix << differing << (differing == 1 ? " track differs\n" : " tracks differ\n");
    if (unreadable > 0)
        out << prefix << unreadable << (unreadable == 1 ? " sector unreadable\n" : " sectors unreadable\n");
    return EXIT_DIFFERENT;
}

}  // namespace

int run_compare(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices) {
    Loaded<Args> parsed = Args::parse(args, {}, {});
    if (!parsed.ok()) return fail(io, "compare: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << COMPARE_HELP;
        return EXIT_SAME;
    }
    const std::vector<std::string>& files = a.positional();
    if (files.size() < 2) return fail(io, "compare: A and B are needed (zebimg compare --help)");
    // Without the reference nothing can be compared, so a failure here ends the command. A failure
    // of a later file only skips that file.
    Loaded<Side> reference = open_side(files[0], devices, io);
    if (!reference.ok()) return fail(io, reference.error);
    bool bad = false;
    bool different = false;
    Progress progress(io.err, io.err_is_terminal, files.size() - 1);
    for (size_t i = 1; i < files.size(); ++i) {
        progress.at(i - 1, files[i]);
        Loaded<Side> other = open_side(files[i], devices, io);
        if (!other.ok()) {
            progress.clear();
            bad = true;
            (void)fail(io, other.error);
            continue;
        }
        // The prefix appears once there are at least three arguments, when a line could be about
        // more than one B.
        const std::string prefix = files.size() > 2 ? files[i] + ": " : "";
        // The lines are collected first, so that the progress display can be cleared before they
        // go out and does not mix with them on a terminal.
        std::ostringstream lines;
        // The call stands on the right of |=, so it runs for each pair even after a difference has
        // been found.
        different |= compare_pair(*reference.value, *other.value, prefix, lines) == EXIT_DIFFERENT;
        progress.clear();
        io.out << lines.str();
    }
    // A file that could not be opened outweighs any difference: with one bad B and one differing B
    // the exit code is 2.
    if (bad) return EXIT_BAD;
    return different ? EXIT_DIFFERENT : EXIT_SAME;
}

}  // namespace zebimg
