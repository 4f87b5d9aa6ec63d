// Prints the key reference of README.md from the host's help table, the
// one the help overlay (F1) shows from:
//   build/help_reference              the section, marker lines included
//   build/help_reference --write FILE the section in FILE replaced by it
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/host/help_table.h"

namespace {

// Builds a Markdown section with two tables from the help table and either prints it or puts it
// into an existing file. section() writes these two marker lines around its output, and
// write_into() searches for the same strings, so a replaced section can be found again next time.
// Changing either text means the markers in existing files no longer match.
constexpr const char* BEGIN =
    "<!-- key reference: printed by build/help_reference from platform/host/help_table.cpp; edit the table -->";
constexpr const char* END = "<!-- end of the key reference -->";

// A line break inside a cell would end the Markdown table row, so breaks become spaces.
std::string one_line(const char* text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n') c = ' ';
    return line;
}

std::string section() {
    using platform::host::HelpEntry;
    std::ostringstream out;
    out << BEGIN << "\n"
        << "## Key reference\n"
        << "\n"
        << "The keys of each screen, as the help (F1) shows them over the screen:\n"
        << "\n"
        << "| where | key | does |\n"
        << "|---|---|---|\n";
    for (const HelpEntry& entry : platform::host::help_table())
        if (entry.key)
            out << "| " << platform::host::help_screen_name(entry.screen) << " | " << entry.key << " | "
                << entry.english << " |\n";
    out << "\n"
        << "The Japanese on the screens, in English (the help shows those on the\n"
        << "screen in front of you):\n"
        << "\n"
        << "| where | on the screen | in English |\n"
        << "|---|---|---|\n";
    // The second pass over the same table; an entry with both a key and a text can appear in both
    // tables.
    for (const HelpEntry& entry : platform::host::help_table())
        if (entry.text && entry.english && !platform::host::entry_runs(entry).empty())
            out << "| " << platform::host::help_screen_name(entry.screen) << " | " << one_line(entry.text) << " | "
                << entry.english << " |\n";
    out << END << "\n";
    return out.str();
}

// FILE with its section (from the BEGIN line to the END line) replaced.
int write_into(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const size_t begin = text.find(std::string(BEGIN) + "\n");
    // Searching from begin skips an end marker that stands earlier in the file.
    const size_t end_marker = text.find(std::string(END) + "\n", begin == std::string::npos ? 0 : begin);
    if (!in || begin == std::string::npos || end_marker == std::string::npos) {
        std::cerr << path.string() << ": no key reference markers\n";
        return 2;
    }
    // The 1 covers the newline: a 33-character marker at 900 gives 934, the first byte kept after
    // the section.
    const size_t end = end_marker + std::string(END).size() + 1;
    // Written beside the target, so the rename stays within one directory and the target is
    // untouched until the new text is complete.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text.substr(0, begin) << section() << text.substr(end);
        // Flushing brings write errors out before the rename, and the block's end closes the file.
        if (!out.flush()) {
            std::cerr << temporary.string() << ": cannot write\n";
            return 2;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << path.string() << ": " << error.message() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::cout << section();
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--write") return write_into(argv[2]);
    std::cerr << "usage: help_reference [--write FILE]\n";
    return 2;
}
