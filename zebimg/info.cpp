/*
 * Gathers what is known of each named file or device into a Report and prints it as text, JSON
 * lines or one JSON array. run_info makes one Report per argument and hands it to describe_device
 * or describe_file. Without --dos a zeb file ends at its header and map; other bytes go through
 * describe_bytes, which decodes them, puts the diskette in an EmulatedDrive and reads the DOS
 * facts from there. Trouble comes back as a string beside the report, so a diskette with a damaged
 * file system is still shown along with the reason.
 */
#include "zebimg/info.h"

#include <algorithm>
#include <optional>

#include "platform/byte_order.h"
#include "types/format_table.h"
#include "platform/floppy/hfe_image.h"
#include "platform/floppy/scp_image.h"
#include "zebimg/device_info.h"
#include "zebimg/dos_volume.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/input_file.h"
#include "zebimg/progress.h"
#include "zebimg/report.h"
#include "zebimg/survey.h"
#include "zebimg/text.h"
#include "zebimg/zeb_prefix.h"

namespace zebimg {

const char* const INFO_HELP =
    "usage: zebimg info [--dos] [--json|--json-lines] FILE|DEVICE...\n"
    "\n"
    "Shows what each file is. For an image file of the system (a zeb file):\n"
    "its format, the drive it was read in, whether its data is compressed,\n"
    "the tracks stored of the format's, raw and stored sizes, the ratio, the\n"
    "comment and the map of tracks it lists; only its header and map are\n"
    "read. For a raw, D88, IMD, FDI, TeleDisk, NFD, DCP/DCU, DIM, SCP or HFE\n"
    "diskette image: its container and what it holds beside the tracks (a D88\n"
    "file's disk name, write-protect byte and number of disks; an IMD file's\n"
    "header line and comment; a TeleDisk file's compression, version, drive\n"
    "type, date and comment; an NFD file's revision and comment; the media\n"
    "type of a DCP/DCU or DIM file; an SCP file's revolutions, flux resolution\n"
    "and revolution time; an HFE file's version, bit rate and rpm), the\n"
    "format it is in (if\n"
    "any), its geometry and track layouts, formatted and unformatted tracks,\n"
    "empty tracks (every byte F6h, as a format or an image file's tracks it\n"
    "did not store leave them), sectors with error marks, and the DOS label\n"
    "and file count when it holds a FAT12 file system. For a DEVICE (a\n"
    "diskette drive: a block device such as /dev/sdb, or \"usb\" for the first\n"
    "USB floppy drive found): the drive, the format the system detects, the\n"
    "tracks a save of the used tracks takes and the DOS label and file count,\n"
    "read from the boot sector, FAT and directories alone. Anything else (a\n"
    "named pipe, a socket, a directory, a character device) is refused\n"
    "without being read.\n"
    "\n"
    "  --dos   also the DOS label and file count of a zeb file (decodes it\n"
    "          as far as its directories lie)\n"
    "  --json        one JSON array of an object per file\n"
    "  --json-lines  one JSON object per file, one per line\n"
    "\n"
    "Exit code 0, or 2 when a file could not be read or a drive holds no\n"
    "diskette (one line on stderr).\n";

namespace {

// What add_dos reports, gathered before any of it is.
struct DosFacts {
    // While this is false the other fields stay empty, error too: a diskette that does not mount
    // counts as one without DOS, not as a damaged one.
    bool mounted = false;
    std::optional<std::string> label;
    std::optional<DosCounts> counts;
    std::string error;  // why the label or the counts are missing
};

// Mounts first, then reads the label, then the counts, and stops at the first failure. A label
// that was read is kept when counting fails; when the label fails, the counts are not tried.
DosFacts dos_facts(EmulatedDrive& drive) {
    DosFacts facts;
    DosVolume volume(drive);
    if (!volume.mount().empty()) return facts;
    facts.mounted = true;
    Loaded<std::string> label = volume.label();
    if (!label.ok()) {
        facts.error = label.error;
        return facts;
    }
    facts.label = *label.value;
    Loaded<DosCounts> counts = volume.count();
    if (!counts.ok()) {
        facts.error = counts.error;
        return facts;
    }
    facts.counts = *counts.value;
    return facts;
}

// Writes the facts that are there and returns the error, which is empty for a diskette without
// DOS. With a label but no counts, the label is still shown and the error tells why the rest is
// missing.
std::string report_dos(Report& report, const DosFacts& facts) {
    report.boolean("dos", facts.mounted);
    if (!facts.mounted) return {};
    if (facts.label) report.text("label", shown_utf8(*facts.label));
    if (facts.counts) {
        report.number("files", static_cast<uint64_t>(facts.counts->files));
        report.number("directories", static_cast<uint64_t>(facts.counts->directories));
        report.number("file_bytes", facts.counts->bytes);
    }
    return facts.error;
}

// The DOS facts of a compressed zeb file from as few of its first tracks
// as give them: twice as many each time the volume read a track not yet
// decoded (and so failed). Nothing once half the tracks did not do: the
// whole file is decoded then, with every check of its stream.
std::optional<DosFacts> dos_of_first_tracks(const ZebStart& start, std::span<const uint8_t> file) {
    ZebPrefix prefix(start, file);
    // For 80 stored tracks the tries are 2, 4, 8, 16, 32 and 64. A file of one or two stored
    // tracks gets no try here and is decoded whole by the caller.
    for (size_t tracks = 2; tracks < start.stored.size(); tracks *= 2) {
        if (!prefix.decode(tracks)) return std::nullopt;
        Loaded<platform::floppy::Diskette> diskette = prefix.diskette();
        // A prefix that does not decode is not reported here: the caller then decodes the whole
        // file, and the error comes from that.
        if (!diskette.ok()) return std::nullopt;
        EmulatedDrive drive(std::move(*diskette.value));
        drive.use_format(start.header.format_kind);
        DosFacts facts = dos_facts(drive);
        // A failed mount may only mean that the tracks decoded so far are too few, so it leads to
        // the next try just as an error does. Only complete facts end the search.
        if (facts.mounted && facts.error.empty()) return facts;
    }
    return std::nullopt;
}

}  // namespace

// Gathering and reporting are two steps so that dos_of_first_tracks can throw away the facts of a
// try that fell short before a field of them reaches the report.
std::string add_dos(Report& report, EmulatedDrive& drive) { return report_dos(report, dos_facts(drive)); }

namespace {

// The format kind in the header must be one that format_info knows, since its result is
// dereferenced at once.
void add_zeb(Report& report, const ZebStart& z) {
    const disk::FormatInfo& format = *disk::format_info(z.header.format_kind);
    report.text("kind", "zeb");
    report.boolean("compressed", image::is_compressed(z.header));
    report.text("format", format.format_name);
    report.number("format_kind", z.header.format_kind);
    report.text("drive", z.header.drive == 0 ? "A:" : "B:");
    report.number("tracks_stored", z.stored.size());
    // Tracks count from 0, so a last track of 159 makes 160 tracks.
    report.number("tracks_total", static_cast<uint64_t>(format.last_track() + 1));
    report.tracks("map", z.listed);
    // Relies on the stored tracks being the leading part of the listed ones. With 10 listed and 8
    // stored, the last two of the list are reported as not stored.
    if (z.listed.size() != z.stored.size()) {
        const std::vector<int> missing(z.listed.begin() + static_cast<std::ptrdiff_t>(z.stored.size()),
                                       z.listed.end());
        report.tracks("listed_not_stored", missing);
    }
    report.number("raw_size", z.header.raw_size);
    report.number("stored_size", z.header.stored_size);
    // An empty data part has no ratio, and dividing by its size must not happen. The product is
    // taken in 64 bits, as 100 times a size can pass 32 bits. The division rounds down: 300000
    // stored of 1228800 raw gives 24.
    if (z.header.raw_size > 0)
        report.number("ratio_percent", uint64_t{z.header.stored_size} * 100 / z.header.raw_size);
    report.text("comment", shown_utf8(image::comment_text(z.header)));
}

// The disks of a D88 file, one after another, each with its size at 1Ch.
uint64_t d88_disk_count(std::span<const uint8_t> bytes) {
    uint64_t count = 0;
    // A disk is counted only when its first 20h bytes are there, which also keeps the read of the
    // size at 1Ch inside the file.
    for (size_t at = 0; at + 0x20 <= bytes.size();) {
        const uint32_t size = platform::get_le32(&bytes[at + 0x1C]);
        // A size under 20h ends the count; a size of 0 would otherwise keep the loop at the same
        // place for good. A size beyond the bytes left ends it too, so a disk that is cut short is
        // not counted.
        if (size < 0x20 || size > bytes.size() - at) break;
        ++count;
        at += size;
    }
    return count;
}

// Rounds to the nearest tenth by way of whole tenths: 166.67 becomes 1667 tenths and is written as
// 166.7. The value must not be negative, as it is cast to an unsigned type.
std::string one_decimal(double value) {
    const auto tenths = static_cast<uint64_t>(value * 10 + 0.5);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// Flux and bitstream files: what they record that decoding to sectors
// drops (revolutions, flux timing, the bit rate and speed of the header).
void add_flux(Report& report, FileKind kind, std::span<const uint8_t> bytes) {
    if (kind == FileKind::SCP) {
        Loaded<platform::floppy::ScpFacts> facts = platform::floppy::scp_facts(bytes);
        // Facts that do not read just leave these fields out; the rest of the report goes on.
        if (!facts.ok()) return;
        const platform::floppy::ScpFacts& f = *facts.value;
        // The high four bits are the major number and the low four the minor one: 19h is shown as
        // 1.9.
        report.text("scp_version", std::to_string(f.version >> 4) + "." + std::to_string(f.version & 15));
        report.number("tracks_captured", static_cast<uint64_t>(f.tracks));
        report.number("revolutions", static_cast<uint64_t>(f.revolutions));
        report.number("flux_resolution_ns", static_cast<uint64_t>(f.resolution_ns));
        report.text("revolution_time", one_decimal(f.revolution_ms) + " ms");
        // A minute is 60000 ms, so a revolution of 200 ms gives 300.0 rpm. Without a revolution
        // time there is no speed to work out, and the field is left out.
        if (f.revolution_ms > 0) report.text("rpm", one_decimal(60000 / f.revolution_ms));
        report.boolean("checksum_good", f.checksum_good);
        report.text("not_kept", "the flux of " + std::to_string(f.revolutions) +
                                    (f.revolutions == 1 ? " revolution" : " revolutions") +
                                    " per track, decoded to sectors");
    } else if (kind == FileKind::HFE || kind == FileKind::HFE_V3) {
        Loaded<platform::floppy::HfeFacts> facts = platform::floppy::hfe_facts(bytes);
        if (!facts.ok()) return;
        const platform::floppy::HfeFacts& f = *facts.value;
        report.number("hfe_version", static_cast<uint64_t>(f.version));
        report.number("bit_rate_kbps", static_cast<uint64_t>(f.bit_rate_kbps));
        report.number("rpm", static_cast<uint64_t>(f.rpm));
        report.number("hfe_tracks", static_cast<uint64_t>(f.tracks));
        report.number("sides", static_cast<uint64_t>(f.sides));
        report.number("interface_mode", static_cast<uint64_t>(f.interface_mode));
        report.text("not_kept", "the bitstream of each track (gaps and timing), decoded to sectors");
    }
}

// What the container's header holds beside the tracks: a D88's disk name,
// write-protect byte and number of disks; an IMD's comment.
void add_container(Report& report, const InputFile& input, std::span<const uint8_t> bytes) {
    const platform::floppy::ContainerExtras& extras = input.diskette.extras;
    // The size is checked because the write-protect byte is read straight from the file at 1Ah,
    // not from the decoded diskette.
    if (input.kind == FileKind::D88 && bytes.size() >= 0x20) {
        const auto& name = extras.d88_name;
        // The name ends at its first zero byte, or fills the whole field when it has none.
        const auto end = std::find(name.begin(), name.end(), 0);
        report.text("disk_name", shown_utf8(std::string(name.begin(), end)));
        report.number("write_protect_byte", bytes[0x1A]);
        report.number("disks", d88_disk_count(bytes));
    } else if (input.kind == FileKind::IMD) {
        // The header line with its time, then the comment.
        const std::string& header = extras.imd_header;
        const size_t line_end = header.find('\n');
        report.text("imd_header", header.substr(0, header.find_first_of("\r\n")));
        // The comment's lines, each as written (CP932), without their ends.
        std::vector<std::string> comment;
        // at stands on the line feed before the line to take. After "h\r\nab\r\n\r\ncd" the lines
        // are "ab", an empty one and "cd". A line feed at the very end adds no line, and a header
        // without one has no comment.
        for (size_t at = line_end; at != std::string::npos && at + 1 < header.size();) {
            const size_t next = header.find('\n', at + 1);
            std::string line = header.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            comment.push_back(shown_utf8(line));
            at = next;
        }
        report.lines("imd_comment", comment);
    } else {
        add_flux(report, input.kind, bytes);
    }
    // What an archive recorded that the diskette does not hold; a text of
    // several lines (a comment) as its lines.
    for (const auto& [name, text] : extras.file_facts) {
        if (text.find('\n') == std::string::npos) {
            report.text(name, shown_utf8(text));
            continue;
        }
        std::vector<std::string> lines;
        // Running up to and including the size keeps what follows the last line feed even when it
        // is empty, so "a\n" gives "a" and an empty line. This differs from the IMD comment above,
        // where a final line feed adds nothing.
        for (size_t at = 0; at <= text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            lines.push_back(shown_utf8(text.substr(at, end - at)));
            at = end + 1;
        }
        report.lines(name, lines);
    }
}

// Takes the input by value because its diskette is moved into the drive. add_container reads the
// diskette's extras and so has to run before that move; later steps ask the drive for the
// diskette.
std::string add_diskette(Report& report, InputFile input, std::span<const uint8_t> bytes) {
    report.text("kind", kind_name(input.kind));
    add_container(report, input, bytes);
    EmulatedDrive drive(std::move(input.diskette));
    const int kind = drive.detect_format();
    // This is null when no known format fits. The report then names no format, and the survey is
    // told 0 tracks.
    const disk::FormatInfo* format = disk::format_info(kind);
    report.name_or_none("format", format ? format->format_name : nullptr);
    const Survey s = survey_diskette(drive.diskette(), format ? format->last_track() + 1 : 0);
    report.text("density", s.density == platform::floppy::Density::HD ? "HD" : "DD");
    report.number("cylinders", static_cast<uint64_t>(s.cylinders));
    std::vector<std::string> layouts;
    for (const auto& [layout, tracks] : s.layouts) layouts.push_back(layout + ": " + track_list(tracks));
    report.lines("layouts", layouts);
    report.tracks("formatted", s.formatted);
    report.tracks("unformatted", s.unformatted);
    report.tracks("empty", s.empty);
    std::vector<std::string> marks;
    for (const SectorMark& m : s.marks) marks.push_back(track_name(m.track) + " sector " + std::to_string(m.r) + ": " + m.what);
    report.lines("error_marks", marks);
    // Shown only when the D88 file held more than the disk that was decoded; the number is bytes,
    // where add_container's field counts disks.
    if (!drive.diskette().extras.d88_other_disks.empty())
        report.number("bytes_of_further_disks", drive.diskette().extras.d88_other_disks.size());
    return add_dos(report, drive);
}

}  // namespace

// Without dos a zeb file is answered from its header and map. With dos a compressed one is first
// tried by its leading tracks. Whatever is left, an uncompressed zeb file included, is decoded
// whole by decode_input.
Described describe_bytes(std::span<const uint8_t> bytes, const std::string& name, bool dos, Report& report) {
    if (image::has_image_magic(bytes) && !dos) {
        Loaded<ZebStart> start = zeb_start(bytes, bytes.size());
        if (!start.ok()) return {false, name + ": " + start.error};
        add_zeb(report, *start.value);
        return {true, {}};
    }
    if (image::has_image_magic(bytes)) {
        Loaded<ZebStart> start = zeb_start(bytes, bytes.size());
        if (!start.ok()) return {false, name + ": " + start.error};
        if (image::is_compressed(start.value->header)) {
            // Nothing is written to the report before the facts are known, so falling through to
            // the full decode does not put the zeb fields there twice.
            if (const std::optional<DosFacts> facts = dos_of_first_tracks(*start.value, bytes)) {
                add_zeb(report, *start.value);
                const std::string damage = report_dos(report, *facts);
                return {true, damage.empty() ? std::string() : name + ": " + damage};
            }
        }
    }
    Loaded<InputFile> input = decode_input(bytes, name);
    if (!input.ok()) return {false, input.error};
    std::string damage;
    if (input.value->zeb) {
        add_zeb(report, *input.value->zeb);
        EmulatedDrive drive(std::move(input.value->diskette));
        // The header names the format, so it is set from there; add_diskette has no such header
        // and has to detect it.
        drive.use_format(input.value->zeb->header.format_kind);
        damage = add_dos(report, drive);
    } else {
        damage = add_diskette(report, std::move(*input.value), bytes);
    }
    return {true, damage.empty() ? std::string() : name + ": " + damage};
}

// Probes the start of the file first and opens it again for all its bytes only when that is not
// enough. A file that is no zeb file is no error to the probe and goes on to the full path.
Described describe_file(const std::string& path, bool dos, Report& report) {
    // An image file's header and map are all it takes, without --dos.
    Loaded<ZebProbe> probe = probe_zeb(path);
    if (!probe.ok()) return {false, probe.error};
    if (probe.value->is_zeb && !dos) {
        add_zeb(report, probe.value->start);
        return {true, {}};
    }
    Loaded<FileBytes> file = FileBytes::open(path);
    if (!file.ok()) return {false, file.error};
    // The bytes belong to file, which lives until describe_bytes has returned. The path is passed
    // as the name, so that errors begin with it.
    return describe_bytes(file.value->bytes(), path, dos, report);
}

int run_info(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices) {
    Loaded<Args> parsed = Args::parse(args, {"--dos", "--json", "--json-lines"}, {});
    if (!parsed.ok()) return fail(io, "info: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << INFO_HELP;
        return EXIT_SAME;
    }
    if (a.positional().empty()) return fail(io, "info: FILE is needed (zebimg info --help)");
    if (a.flag("--json") && a.flag("--json-lines")) return fail(io, "info: --json and --json-lines together");
    const bool array = a.flag("--json");
    const bool lines = a.flag("--json-lines");
    bool first = true;
    // The bracket is written only after the arguments have been checked, so a usage error leaves
    // no half array on the output.
    if (array) io.out << "[";
    int result = EXIT_SAME;
    Progress progress(io.err, io.err_is_terminal, a.positional().size());
    for (size_t i = 0; i < a.positional().size(); ++i) {
        const std::string& path = a.positional()[i];
        progress.at(i, path);
        Report report(path);
        const Described d = names_device(devices, path) ? describe_device(devices, path, report)
                                                        : describe_file(path, a.flag("--dos"), report);
        // The progress line goes before a report or an error is written, so that they do not mix
        // on a terminal.
        progress.clear();
        // shown and problem are judged apart: a damaged file system gives both a report and an
        // error, an unreadable file only the error. Either way the loop goes on with the next
        // file, and the failing code is kept to the end.
        if (d.shown) {
            if (array) io.out << (first ? "\n" : ",\n") << report.json_object();
            else io.out << (lines ? report.as_json() : report.as_text());
            // Turns false only once something was shown, so a bad first file leaves no stray comma
            // in the array.
            first = false;
        }
        if (!d.problem.empty()) result = fail(io, d.problem);
    }
    // With nothing shown the array closes on the same line, as "[]".
    if (array) io.out << (first ? "]\n" : "\n]\n");
    return result;
}

}  // namespace zebimg
