/*
 * Splits the arguments into settings for the host and arguments for the program it runs, and
 * builds the help text. The parser walks the list once from left to right: what begins with two
 * dashes is matched against the known options, the rest is kept in order for the program. The
 * first problem ends the parsing and is reported through the error string of the result. Nothing
 * here opens a file or a device; names are stored as typed.
 */
#include "platform/host/launcher_options.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace platform::host {

namespace {

// Matches exactly, case included. An empty result means unknown text, which differs from NONE, the
// valid answer to "none".
std::optional<DriveKind> drive_kind(const std::string& text) {
    if (text == "1.44") return DriveKind::TYPE_1440K;
    if (text == "1.2") return DriveKind::TYPE_1200K;
    if (text == "3mode") return DriveKind::THREE_MODE;
    if (text == "none") return DriveKind::NONE;
    return std::nullopt;
}

}  // namespace

// Expects the arguments without the program's own name, since index 0 is already read as an
// argument. When the error is set, the options hold only what was read up to that point.
ParseResult parse_launcher_options(const std::vector<std::string>& args) {
    ParseResult result;
    LauncherOptions& o = result.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // One dash does not make a host option: "-c", "/C" and "A" go through to the program,
        // while a bare "--" ends as an unknown option.
        if (a.rfind("--", 0) != 0) {
            o.system_arguments.push_back(a);
            continue;
        }
        std::string name = a;
        std::optional<std::string> value;
        // "--xms=2048" splits at the first '=', so a file name may itself hold one. Options that
        // begin with --mount stay whole, because their value has its own '=' and is cut out
        // further down.
        if (size_t eq = a.find('='); eq != std::string::npos && a.rfind("--mount", 0) != 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        // Yields the text after '=' if there was one, even when empty, else uses up the next
        // argument by moving the loop's i forward. That argument is taken whatever it looks like:
        // "--drive-a --quiet" names an image "--quiet". With nothing left it sets the error, and
        // the caller only has to return.
        auto take_value = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            result.error = name + " needs a value";
            return std::nullopt;
        };
        if (name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--list-drives") {
            o.list_drives = true;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else if (name == "--drive-a" || name == "--drive-b" || name == "--new-a" || name == "--new-b") {
            // One image per option, so that any file name can be given.
            auto v = take_value();
            if (!v) return result;
            if (v->empty()) {
                result.error = name + " needs a file name";
                return result;
            }
            auto& drive = name.back() == 'a' ? o.drive_a : o.drive_b;
            drive.images.push_back(*v);
            // A new image goes into both lists: images keeps one queue order across --drive-a and
            // --new-a, and new_images marks those to be made blank.
            if (name.rfind("--new", 0) == 0) drive.new_images.push_back(*v);
        } else if (name == "--type-a" || name == "--type-b") {
            // kind stays unset without this option, so a default can be told from a choice; given
            // twice, the later one wins.
            auto v = take_value();
            if (!v) return result;
            auto kind = drive_kind(*v);
            if (!kind) {
                result.error = name + ": expected 1.44, 1.2, 3mode or none, not '" + *v + "'";
                return result;
            }
            (name == "--type-a" ? o.drive_a : o.drive_b).kind = kind;
        } else if (name == "--mount" || a.rfind("--mount=", 0) == 0) {
            std::string v;
            // "--mount=D=/srv" loses its first 8 characters, "--mount D=/srv" uses up the next
            // argument; both leave "D=/srv".
            if (a.rfind("--mount=", 0) == 0) {
                v = a.substr(8);
            } else if (i + 1 < args.size()) {
                v = args[++i];
            } else {
                result.error = "--mount needs X=DIR";
                return result;
            }
            // The shortest accepted form has three characters, such as "C=/". The size test comes
            // first so that v[1] and v[0] exist, and the cast keeps bytes above 0x7F in the range
            // isalpha accepts.
            if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
                result.error = "--mount: expected X=DIR, not '" + v + "'";
                return result;
            }
            // Made upper case before the test, so "a=/tmp" is refused just as "A=/tmp" is.
            char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
            if (letter == 'A' || letter == 'B') {
                result.error = "--mount: A: and B: are the diskette drives";
                return result;
            }
            o.mounts.emplace_back(letter, v.substr(2));
        } else if (name == "--xms") {
            auto v = take_value();
            if (!v) return result;
            char* end = nullptr;
            unsigned long kb = std::strtoul(v->c_str(), &end, 10);
            // strtoul stops at the first character it cannot use, so "64K" leaves end at 'K' and
            // is refused. Empty text needs its own test, because end then points at the terminator
            // just as after a good number. A number too large for the type comes back as ULONG_MAX
            // and fails the limit.
            if (v->empty() || *end != '\0' || kb > 65535) {
                result.error = "--xms: expected a size in KB from 0 to 65535, not '" + *v + "'";
                return result;
            }
            // 0 is a value that was given and means no extended memory; without the option xms_kb
            // stays unset.
            o.xms_kb = static_cast<unsigned>(kb);
        } else {
            result.error = "unknown option " + name + " (see --help)";
            return result;
        }
    }
    return result;
}

