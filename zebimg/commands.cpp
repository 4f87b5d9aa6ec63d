/*
 * Picks the subcommand from the first word and hands it the remaining words with the output
 * streams. What the subcommand returns becomes the exit code of the run. A standard exception that
 * escapes a subcommand ends in the same one-line error and code 2 as an ordinary failure.
 */
#include "zebimg/commands.h"

#include <exception>

#include "zebimg/compare.h"
#include "zebimg/convert.h"
#include "zebimg/dos_files.h"
#include "zebimg/info.h"

namespace zebimg {

namespace {

constexpr const char* HELP =
    "usage: zebimg COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "The system's image files (zeb files, raw or compressed data part) and\n"
    "raw, D88 and IMD diskette images from the shell:\n"
    "\n"
    "  info FILE...             what each file is and holds\n"
    "  convert IN OUT           between every two of them (--to, --compress, --used, --comment)\n"
    "  compare A B...           track by track; \"same\" or the differing tracks\n"
    "  ls FILE... [DOSPATH]     the DOS files in them\n"
    "  get FILE DOSPATH [DIR]   copies DOS files out\n"
    "\n"
    "zebimg COMMAND --help tells more. Exit codes: 0 success, 1 compare found\n"
    "differences, 2 bad input or a file that could not be written (one line\n"
    "on stderr naming the file and the reason).\n";

}  // namespace

int run_zebimg(const std::vector<std::string>& args, Streams& io) {
    // Has to come first, as args[0] and args.begin() + 1 below need at least one element.
    if (args.empty()) return fail(io, "no command (zebimg --help)");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        io.out << HELP;
        return EXIT_SAME;
    }
    // A failure of the tool itself (memory) still ends with its line.
    try {
        if (command == "info") return run_info(rest, io);
        if (command == "convert") return run_convert(rest, io);
        if (command == "compare") return run_compare(rest, io);
        if (command == "ls") return run_ls(rest, io);
        if (command == "get") return run_get(rest, io);
    } catch (const std::exception& e) {
        return fail(io, std::string(command) + ": " + e.what());
    }
    // Reached only when no name matched: a match returns from inside the try, and the handler
    // returns as well.
    return fail(io, "unknown command " + command + " (zebimg --help)");
}

}  // namespace zebimg
