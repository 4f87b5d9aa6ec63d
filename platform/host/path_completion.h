#pragma once
// Host paths typed in the drive panel: "~/" for the home directory, the
// completion of a name on Tab as a shell does it, and the directory that
// relative names start from, shown in a line of the panel.
#include <string>
#include <vector>

namespace platform::host {

// "~" and "~/..." with the home directory in their place; any other path,
// and every path while home is empty, as it is.
[[nodiscard]] std::string expand_home(const std::string& path, const std::string& home);

struct Completion {
    std::string text;                     // the path with its last name completed
    std::vector<std::string> candidates;  // the names that matched, sorted; a directory ends in '/'
    std::string error;                    // why nothing was completed; empty when something matched
};

// Completes the last name of a typed UTF-8 path from the entries of its
// directory (a relative one under `directory`). One match is filled in, a
// directory with '/' after it; several fill in what they begin with in
// common. Names beginning with '.' match only a typed '.'.
[[nodiscard]] Completion complete_path(const std::string& typed, const std::string& directory,
                                       const std::string& home);

// A directory for a line of the panel: the home directory as "~", cut at
// the front to `columns` characters.
[[nodiscard]] std::string shown_directory(const std::string& directory, const std::string& home, size_t columns);

}  // namespace platform::host
