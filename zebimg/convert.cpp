/*
 * Turns a command line into pairs of input and output and converts them one after another.
 * run_convert settles the target container and the options and refuses bad combinations before the
 * first conversion starts. convert_one then loads a file or reads a drive into a diskette, has it
 * encoded for the target and hands the bytes to write_host_file. Notes and the number of kept bad
 * sectors come back through convert_one's reference arguments, and one FromDrive serves all jobs
 * of a run. A job that fails is reported and the next one still runs.
 */
#include "zebimg/convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

#include "image/image_file.h"
#include "platform/floppy/raw_image.h"
#include "platform/cp932.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/imd_image.h"
#include "zebimg/device_convert.h"
#include "zebimg/device_reader.h"
#include "zebimg/host_files.h"
#include "zebimg/input_file.h"
#include "zebimg/progress.h"
#include "zebimg/zeb_writer.h"

namespace zebimg {

const char* const CONVERT_HELP =
    "usage: zebimg convert [OPTIONS] IN OUT\n"
    "       zebimg convert --to raw|d88|imd|fdi|hfe|zeb [OPTIONS] IN... OUTDIR\n"
    "       zebimg convert [OPTIONS] DEVICE OUT\n"
    "\n"
    "Converts between the system's image files (zeb files, raw or compressed\n"
    "data part) and raw, D88, IMD, FDI and HFE diskette images; TeleDisk,\n"
    "NFD, DCP/DCU, DIM, SCP and HFE v3 files are read, never written. The\n"
    "container comes\n"
    "from OUT's extension (.zeb; .img, .ima, .hdm raw; .d88, .d98; .imd;\n"
    ".fdi; .hfe) or from --to; into a directory every input keeps its name with the\n"
    "container's extension. A zeb file is made as the full-screen program's\n"
    "save makes it from the same diskette in drive A:. Tracks a zeb file does\n"
    "not store become formatted, empty tracks (every byte F6h) of its format.\n"
    "Each output is written to a new file and renamed into place.\n"
    "\n"
    "IN may be a DEVICE, a diskette drive (a block device such as /dev/sdb,\n"
    "or \"usb\" for the first USB floppy drive found): its diskette is read\n"
    "track by track in the format the system detects. A sector that does not\n"
    "read is named on stderr (cylinder, head, sector, status) and kept with\n"
    "its error mark and the bytes the drive gave in a D88 or IMD file; raw\n"
    "and zeb output of such a diskette is refused unless --force, which keeps\n"
    "those bytes without the mark.\n"
    "\n"
    "  --to raw|d88|imd|fdi|hfe|zeb  the output container\n"
    "  --force               replace an existing output file; from a DEVICE,\n"
    "                        also keep unreadable sectors in raw or zeb output\n"
    "  --compress            zeb: compress the data part\n"
    "  --fast                zeb: compress it sooner, with another match\n"
    "                        finder (other bytes than the save's)\n"
    "  --used                zeb: only the tracks the FAT uses\n"
    "  --comment TEXT        zeb: the comment, at most 32 bytes in CP932\n"
    "  --retries N           DEVICE: tries of a failing sector in all (3)\n"
    "\n"
    "Exit code 0, 1 when sectors that did not read were kept, or 2 on bad\n"
    "input, no diskette in a drive, or an output that could not be written\n"
    "(one line on stderr; nothing of that output is left).\n";

using platform::floppy::Container;

// Matches exactly, so "D88" in capitals gives nullopt. Names of containers that can only be read
// are known here too: convert_one refuses those later with the specific reason instead of an
// unknown-name error.
std::optional<Container> container_named(const std::string& name) {
    if (name == "zeb") return Container::ZEB;
    if (name == "raw") return Container::RAW;
    if (name == "d88") return Container::D88;
    if (name == "imd") return Container::IMD;
    if (name == "fdi") return Container::FDI;
    if (name == "dim") return Container::DIM;
    if (name == "td0") return Container::TELEDISK;
    if (name == "nfd") return Container::NFD;
    if (name == "dcp" || name == "dcu") return Container::DCP;
    if (name == "hfe") return Container::HFE;
    if (name == "scp") return Container::SCP;
    return std::nullopt;
}

std::optional<Container> container_of_extension(const std::string& path) {
    const std::string e = extension_of(path);
    if (e == "img" || e == "ima" || e == "hdm") return Container::RAW;
    // The qualifier matters: without it this call would find the function it stands in and recurse
    // instead of asking the floppy library.
    return platform::floppy::container_of_extension(e);
}

namespace {

// A container together with the file extension that goes with it. zeb() separates the one target
// that has its own writer, make_zeb, from those that encode_image produces.
struct Target {
    Container container = Container::RAW;

