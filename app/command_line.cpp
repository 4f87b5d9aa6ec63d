#include "app/command_line.h"

#include <cctype>

namespace app {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The switch letter of "-X" or "/X", or 0.
char switch_of(const std::string& arg) {
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/')) return arg[1];
    return 0;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    std::string first = args.size() > 1 ? upper(args[1]) : "";
    std::string second = args.size() > 2 ? upper(args[2]) : "";
    if (first.empty()) return line;
    // Only the first argument gives the drive; the second argument's switch wins.
    int drive = first[0] == 'A' ? 0 : first[0] == 'B' ? 1 : -1;
    char sw = switch_of(first);
    if (char s = switch_of(second)) sw = s;
    switch (sw) {
    case 'C': line.operation = COPY; break;
    case 'F': line.operation = FORMAT; break;
    case 'V': line.operation = COMPARE; break;
    case 'R': line.operation = TO_FILE; break;
    case 'W': line.operation = TO_DISK; break;
    default: return line;  // no switch, or an unknown one: the menu, the drive ignored
    }
    line.drive = drive;
    return line;
}

}  // namespace app