// Only the usage line depends on the argument; the rest is fixed text. Option names and drive
// types repeat what the parser accepts, so a change there has to be carried over here by hand.
std::string launcher_help(const std::string& program) {
    std::ostringstream h;
    h << "Usage: " << program << " [HOST OPTIONS] [A|B] [/C|/F|/R|/V|/W]\n"
      << "\n"
      << "A full-screen diskette utility: one-drive copy, verify and compare,\n"
      << "format, diskette to image file and image file to diskette.\n"
      << "\n"
      << "Program command line (as on DOS):\n"
      << "  A or B           the drive for the operation of the switch\n"
      << "  /C /F /V /R /W   run copy, format, verify/compare, disk to file or\n"
      << "                   file to disk once and end (\"-\" works as \"/\" too);\n"
      << "                   without a switch the main menu is shown\n"
      << "\n"
      << "Host options (taken by the host, never seen by the program):\n"
      << "  --drive-a IMAGE  a diskette image for drive A:; give it again for more:\n"
      << "                   the first is inserted, the others wait in the drive's queue\n"
      << "  --drive-b IMAGE  the same for drive B:\n"
      << "  --drive-a DEVICE a real drive: a block device such as /dev/sdb (a USB\n"
      << "                   floppy drive) or /dev/loop0; \"usb\" takes the first USB\n"
      << "                   floppy drive found (for --drive-b the second). Devices and\n"
      << "                   images may share a queue. A device larger than 1.44 MB, of\n"
      << "                   a size no diskette has, mounted or in use elsewhere is refused.\n"
      << "  --list-drives [--json]  list the floppy drives found and end\n"
      << "  --new-a FILE, --new-b FILE  a new blank diskette, made in FILE on its first\n"
      << "                   write (FILE must not exist; its directory must)\n"
      << "                   Images are D88, IMD, the program's own image files\n"
      << "                   (those of R FD->file) or raw (737280, 1228800, 1474560\n"
      << "                   or 1261568 bytes), told by their contents and saved\n"
      << "                   back in the same format. A new blank diskette's file\n"
      << "                   takes the format its extension names (.d88 or .d98 D88,\n"
      << "                   .imd IMD, .zeb image file, else raw). One file in two\n"
      << "                   places is refused.\n"
      << "  --type-a 1.44|1.2|3mode|none  drive A: type (default 3mode)\n"
      << "  --type-b 1.44|1.2|3mode|none  drive B: type (default 1.2)\n"
      << "                   3mode: a 1.44 MB drive (so CMOS reports it) that also\n"
      << "                   reads and writes the 1.2 MB formats, JPN2HD included;\n"
      << "                   1.44: a strict 1.44 MB drive\n"
      << "  --mount X=DIR    map drive letter X: to a host directory (C: is the\n"
      << "                   current directory unless given)\n"
      << "  --xms KB         extended memory size in KB (default 16384; 0 = none)\n"
      << "  --quiet          no terminal bell for the program's beeps\n"
      << "  --help, --version\n"
      << "\n"
      << "Keys: arrows, Enter and Esc everywhere; a choice's first letter picks it.\n"
      << "In a path field Up, Down (or Enter on an empty path) opens the mini filer:\n"
      << "  Enter chooses or enters a directory, Bs goes up, Space marks (file to\n"
      << "  disk takes up to 32), V shows an image file's header, L drive, M mask,\n"
      << "  S sort order, Esc back to the field.\n"
      << "F12 opens the drive panel on the drive the dialog has chosen (the program\n"
      << "never sees it); Ctrl-] does the same where the terminal keeps F12 (telnet\n"
      << "takes Ctrl-] for itself: use F12 there):\n"
      << "  A / B   select the drive        N   insert the next image of its queue\n"
      << "  O       open an image file (Tab completes the name; relative to the\n"
      << "          current directory)\n"
      << "  E       eject                   Ins insert a new blank diskette (type a name)\n"
      << "  W       toggle write protection H   help\n"
      << "  S       save as another file (.d88 D88, .imd IMD, any other name raw)\n"
      << "  Esc, F12 or Ctrl-]  close the panel\n"
      << "Swapping a diskette raises the drive's change line, as a real drive does.\n"
      << "When the program asks for a change of diskette the drive did not see, a\n"
      << "line at the bottom says so: F12 or Ctrl-] swaps the diskette.\n"
      << "F1 shows the help in English over any screen: the keys of the screen and\n"
      << "the English of its Japanese texts (Esc closes it).\n"
      << "Diskettes are saved when ejected or swapped, while the program waits for a\n"
      << "key, and at exit.\n"
      << "\n"
      << "Settings: ZEB.INI in the directory of the executable when there is one\n"
      << "(a build tree); else $XDG_CONFIG_HOME/zeb/ZEB.INI (~/.config/zeb/ZEB.INI\n"
      << "when XDG_CONFIG_HOME is unset, empty or relative), made from the defaults\n"
      << "on the first start; zebcfg edits the same file. The temporary track file\n"
      << "TEMP.ZEB goes to TMP, TEMP or C:\\.\n"
      << "The terminal must be at least 80 x 25 and UTF-8; with more than 25 rows the\n"
      << "last row shows what each drive holds.\n";
    return h.str();
}

}  // namespace platform::host
