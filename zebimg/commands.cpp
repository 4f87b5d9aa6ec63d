/*
 * Picks the subcommand named by the first argument and hands it the remaining arguments, the
 * streams and, where it can work on a real drive, the device access. Help and version are answered
 * here before the dispatch. The command's own result becomes the exit code, and a standard
 * exception that escapes it is turned into an error line with the bad-input code. Names that match
 * nothing fall through to the two messages at the end.
 */
#include "zebimg/commands.h"

#include <exception>

#include "zebimg/check.h"
#include "zebimg/compare.h"
#include "zebimg/convert.h"
#include "zebimg/create.h"
#include "zebimg/device_write.h"
#include "zebimg/dos_files.h"
#include "zebimg/dos_writes.h"
#include "zebimg/drives.h"
#include "zebimg/info.h"

namespace zebimg {

namespace {

// The same version as zeb and zebcfg: one program, three commands.
constexpr const char* VERSION = "zebimg 0.1\n";

// Lists the commands that run_zebimg dispatches, so a command added or renamed there needs its
// line here too.
constexpr const char* HELP =
    "usage: zebimg COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "The system's image files (zeb files, raw or compressed data part),\n"
    "raw, D88 and IMD diskette images, and diskettes in real drives from the\n"
    "shell:\n"
    "\n"
    "  drives                   the diskette drives found (--json)\n"
    "  info FILE|DEVICE...      what each file or diskette is and holds\n"
    "                           (--dos, --json, --json-lines)\n"
    "  convert IN OUT           between every two of them, or from a DEVICE\n"
    "                           (--to, --force, --compress, --fast, --used,\n"
    "                           --comment, --retries)\n"
    "  write IMAGE DEVICE       an image onto a diskette, then verified\n"
    "                           (--format, --no-verify, --yes)\n"
    "  create OUT               a blank formatted diskette image, as the\n"
    "                           format writes it (--type, --label, --to, --force)\n"
    "  check IMAGE              the FAT file system's faults, one line each\n"
    "  compare A B...           track by track; \"same\" or the differing tracks\n"
    "  ls FILE... [DOSPATH]     the DOS files in them\n"
    "  get FILE DOSPATH [DIR]   copies DOS files out (--force)\n"
    "  put IMAGE HOSTFILE... [::DOSDIR]\n"
    "                           copies host files onto the image (--force)\n"
    "  mkdir IMAGE DOSPATH...   makes DOS directories\n"
    "  rm IMAGE DOSPATH...      removes DOS files\n"
    "  ren IMAGE DOSPATH NEWNAME  renames a DOS file\n"
    "  label IMAGE [LABEL|-c]   shows, sets or clears the volume label\n"
    "\n"
    "A DEVICE is a diskette drive: a block device such as /dev/sdb, or \"usb\"\n"
    "for the first USB floppy drive found. It is read and written through the\n"
    "disk BIOS as the full-screen program does.\n"
    "\n"
    "zebimg COMMAND --help tells more. Exit codes: 0 success, 1 compare or a\n"
    "verify found differences, check found faults, or convert kept sectors\n"
    "that did not read, 2 bad input, no diskette, or a file or diskette that\n"
    "could not be written (one line on stderr naming the file and the reason).\n";

}  // namespace

// The form for ordinary use, with the host's drives. The other overload lets the caller supply the
// drives instead.
int run_zebimg(const std::vector<std::string>& args, Streams& io) { return run_zebimg(args, io, host_devices()); }

int run_zebimg(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices) {
    if (args.empty()) return fail(io, "no command (zebimg --help)");
    const std::string& command = args[0];
    // The command's name is dropped, so each command sees its own first argument at index 0. The
    // list is empty when only the name was given.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only the first argument is looked at here. In "check --help" it is "check", so the help flag
    // travels on in rest and run_check prints its own text.
    if (command == "--help" || command == "-h" || command == "help") {
        io.out << HELP;
        return EXIT_SAME;
    }
    if (command == "--version") {
        io.out << VERSION;
        return EXIT_SAME;
    }
    // A failure of the tool itself (memory) still ends with its line.
    try {
        // Each match returns at once, so reaching the code after the try block means that no name
        // matched. Only the commands given devices can reach a diskette drive; the others work
        // without that access.
        if (command == "drives") return run_drives(rest, io, devices);
        if (command == "info") return run_info(rest, io, devices);
        if (command == "convert") return run_convert(rest, io, devices);
        if (command == "create") return run_create(rest, io);
        if (command == "check") return run_check(rest, io);
        if (command == "write") return run_write(rest, io, devices);
        if (command == "compare") return run_compare(rest, io, devices);
        if (command == "ls") return run_ls(rest, io);
        if (command == "get") return run_get(rest, io);
        if (command == "put") return run_put(rest, io);
        if (command == "mkdir") return run_mkdir(rest, io);
        if (command == "rm") return run_rm(rest, io);
        if (command == "ren") return run_ren(rest, io);
        if (command == "label") return run_label(rest, io);
    } catch (const std::exception& e) {
        // The command's name goes in front because what() alone does not tell which command
        // failed. Output already written to io.out before the exception stays written.
        return fail(io, std::string(command) + ": " + e.what());
    }
    // The length test leaves a lone "-" to the message below, as an unknown command; "-x" is
    // reported as an unknown option.
    if (command.size() > 1 && command[0] == '-') return fail(io, "unknown option " + command + " (zebimg --help)");
    return fail(io, "unknown command " + command + " (zebimg --help)");
}

}  // namespace zebimg
