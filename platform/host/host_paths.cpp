/*
 * Translates host paths to DOS paths through the list of mapped drives. Both sides are made
 * canonical, the mapped root is cut off the front, and each remaining component is looked up in
 * its host directory for its 8.3 name. The program path may append a drive to the caller's list,
 * so it has to be worked out before that list is used for mounting or for the environment.
 */
#include "platform/host/host_paths.h"

#include <system_error>

#include "platform/dos/short_names.h"

namespace fs = std::filesystem;

namespace platform::host {

namespace {

fs::path canonical_or_empty(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? fs::path() : c;
}

// The 8.3 name the DOS layer shows for the entry of directory.
std::optional<std::string> short_name_in(const fs::path& directory, const std::string& name) {
    // Short names are assigned over the whole directory at once, so every entry is collected even
    // though one is wanted.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) names.push_back(entry.path().filename().string());
    if (ec) return std::nullopt;
    for (const auto& s : platform::dos::assign_short_names(names))
        if (s.host_name == name) return s.short_name;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> dos_path_of(const fs::path& host_path, const std::vector<DriveMapping>& mounts) {
    fs::path target = canonical_or_empty(host_path);
    if (target.empty()) return std::nullopt;
    for (const auto& mount : mounts) {
        fs::path root = canonical_or_empty(mount.host_directory);
        if (root.empty()) continue;
        fs::path relative = target.lexically_relative(root);
        // With root /w, the target /w/src/a.c leaves src/a.c, while /x leaves ../x and is passed
        // over for the next mount.
        if (relative.empty() || *relative.begin() == "..") continue;
        std::string dos = std::string(1, mount.letter) + ":\\";
        fs::path directory = root;
        bool first = true;
        bool ok = true;
        for (const auto& part : relative) {
            // A target that is the root itself gives a lone ".", so the result stays "C:\", the
            // one form that ends in a backslash.
            if (part == ".") continue;
            auto name = short_name_in(directory, part.string());
            if (!name) {
                ok = false;
                break;
            }
            dos += (first ? "" : "\\") + *name;
            first = false;
            // Goes down by the host's name, not the short one, since the next lookup reads the
            // host directory.
            directory /= part;
        }
        if (ok) return dos;
    }
    return std::nullopt;
}

std::string program_dos_path(const fs::path& executable, const std::string& dos_name,
                             std::vector<DriveMapping>& mounts) {
    return program_dos_path_in(canonical_or_empty(executable).parent_path(), dos_name, mounts);
}

std::string program_dos_path_in(const fs::path& program_directory, const std::string& dos_name,
                                std::vector<DriveMapping>& mounts) {
    const fs::path directory = canonical_or_empty(program_directory);
    if (auto dos = dos_path_of(directory, mounts)) {
        std::string path = *dos;
        if (path.back() != '\\') path += '\\';
        return path + dos_name;
    }
    // Tries Z down to D; C is never handed out here. With no letter free, the bare dos_name is
    // returned.
    for (char letter = 'Z'; letter > 'C'; --letter) {
        bool used = false;
        for (const auto& m : mounts) used = used || m.letter == letter;
        if (!used) {
            mounts.push_back({letter, directory.string()});
            return std::string(1, letter) + ":\\" + dos_name;
        }
    }
    return dos_name;
}

std::map<std::string, std::string> dos_environment(char** host_environment, const std::vector<DriveMapping>& mounts) {
    std::map<std::string, std::string> environment;
    for (char** e = host_environment; e && *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        std::string value = entry.substr(eq + 1);
        // Only values starting with "/" are translated; one already in DOS form, or empty, passes
        // as it is.
        if ((name == "TMP" || name == "TEMP") && !value.empty() && value[0] == '/') {
            auto dos = dos_path_of(value, mounts);
            if (!dos) continue;
            value = *dos;
            if (value.back() != '\\') value += '\\';
        }
        environment[name] = value;
    }
    return environment;
}

}  // namespace platform::host
