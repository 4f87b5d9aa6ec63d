/*
 * Completes a typed path from the names on disk and shortens directories for display. The typed
 * text is cut after its last '/': the front part chooses the directory to list, the rest filters
 * its names. The front part is returned as typed, so a '~' is expanded only for the listing.
 */
#include "platform/host/path_completion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/host/panel_text.h"

namespace platform::host {

namespace fs = std::filesystem;

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes all the names begin with, ending on a whole UTF-8 character.
std::string common_prefix(const std::vector<std::string>& names) {
    std::string prefix = names.front();
    for (const std::string& name : names) {
        size_t same = 0;
        while (same < prefix.size() && same < name.size() && prefix[same] == name[same]) ++same;
        prefix.resize(same);
    }
    // Names that begin with the bytes C3 A9 and C3 A8 share only C3, half a character, which is
    // dropped again.
    while (!prefix.empty() && prefix.size() < names.front().size() && is_continuation_byte(names.front()[prefix.size()]))
        prefix.pop_back();
    return prefix;
}

}  // namespace

// "~name" is left as it is: only "~" alone or before a '/' stands for home.
std::string expand_home(const std::string& path, const std::string& home) {
    if (home.empty()) return path;
    if (path == "~") return home;
    if (path.rfind("~/", 0) == 0) return home + path.substr(1);
    return path;
}

Completion complete_path(const std::string& typed, const std::string& directory, const std::string& home) {
    if (typed == "~" && !home.empty()) return {"~/", {}, {}};
    const size_t slash = typed.rfind('/');
    const std::string head = slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
    const std::string start = typed.substr(head.size());

    fs::path listed = expand_home(head, home);
    if (listed.empty()) listed = ".";
    // A relative path is taken from directory, not from the process's own current directory.
    if (listed.is_relative()) listed = fs::path(directory) / listed;
    const std::string shown = head.empty() ? std::string("this directory") : head;

    std::error_code ec;
    fs::directory_iterator entries(listed, fs::directory_options::skip_permission_denied, ec);
    if (ec) return {typed, {}, shown + ": " + ec.message()};
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        if (name.rfind(start, 0) != 0) continue;
        // Names with a leading dot are offered only once that dot has been typed.
        if (name.front() == '.' && start.empty()) continue;
        std::error_code ignored;
        // With the '/' in place, the next completion lists inside the directory.
        if (entry.is_directory(ignored)) name += '/';
        names.push_back(std::move(name));
    }
    if (names.empty()) {
        return {typed, {}, start.empty() ? shown + " is empty" : "no name in " + shown + " begins with " + start};
    }
    std::sort(names.begin(), names.end());
    return {head + (names.size() == 1 ? names.front() : common_prefix(names)), names, {}};
}

std::string shown_directory(const std::string& directory, const std::string& home, size_t columns) {
    std::string shown = directory;
    const std::string base = home.size() > 1 && home.back() == '/' ? home.substr(0, home.size() - 1) : home;
    // With home /home/me, /home/me/disks becomes ~/disks; the added '/' keeps /home/media from
    // matching.
    if (base.size() > 1 && (shown == base || shown.rfind(base + "/", 0) == 0)) shown = "~" + shown.substr(base.size());
    return cut_name(shown, columns);
}

}  // namespace platform::host
