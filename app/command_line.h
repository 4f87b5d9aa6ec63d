#pragma once
// The program's own command line: an optional drive letter and a switch
// ("-" or "/" with C, F, V, R or W).
#include <string>
#include <vector>

namespace app {

enum Operation { MENU = -1, COPY = 0, FORMAT = 1, COMPARE = 2, TO_FILE = 3, TO_DISK = 4 };

struct CommandLine {
    Operation operation = MENU;  // MENU: show the main menu
    int drive = -1;              // 0 = A:, 1 = B:, -1 = the operation's default
};

// args as the program gets them, args[0] being its path.
[[nodiscard]] CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace app
