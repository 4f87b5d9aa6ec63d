/*
 * Answers the drives command by printing what the device layer found, as text or as JSON.
 * Arguments are settled first, so a request for help or a stray argument ends the run before the
 * system is searched. After that the device layer's ready-made text passes through unchanged but
 * for a closing newline.
 */
#include "zebimg/drives.h"

namespace zebimg {

const char* const DRIVES_HELP =
    "usage: zebimg drives [--json]\n"
    "\n"
    "Lists the diskette drives found (USB floppy drives, other removable\n"
    "block devices the size of a diskette, and the drives of the PC's floppy\n"
    "controller, /dev/fdN), in the order the system lists them, or says that\n"
    "there are none. \"usb\" as a DEVICE argument of the other commands is\n"
    "the first USB floppy drive of this list.\n"
    "\n"
    "A floppy controller's drive is listed with its type (1.44 MB, 1.2 MB,\n"
    "720 KB or 2.88 MB drive) and the way the kernel lets it be used: through\n"
    "the floppy driver alone, which formats only standard tracks (sectors 1\n"
    "upward of one size, fill byte F6h; any other track is refused), or with\n"
    "raw controller commands, which format any track.\n"
    "\n"
    "  --json  the list as one JSON array\n"
    "\n"
    "Exit code 0, also when no drive is found.\n";

int run_drives(const std::vector<std::string>& args, Streams& io, const DeviceAccess& devices) {
    Loaded<Args> parsed = Args::parse(args, {"--json"}, {});
    if (!parsed.ok()) return fail(io, "drives: " + parsed.error);
    const Args& a = *parsed.value;
    if (a.help()) {
        io.out << DRIVES_HELP;
        return EXIT_SAME;
    }
    if (!a.positional().empty()) return fail(io, "drives: takes no arguments (zebimg drives --help)");
    Loaded<DriveList> list = devices.find_drives();
    if (!list.ok()) return fail(io, "drives: " + list.error);
    // A reference into list, which therefore has to stay alive until the output is written.
    const std::string& text = a.flag("--json") ? list.value->json : list.value->text;
    // Only the text form gets this sentence. With --json an empty list still prints the json
    // string, so a script reading the output is not handed prose.
    if (!a.flag("--json") && list.value->count == 0) {
        io.out << "no floppy drives found\n";
        return EXIT_SAME;
    }
    io.out << text;
    if (!text.empty() && text.back() != '\n') io.out << "\n";
    return EXIT_SAME;
}

}  // namespace zebimg
