/*
 * Builds a blank DOS diskette in memory and writes it out as an image file. run_create checks
 * type, label, container and output path first. formatted_diskette then puts an unformatted
 * diskette into a simulated drive, formats its tracks and lets the ops code write the boot sector
 * and file system onto them, an order that must stay, since sectors exist only after the tracks
 * are formatted. The result goes through make_zeb for a zeb file or encode_image for the rest, and
 * write_host_file stores the bytes.
 */
#include "zebimg/create.h"

#include <cstring>

#include "types/format_table.h"
#include "disk/formats.h"
#include "ops/context.h"
#include "ops/format.h"
#include "ops/logical_format.h"
#include "platform/cp932.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/image_file.h"
#include "zebimg/convert.h"
#include "zebimg/headless_machine.h"
#include "zebimg/host_files.h"
#include "zebimg/host_time.h"
#include "zebimg/input_file.h"
#include "zebimg/zeb_writer.h"

namespace zebimg {

const char* const CREATE_HELP =
    "usage: zebimg create --type 1.44|1.2|720|jpn2hd [OPTIONS] OUT\n"
    "\n"
    "Makes a blank, formatted diskette image: every track formatted, and the\n"
    "boot sector, both FATs and the root directory as the full-screen\n"
    "program's format writes them (an empty DOS file system). The container\n"
    "comes from OUT's extension (.zeb; .img, .ima, .hdm raw; .d88, .d98;\n"
    ".imd) or from --to. The file is written to a new file and renamed into\n"
    "place.\n"
    "\n"
    "  --type T              1.44 (1.44MB), 1.2 (1.2MB), 720 (720KB) or jpn2hd\n"
    "  --label L             the volume label, at most 11 bytes in CP932; not\n"
    "                        for jpn2hd, which has no label\n"
    "  --to raw|d88|imd|zeb  the output container\n"
    "  --force               replace an existing OUT\n"
    "\n"
    "Exit code 0, or 2 on bad input or an output that could not be written.\n";

namespace {

using platform::floppy::Diskette;
using platform::floppy::Loaded;

constexpr int DRIVE_A = 0;

struct TypeName {
    const char* name;
    int kind;
};
// The accepted names are repeated in CREATE_HELP and in run_create's messages, so a new entry here
// needs those texts changed too.
constexpr TypeName TYPES[] = {
    {"1.44", disk::FORMAT_1440K},
    {"1.2", disk::FORMAT_1200K},
    {"720", disk::FORMAT_720K},
    {"jpn2hd", disk::FORMAT_JPN2HD},
};

std::optional<int> kind_named(const std::string& name) {
    for (const TypeName& t : TYPES)
        if (name == t.name) return t.kind;
    return std::nullopt;
}

// The label as the format dialog takes it (upper case, no characters DOS
// refuses in a name), or why not.
Loaded<std::string> label_of(const std::string& utf8) {
    const std::optional<std::string> cp932 = platform::utf8_to_cp932(utf8);
    if (!cp932) return Loaded<std::string>::failure("the label has a character without a CP932 form");
    if (cp932->empty()) return Loaded<std::string>::failure("the label is empty");
    // Counts CP932 bytes, so a two-byte character uses two of the 11 places: five kanji and one
    // letter fill the label.
    if (cp932->size() > ops::LABEL_SIZE)
        return Loaded<std::string>::failure("the label takes " + std::to_string(cp932->size()) +
                                            " bytes in CP932; a label holds 11");
    std::string label;
    for (const char c : *cp932) {
        // The cast keeps bytes from 80h up positive; where char is signed, 82h would otherwise
        // arrive as -126. A negative answer means the byte is refused, and any other answer is the
        // byte to store, which may differ from the one given.
        const int byte = ops::label_byte(static_cast<uint8_t>(c));
        if (byte < 0) return Loaded<std::string>::failure("the label may not hold \"" + std::string(1, c) + "\"");
        label.push_back(static_cast<char>(byte));
    }
    return Loaded<std::string>::success(std::move(label));
}

}  // namespace

// The label is not checked here; run_create passes it through label_of first. An absent label and
// an empty one have the same effect: no volume label is written.
Loaded<Diskette> formatted_diskette(int kind, const std::optional<std::string>& label) {
    using platform::floppy::Density;
    // One drive type serves all four kinds. What varies is the diskette put in: DD for 720KB, HD
    // for the others.
    platform::floppy::Drive drive{platform::CMOS_TYPE_1440K, true};
    if (!drive.insert_diskette(Diskette(kind == disk::FORMAT_720K ? Density::DD : Density::HD)).ok())
        return Loaded<Diskette>::failure("no diskette could be made");
    HeadlessMachine machine(drive, host_local_time());
    // The physical format, track by track, as the format operation makes it.
    machine.prepare_format(kind);
    // Tracks count both sides and last_track is included: 80 cylinders with two sides are tracks 0
    // to 159.
    for (int track = 0; track <= machine.format().last_track; ++track) {
        uint8_t status = machine.format_track(track);
        // The first request after the diskette went in reports the change.
        if (status == platform::DISK_CHANGED) status = machine.format_track(track);
        if (status != platform::DISK_OK)
            return Loaded<Diskette>::failure("track " + std::to_string(track) + " did not format (status " +
                                             std::to_string(status) + ")");
    }
    // Then the logical method. The boot program comes from drive C:, which
    // gives the same sector whatever directory it maps.
    machine.machine().dos.mount({'C', "/"});
    ops::Context ctx(machine.machine());
    // The buffer and the format are set on ctx.disk before the two ops calls below, which work
    // through ctx. The buffer points into ctx's own disk data, so ctx has to stay in place while
    // it is used.
    ctx.disk.sector_buffer = ctx.disk.sector_area_1.data();
    (void)disk::apply_format(ctx.disk, kind);
    std::string text = label.value_or("");
    // The two calls report success differently, the first with 0 and the second with 1. If the
    // boot sector fails, the file system is not attempted. `text` has to live until the call
    // returns, because its characters are passed by pointer.
    if (ops::write_boot_sector(ctx, DRIVE_A, kind) != 0 ||
        ops::write_file_system(ctx, 0, 0, DRIVE_A, kind, !text.empty(), text.c_str()) != 1)
        return Loaded<Diskette>::failure("the file system could not be written");
    // The diskette is taken from the drive, where the machine's work ended up, and the result
    // holds its own, since the drive ends with this function.
    return Loaded<Diskette>::success(*drive.diskette());
}

int run_create(const std::vector<std::string>& args, Streams& io) {
    Loaded<Args> parsed = Args::parse(args, {"--force"}, {"--type", "--label", "--to"});
    if (!parsed.ok()) return fail(io, "create: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << CREATE_HELP;
        return EXIT_SAME;
    }
    const std::vector<std::string>& files = a.positional();
    if (files.empty()) return fail(io, "create: OUT is needed (zebimg create --help)");
    if (files.size() > 1) return fail(io, "create: too many arguments: " + files[1]);
    const std::string& out = files[0];

    const std::optional<std::string> type = a.value("--type");
    if (!type) return fail(io, "create: --type is needed: 1.44, 1.2, 720 or jpn2hd");
    const std::optional<int> kind = kind_named(*type);
    if (!kind) return fail(io, "create: --type takes 1.44, 1.2, 720 or jpn2hd, not " + *type);

    std::optional<std::string> label;
    if (const auto given = a.value("--label")) {
        // Refused before the label's text is looked at, so even a valid label gives this message.
        if (*kind == disk::FORMAT_JPN2HD) return fail(io, "create: a JPN2HD diskette has no volume label");
        Loaded<std::string> checked = label_of(*given);
        if (!checked.ok()) return fail(io, "create: " + checked.error);
        label = std::move(*checked.value);
    }

    // A wrong name after --to does not fall back to OUT's extension; it leaves the container empty
    // and is reported below.
    const std::optional<platform::floppy::Container> container =
        a.value("--to") ? container_named(*a.value("--to")) : container_of_extension(out);
    if (!container) {
        if (a.value("--to")) return fail(io, "create: --to takes raw, d88, imd or zeb, not " + *a.value("--to"));
        return fail(io, out + ": the extension names no container; give --to raw|d88|imd|zeb");
    }
    // Stops before the formatting work is done. Anything at the path counts, a directory included.
    // The force flag is still passed to write_host_file, which does the replacing.
    if (host_path(out) != HostPath::MISSING && !a.flag("--force"))
        return fail(io, out + ": exists already (--force replaces it)");

    Loaded<Diskette> diskette = formatted_diskette(*kind, label);
    if (!diskette.ok()) return fail(io, out + ": " + diskette.error);
    std::vector<uint8_t> bytes;
    if (*container == platform::floppy::Container::ZEB) {
        // make_zeb works on loaded inputs, so the new diskette is presented as raw input under
        // OUT's name, with default options.
        Loaded<ZebOutput> zeb = make_zeb(InputFile{out, FileKind::RAW, std::nullopt, std::move(*diskette.value)}, {});
        if (!zeb.ok()) return fail(io, out + ": " + zeb.error);
        bytes = std::move(zeb.value->bytes);
    } else {
        Loaded<std::vector<uint8_t>> encoded = platform::floppy::encode_image(*diskette.value, *container);
        if (!encoded.ok()) return fail(io, out + ": " + encoded.error);
        bytes = std::move(*encoded.value);
    }
    const Outcome written = write_host_file(out, bytes, a.flag("--force"));
    if (!written.ok()) return fail(io, written.error);
    return EXIT_SAME;
}

}  // namespace zebimg
