/*
 * Runs the check command: it loads one image, flattens it to a plain run of sectors and prints
 * what check_fat finds in them. Each step hands back a value or an error, and the first error ends
 * the command through fail, before any fault line is printed.
 */
#include "zebimg/check.h"

#include "platform/floppy/raw_image.h"
#include "zebimg/fat_check.h"
#include "zebimg/input_file.h"

namespace zebimg {

const char* const CHECK_HELP =
    "usage: zebimg check IMAGE\n"
    "\n"
    "Checks the FAT12 file system of a diskette image or image file (any kind\n"
    "info reads) and prints one line for each fault, the path and what is\n"
    "wrong: a cluster chain that loops, crosses another file's, meets a\n"
    "cluster marked free or bad, points past the last cluster or does not\n"
    "fit the entry's size; clusters in use that no entry reaches; FAT copies\n"
    "that differ; directory entries with a bad name or start cluster.\n"
    "Nothing is changed. A clean file system prints nothing.\n"
    "\n"
    "Exit code 0 when clean, 1 when faults were found, or 2 on bad input\n"
    "(no FAT12 file system, a file that does not read).\n";

int run_check(const std::vector<std::string>& args, Streams& io) {
    // No flags or options of its own are named, so only the help flags common to all commands are
    // accepted.
    Loaded<Args> parsed = Args::parse(args, {}, {});
    if (!parsed.ok()) return fail(io, "check: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << CHECK_HELP;
        return EXIT_SAME;
    }
    // Help has been answered by now, so it works without an IMAGE.
    if (a.positional().empty()) return fail(io, "check: IMAGE is needed (zebimg check --help)");
    if (a.positional().size() > 1) return fail(io, "check: too many arguments: " + a.positional()[1]);
    const std::string& path = a.positional()[0];
    Loaded<InputFile> input = load_input(path);
    if (!input.ok()) return fail(io, input.error);
    // The volume's sectors in order, as a raw image holds them.
    Loaded<std::vector<uint8_t>> volume = platform::floppy::save_raw(input.value->diskette);
    if (!volume.ok()) return fail(io, path + ": " + volume.error);
    Loaded<std::vector<FatFault>> faults = check_fat(*volume.value);
    if (!faults.ok()) return fail(io, path + ": " + faults.error);
    for (const FatFault& f : *faults.value) io.out << f.path << ": " << f.fault << "\n";
    // Faults give exit code 1, the value compare uses for differences. Code 2 stays for input that
    // could not be checked, so a script can tell the two apart.
    return faults.value->empty() ? EXIT_SAME : EXIT_DIFFERENT;
}

}  // namespace zebimg
