// zebcfg on the Linux host.
#include "config/config_program.h"
#include "platform/host/launcher.h"

namespace {

// The text has to be kept in step with the code by hand. The exit codes 0, 1 and 255 are the
// CONFIG_EXIT constants that run_config returns; it never returns 2, which belongs to the host's
// own checks. The operations are listed in the order of the menu, with "other" last, and the
// statement that nothing is written before the last question rests on run_config calling
// save_settings only after ask_write_config has returned 1.
constexpr const char* HELP =
    "Usage: zebcfg [HOST OPTIONS]\n"
    "\n"
    "The settings editor of zeb: every default of zeb's operations and of its\n"
    "mini filer, kept in ZEB.INI, the same file zeb reads.\n"
    "\n"
    "Settings file: ZEB.INI in the directory of the executable when there is\n"
    "one (a build tree: the build places the default build/ZEB.INI); else\n"
    "$XDG_CONFIG_HOME/zeb/ZEB.INI, or ~/.config/zeb/ZEB.INI when XDG_CONFIG_HOME\n"
    "is unset, empty or not an absolute path (an installed zebcfg). The first\n"
    "start of zeb or zebcfg makes that file from the defaults (the directory\n"
    "with mode 0700) and says so once. ZEBTEMP.JNL, the list of temporary files\n"
    "a killed program leaves, lives beside it.\n"
    "\n"
    "Keys: in the menu Left/Right and Enter, or a choice's first letter\n"
    "(C copy, F format, V verify/compare, R disk to file, W file to disk,\n"
    "O other); Esc ends the menu and asks whether to write ZEB.INI.\n"
    "In a dialog Up/Down move between the fields, Left/Right or a first letter\n"
    "change a choice, Enter or Esc end the dialog (\"SET END?\": Y keeps the\n"
    "choices, N goes back to them). Nothing is written before the last\n"
    "question is answered \"Y\".\n"
    "\n"
    "Host options (taken by the host, never seen by the program), the same as\n"
    "zeb's, so zeb's host options can be given to zebcfg unchanged:\n"
    "  --type-a 1.44|1.2|3mode|none  drive A: type (default 3mode)\n"
    "  --type-b 1.44|1.2|3mode|none  drive B: type (default 1.2); the format\n"
    "                   settings offer what the drive types allow\n"
    "  --drive-a IMAGE|DEVICE, --drive-b IMAGE|DEVICE  a drive's diskettes\n"
    "                   (repeatable; \"usb\" for the first USB floppy drive)\n"
    "  --new-a FILE, --new-b FILE  a new blank diskette in FILE\n"
    "                   zebcfg changes no diskette, but checks these as zeb\n"
    "                   does: a missing image or a refused device ends it\n"
    "  --mount X=DIR    map drive letter X: to a host directory (C: is the\n"
    "                   current directory unless given)\n"
    "  --xms KB         extended memory size in KB (default 16384; 0 = none)\n"
    "  --quiet          no terminal bell for the program's beeps\n"
    "  --list-drives [--json]  list the floppy drives found and end\n"
    "  --help, --version\n"
    "\n"
    "The terminal must be at least 80 x 25 and UTF-8.\n"
    "Exit codes: 0, also when there is no ZEB.INI to edit (the settings\n"
    "directory cannot be made); 1 when ZEB.INI could not be written (the old\n"
    "file is kept); 2 on a wrong host option or drive image; 255 when memory\n"
    "runs short.\n";

}  // namespace

// The launcher gets the utility's names, version and help text, and a callback that runs the
// utility on the machine it is handed. The callback captures nothing, so whatever the utility
// needs must come through that machine: run_config itself takes only argument 0, its own path,
// from the command line. The version given here also stands in CONFIG_TITLE_LINE, so the two have
// to be changed together.
int main(int argc, char** argv) {
    return platform::host::launch(argc, argv, {"zebcfg", "ZEBCFG.EXE", "0.1", HELP},
                                  [](platform::Machine& machine) { return config::run_config(machine); });
}
