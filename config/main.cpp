// zebcfg on the Linux host.
#include "config/config_program.h"
#include "platform/host/launcher.h"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The text repeats facts
// held elsewhere and must change with them: the exit codes 0, 1 and 255 from config_program.h, and
// the menu's choice letters, of which O is set in setup_menu.
constexpr const char* HELP =
    "Usage: zebcfg [HOST OPTIONS]\n"
    "\n"
    "The settings editor of zeb: every default of zeb's operations and of its\n"
    "mini filer, kept in ZEB.INI in the directory of the executable (the same\n"
    "file zeb reads, so both binaries belong in one directory). zebcfg edits an\n"
    "existing ZEB.INI only: the build places the default one in build/.\n"
    "\n"
    "Keys: in the menu Left/Right and Enter, or a choice's first letter\n"
    "(C copy, F format, V verify/compare, R disk to file, W file to disk,\n"
    "O other); Esc ends the menu and asks whether to write ZEB.INI.\n"
    "In a dialog Up/Down move between the fields, Left/Right or a first letter\n"
    "change a choice, Enter or Esc end the dialog (\"SET END?\": Y keeps the\n"
    "choices, N goes back to them). Nothing is written before the last\n"
    "question is answered \"Y\".\n"
    "\n"
    "Host options (taken by the host, never seen by the program):\n"
    "  --type-a 1.44|1.2|3mode|none  drive A: type (default 3mode), as zeb\n"
    "  --type-b 1.44|1.2|3mode|none  drive B: type (default 1.2); the format\n"
    "                   settings offer what the drive types allow\n"
    "  --mount X=DIR    map drive letter X: to a host directory (C: is the\n"
    "                   current directory unless given)\n"
    "  --quiet          no terminal bell for the program's beeps\n"
    "  --help, --version\n"
    "\n"
    "The terminal must be at least 80 x 25 and UTF-8.\n"
    "Exit codes: 0, also when there is no ZEB.INI to edit; 1 when ZEB.INI could\n"
    "not be written (the old file is kept); 255 when memory runs short.\n";

}  // namespace

// The value run_config returns goes back through the lambda to launch, and launch's own result
// becomes the exit status.
int main(int argc, char** argv) {
    // The version is written out here and again in CONFIG_TITLE_LINE, so both need the same
    // change. Unlike zeb's entry, which leaves the last field empty, this one supplies a help
    // text.
    return platform::host::launch(argc, argv, {"zebcfg", "ZEBCFG.EXE", "0.1", HELP},
                                  [](platform::Machine& machine) { return config::run_config(machine); });
}
