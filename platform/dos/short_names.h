#pragma once
// 8.3 names for the entries of a host directory. Names that fit keep their
// name (upper-cased); the others, and those that clash, get an alias
// NAME~N.EXT. Aliases are given in the order of the sorted host names, so
// the same listing always gives the same aliases.
#include <string>
#include <vector>

namespace platform::dos {

struct ShortName {
    std::string host_name;   // UTF-8, as the host directory has it
    std::string short_name;  // "NAME.EXT" in CP932
};

// host_names in any order; the result is sorted by host name.
std::vector<ShortName> assign_short_names(std::vector<std::string> host_names);

}  // namespace platform::dos