    bool zeb() const { return container == Container::ZEB; }
    // Names outputs in a directory. RAW leaves the switch and gets "img". There is no default
    // label, so a compiler that checks enum switches can report a container added later and not
    // handled here.
    const char* extension() const {
        switch (container) {
        case Container::ZEB: return "zeb";
        case Container::D88: return "d88";
        case Container::IMD: return "imd";
        case Container::FDI: return "fdi";
        case Container::DIM: return "dim";
        case Container::TELEDISK: return "td0";
        case Container::NFD: return "nfd";
        case Container::DCP: return "dcp";
        case Container::HFE:
        case Container::HFE_V3: return "hfe";
        case Container::SCP: return "scp";
        case Container::RAW: break;
        }
        return "img";
    }
};

std::optional<Target> target_named(const std::string& name) {
    const std::optional<Container> c = container_named(name);
    return c ? std::optional<Target>(Target{*c}) : std::nullopt;
}

std::optional<Target> target_of_extension(const std::string& path) {
    const std::optional<Container> c = container_of_extension(path);
    return c ? std::optional<Target>(Target{*c}) : std::nullopt;
}

// The time an IMD made of the file at path records: its modification
// time, so that the same input always gives the same bytes.
std::time_t source_time(const std::string& path) {
    struct stat facts {};
    // When the file's facts cannot be had, the current time stands in, and the IMD header then
    // differs from run to run.
    if (::stat(path.c_str(), &facts) != 0) return std::time(nullptr);
    return facts.st_mtime;
}

// The output's bytes and what it does not hold of the input. An IMD keeps
// the header of an IMD input, else gets one of the time `made`.
Loaded<ZebOutput> converted(InputFile input, const Target& target, const ZebOptions& options, std::time_t made) {
    // The zeb writer takes the whole input and returns its own notes, so nothing below applies to
    // a zeb target.
    if (target.zeb()) return make_zeb(std::move(input), options);
    if (target.container == Container::IMD && input.diskette.extras.imd_header.empty())
        input.diskette.extras.imd_header = platform::floppy::imd_header_at(made);
    Loaded<std::vector<uint8_t>> bytes = platform::floppy::encode_image(input.diskette, target.container);
    if (!bytes.ok()) return Loaded<ZebOutput>::failure(input.name + ": " + bytes.error);
    ZebOutput out{std::move(*bytes.value), {}};
    // A D88 file can hold several disks, and the other targets get just the first. The note tells
    // the user so; a D88 target needs none.
    if (target.container != Container::D88 && !input.diskette.extras.d88_other_disks.empty())
        out.notes.push_back(input.name + ": only the first disk of the D88 file is converted");
    // Leftovers of an earlier, longer layout past the diskette's own format.
    if (target.container == Container::RAW) {
        // With first 80 and last 81 the note reads "old cylinders 80-81". An empty optional means
        // that nothing was dropped, and no note is added.
        if (std::optional<platform::floppy::CylinderRange> dropped =
                platform::floppy::raw_dropped_cylinders(input.diskette)) {
            out.notes.push_back(input.name + ": old cylinders " + std::to_string(dropped->first) + "-" +
                                std::to_string(dropped->last) + " past its format are left out of the raw image");
        }
    }
    return Loaded<ZebOutput>::success(std::move(out));
}

// A diskette in a drive to read instead of a file.
struct FromDrive {
    // The references must outlive the object; run_convert builds it once from its own arguments
    // and uses it for the whole run.
    const DeviceAccess& devices;
    int tries = DEFAULT_TRIES;
    Streams& io;
    size_t kept = 0;  // sectors that did not read, kept in the output
};

// Says what the target can do with a sector that did not read. The name is put into
// read_convert_input's messages, as in "and a raw image cannot mark them". convert_one turns down
// read-only containers before it calls this, so the last line is for D88 and IMD.
DeviceOutput device_output(const Target& target, bool force) {
    if (target.zeb()) return {"an image file", false, force};
    if (target.container == Container::RAW) return {"a raw image", false, force};
    if (target.container == Container::FDI) return {"an FDI file", false, force};
    if (target.container == Container::HFE) return {"an HFE file", true, force};
    return {target.container == Container::D88 ? "a D88 file" : "an IMD file", true, force};
}

// Empty when done, else why not (naming the file). Notes go to `notes`.
std::string convert_one(const std::string& in, const std::string& out, const Target& target,
                        const ZebOptions& options, bool force, std::vector<std::string>& notes, FromDrive& drive) {
    // Comes first so that no file is loaded and no diskette is read for a target that cannot be
    // written.
    if (platform::floppy::is_read_only(target.container))
        return out + ": " + platform::floppy::read_only_reason(target.container);
    const bool device = names_device(drive.devices, in);
    if (!device && !target.zeb() && target.container == Container::RAW) {
        // An image file to raw needs no diskette in between.
        Loaded<FileBytes> file = FileBytes::open(in);
        if (!file.ok()) return file.error;
        const std::span<const uint8_t> bytes = file.value->bytes();
        // Without the magic the block falls through, and load_input below opens the same path
        // again and handles it as another kind of file. With it, the raw bytes go straight to the
        // output and `notes` stays empty.
        if (image::has_image_magic(bytes)) {
            // The start must be parsed before read_zeb_raw, which takes it along with the bytes.
            Loaded<ZebStart> start = zeb_start(bytes, bytes.size());
            if (!start.ok()) return in + ": " + start.error;
            std::string error;
            const std::optional<std::vector<uint8_t>> raw = image::read_zeb_raw(*start.value, bytes, error);
            if (!raw) return in + ": " + error;
            const Outcome written = write_host_file(out, *raw, force);
            return written.ok() ? std::string() : written.error;
        }
    }
    // Just the drive branch touches drive.kept; for a file it stays at the zero run_convert set.
    Loaded<InputFile> input = device ? read_convert_input(drive.devices, in, device_output(target, force), drive.tries,
                                                          drive.io, drive.kept)
                                     : load_input(in);
    if (!input.ok()) return input.error;
    // A diskette in a drive has no modification time, so an IMD made from one records the time of
    // the conversion.
    Loaded<ZebOutput> output =
        converted(std::move(*input.value), target, options, device ? std::time(nullptr) : source_time(in));
    if (!output.ok()) return output.error;
    const Outcome written = write_host_file(out, output.value->bytes, force);
    if (!written.ok()) return written.error;
    // Handed over after the write succeeded, so a failed job prints its error without notes about
    // an output that does not exist.
    notes = std::move(output.value->notes);
    return {};
}

}  // namespace

int run_convert(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices) {
    Loaded<Args> parsed =
        Args::parse(args, {"--force", "--compress", "--fast", "--used"}, {"--to", "--comment", "--retries"});
    if (!parsed.ok()) return fail(io, "convert: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << CONVERT_HELP;
        return EXIT_SAME;
    }
    const std::vector<std::string>& files = a.positional();
    if (files.size() < 2) return fail(io, "convert: IN and OUT are needed (zebimg convert --help)");

    std::optional<Target> target;
    if (const auto to = a.value("--to")) {
        // --to takes precedence over OUT's extension: with --to raw, an output named x.d88 gets
        // raw content.
        target = target_named(*to);
        if (!target) return fail(io, "convert: --to takes raw, d88, imd, hfe or zeb, not " + *to);
    }
    const std::string& last = files.back();
    // Only the last argument is checked, since the ones before it may well be drives.
    if (names_device(devices, last))
        return fail(io, last + ": a diskette drive; zebimg write IMAGE DEVICE writes onto one");
    // Three or more arguments always mean a directory, which must exist already. With two it
    // depends on the host: "a.img out" fills the directory out if there is one, and otherwise
    // names a file.
    const bool into_directory = files.size() > 2 || host_path(last) == HostPath::DIRECTORY;
    if (into_directory && !target) return fail(io, "convert: --to is needed to convert into the directory " + last);
    if (into_directory && host_path(last) != HostPath::DIRECTORY) return fail(io, last + ": no such directory");
    if (!into_directory && !target) {
        target = target_of_extension(last);
        if (!target) return fail(io, last + ": the extension names no container; give --to raw|d88|imd|hfe|zeb");
    }

    ZebOptions options;
    options.fast = a.flag("--fast");
    // --fast chooses how to compress, so it turns compression on by itself.
    options.compress = a.flag("--compress") || options.fast;
    options.used = a.flag("--used");
    if (const auto comment = a.value("--comment")) {
        const std::optional<std::string> cp932 = platform::utf8_to_cp932(*comment);
        if (!cp932) return fail(io, "convert: the comment has a character without a CP932 form");
        // The limit is on bytes after conversion, not on characters: 16 kanji take 48 bytes in
        // UTF-8 but 32 in CP932.
        if (cp932->size() > image::IMAGE_COMMENT_SIZE)
            return fail(io, "convert: the comment takes " + std::to_string(cp932->size()) +
                                " bytes in CP932; an image file holds 32");
        options.comment = *cp932;
    }
    if (!target->zeb() && (options.compress || options.used || options.comment))
        return fail(io, "convert: --compress, --fast, --used and --comment are for zeb output");
    // Checked even when no input is a drive, so a bad number is reported in either case.
    const Loaded<int> tries = tries_of(a.value("--retries"));
    if (!tries.ok()) return fail(io, "convert: " + tries.error);
    FromDrive drive{devices, *tries.value, io};

    std::vector<std::pair<std::string, std::string>> jobs;
    if (into_directory) {
        std::set<std::string> outputs;
        for (size_t i = 0; i + 1 < files.size(); ++i) {
            const std::string out = join_path(last, stem_of(files[i]) + "." + target->extension());
            // Two inputs such as a/x.d88 and b/x.img would both become x.imd in the directory, and
            // the second would meet the first's output. Finding this while the list is built means
            // that no file has been written yet.
            if (!outputs.insert(out).second) return fail(io, out + ": made from two inputs");
            jobs.push_back({files[i], out});
        }
    } else {
        jobs.push_back({files[0], last});
    }
    int result = EXIT_SAME;
    Progress progress(io.err, io.err_is_terminal, jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        progress.at(i, jobs[i].first);
        std::vector<std::string> notes;
        // The counter is shared by all jobs and is set only when a drive was read successfully.
        // Without the reset, a job after a diskette with bad sectors would count that diskette's
        // sectors as its own.
        drive.kept = 0;
        const std::string problem =
            convert_one(jobs[i].first, jobs[i].second, *target, options, a.flag("--force"), notes, drive);
        // Takes the progress display away before notes and errors go to the same stream.
        progress.clear();
        for (const std::string& note : notes) io.err << "zebimg: note: " << note << "\n";
        // A failure outranks kept sectors whichever comes first: a failed job overwrites the
        // result, while kept sectors change it only if it is still EXIT_SAME. Later jobs that
        // succeed do not reset it.
        if (!problem.empty()) result = fail(io, problem);
        else if (drive.kept > 0 && result == EXIT_SAME) result = EXIT_SECTORS_KEPT;
    }
    return result;
}

}  // namespace zebimg
