// DOS names and paths on arbitrary bytes: 8.3 names read back as
// themselves and match their own mask, resolved paths resolve again to
// themselves and never climb above their root, and the short names of a
// host directory are valid, distinct and the same whatever the listing's
// order.
//
// Input: lines. The first is a path to resolve, the second the current
// directory it is resolved from, the others the names of a host directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/short_names.h"

namespace {

using namespace platform::dos;

constexpr int DRIVE_C = 2;

void check_name(std::string_view text) {
    std::string upper = upper_case(text);
    if (upper.size() != text.size() || upper_case(upper) != upper) std::abort();

    std::optional<DirectoryName> fit = to_directory_name(text);
    std::optional<DirectoryName> cut = truncate_to_directory_name(text);
    if (fit && cut != fit) std::abort();  // cutting leaves a name that fits alone
    if (!cut) return;
    std::string shown = from_directory_name(*cut);
    if (to_directory_name(shown) != cut) std::abort();
    if (!matches(mask_pattern("*.*"), *cut) || !matches(mask_pattern(shown), *cut)) std::abort();
}

void check_path(std::string_view path, std::string_view current) {
    std::array<Components, DRIVE_LETTERS> directories{};
    DosPath start = resolve_path(current, DRIVE_C, directories);
    // A current directory is one that exists: made of valid names.
    if (start.error == 0 && std::all_of(start.components.begin(), start.components.end(),
                                        [](const std::string& c) { return to_directory_name(c); })) {
        directories[start.drive] = start.components;
    }
    DosPath resolved = resolve_path(path, DRIVE_C, directories);
    if (resolved.error != 0) return;
    if (resolved.drive < 0 || resolved.drive >= DRIVE_LETTERS) std::abort();
    for (const std::string& c : resolved.components) {
        if (c.empty() || c == "." || c == "..") std::abort();
    }
    std::string absolute = std::string(1, static_cast<char>('A' + resolved.drive)) + ":\\" +
                           join_components(resolved.components);
    DosPath again = resolve_path(absolute, 0, {});
    if (again.error != 0 || again.drive != resolved.drive || again.components != resolved.components) {
        std::abort();
    }
}

void check_short_names(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) { return n.empty() || n == "." || n == ".."; });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<ShortName> given = assign_short_names(names);
    if (given.size() != names.size()) std::abort();
    std::set<std::string> seen;
    for (size_t i = 0; i < given.size(); ++i) {
        if (given[i].host_name != names[i]) std::abort();
        const std::string& name = given[i].short_name;
        std::optional<DirectoryName> entry = to_directory_name(name);
        if (!entry || from_directory_name(*entry) != name) std::abort();
        if (!seen.insert(name).second) std::abort();
    }
    std::reverse(names.begin(), names.end());
    std::vector<ShortName> reversed = assign_short_names(names);
    for (size_t i = 0; i < given.size(); ++i) {
        if (reversed[i].host_name != given[i].host_name || reversed[i].short_name != given[i].short_name) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= input.size() && lines.size() < 64;) {
        size_t end = std::min(input.find('\n', at), input.size());
        lines.emplace_back(input.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& line : lines) check_name(line);
    check_path(lines[0], lines.size() > 1 ? lines[1] : "");
    if (lines.size() > 2) check_short_names({lines.begin() + 2, lines.end()});
    return 0;
}
