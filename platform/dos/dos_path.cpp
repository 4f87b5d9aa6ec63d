/*
 * Resolves a DOS path to a drive number and the list of names below that drive's root. The drive
 * prefix is taken off first, then the rest is split at the separators, and the parts are applied
 * one after the other to the root or to the drive's current directory. Names are upper-cased but
 * not checked against 8.3. On failure, components may hold a half-resolved path, so error must be
 * looked at first.
 */
#include "platform/dos/dos_path.h"

#include "platform/dos.h"
#include "platform/dos/dos_names.h"

namespace platform::dos {

DosPath resolve_path(std::string_view path, int current_drive,
                     const std::array<Components, DRIVE_LETTERS>& current_directories) {
    DosPath out;
    out.drive = current_drive;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') {
            out.error = DOS_INVALID_DRIVE;
            return out;
        }
        out.drive = letter - 'A';
        path.remove_prefix(2);
    }
    // current_drive comes from the caller unchecked, and the number is used as an array index
    // below.
    if (out.drive < 0 || out.drive >= DRIVE_LETTERS) {
        out.error = DOS_INVALID_DRIVE;
        return out;
    }
    bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
    // A path such as "C:SUB" starts from the current directory of C:, not from that of the current
    // drive. An absolute path starts from the empty list, which is the root.
    if (!absolute) out.components = current_directories[out.drive];

    // Split on separators outside double-byte characters.
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = absolute ? 1 : 0; i < path.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(path[i]);
        // A lead byte at the very end has no partner and is kept as an ordinary byte.
        if (is_cp932_lead(b) && i + 1 < path.size()) {
            part += path[i];
            part += path[++i];
        } else if (b == '\\' || b == '/') {
            parts.push_back(std::move(part));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // part.
            part.clear();
        } else {
            part += path[i];
        }
    }
    // After a final separator part is empty and nothing is added, so "A\" and "A" give the same
    // list. An empty part in parts therefore comes from a doubled separator.
    if (!part.empty()) parts.push_back(std::move(part));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty()) {
            // "A\\B" is no path; only a final separator is allowed.
            out.error = DOS_PATH_NOT_FOUND;
            return out;
        }
        if (p == ".") continue;
        if (p == "..") {
            if (out.components.empty()) {
                out.error = DOS_PATH_NOT_FOUND;
                return out;
            }
            out.components.pop_back();
            continue;
        }
        // The same spelling in any case gives the same component, and trail bytes are left alone.
        out.components.push_back(upper_case(p));
    }
    return out;
}

// The root, an empty list, gives an empty string.
std::string join_components(const Components& components) {
    std::string out;
    for (const std::string& c : components) {
        if (!out.empty()) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace platform::dos
