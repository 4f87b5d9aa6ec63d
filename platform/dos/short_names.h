#pragma once
// 8.3 names for the entries of a host directory. Names that fit keep their
// name (upper-cased); the others, and those that clash, get an alias
// NAME~N.EXT. Aliases are given in the order of the sorted host names, so
// the same listing always gives the same aliases.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

struct ShortName {
    std::string host_name;   // UTF-8, as the host directory has it
    std::string short_name;  // "NAME.EXT" in CP932
};

// host_names in any order; the result is sorted by host name.
std::vector<ShortName> assign_short_names(std::vector<std::string> host_names);

// The host name for a file DOS creates as the 8.3 name ("NAME.EXT", CP932),
// one that assign_short_names gives that very name again; nothing for a
// name with no such form (a code with no character, or one whose character
// the host name would list under another code).
std::optional<std::string> host_name_for(std::string_view short_name);

}  // namespace platform::dos
