/*
 * Gives the entries of a host directory 8.3 names that do not clash, and turns a DOS name back
 * into a host name. After sorting, a first pass lets names with a DOS form claim it, then a second
 * builds numbered aliases for the rest. Both passes claim through one set, and the order matters:
 * an alias handed out first could take a name that another file holds outright. A short_name still
 * empty after the first pass marks an entry for the second.
 */
#include "platform/dos/short_names.h"

#include <algorithm>
#include <set>

#include "platform/dos/dos_names.h"
#include "platform/cp932.h"

namespace platform::dos {

namespace {

// A stray continuation byte or other invalid lead counts as one byte, so the caller's loop still
// moves on.
size_t utf8_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The CP932 characters of a UTF-8 text that may stand in a DOS name, at
// most width bytes, upper-cased; characters without a CP932 form and
// characters DOS refuses are left out ("+,;=[]" become "_").
std::string alias_part(std::string_view utf8, size_t width) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t len = std::min(utf8_length(static_cast<uint8_t>(utf8[i])), utf8.size() - i);
        std::string_view ch = utf8.substr(i, len);
        i += len;
        std::optional<std::string> dos = utf8_to_cp932(ch);
        if (!dos || dos->empty()) continue;
        std::string c = *dos;
        uint8_t b = static_cast<uint8_t>(c[0]);
        if (c.size() == 1 && !is_name_byte(b)) {
            if (std::string_view("+,;=[]").find(c[0]) == std::string_view::npos) continue;
            c = "_";
        } else if (c.size() == 2 && !is_cp932_lead(b)) {
            continue;
        } else if (c.size() > 2) {
            continue;
        }
        // Stops at the first character that does not fit instead of trying later, narrower ones:
        // with seven of eight bytes taken, a two-byte character ends the part at seven.
        if (out.size() + c.size() > width) break;
        out += upper_case(c);
    }
    return out;
}

// Cuts a CP932 text to at most width bytes on a character boundary.
std::string cut(const std::string& text, size_t width) {
    size_t end = 0;
    while (end < text.size()) {
        size_t len = is_cp932_lead(static_cast<uint8_t>(text[end])) ? 2 : 1;
        if (end + len > width) break;
        end += len;
    }
    return text.substr(0, end);
}

}  // namespace

std::vector<ShortName> assign_short_names(std::vector<std::string> host_names) {
    std::sort(host_names.begin(), host_names.end());
    std::vector<ShortName> out(host_names.size());
    std::set<std::string> taken;
    // Names that fit claim theirs first, in sorted order.
    for (size_t i = 0; i < host_names.size(); ++i) {
        out[i].host_name = host_names[i];
        std::optional<std::string> dos = utf8_to_cp932(host_names[i]);
        if (!dos) continue;
        std::optional<DirectoryName> fit = to_directory_name(*dos);
        if (!fit) continue;
        std::string name = from_directory_name(*fit);
        // A name already claimed leaves this entry empty, so of two clashing names the first in
        // sorted order wins.
        if (taken.insert(name).second) out[i].short_name = name;
    }
    for (size_t i = 0; i < host_names.size(); ++i) {
        if (!out[i].short_name.empty()) continue;
        std::string_view name(host_names[i]);
        while (!name.empty() && name.front() == '.') name.remove_prefix(1);
        size_t dot = name.rfind('.');
        std::string_view base_text = dot == std::string_view::npos ? name : name.substr(0, dot);
        std::string_view ext_text = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        std::string base = alias_part(base_text, 8);
        std::string ext = alias_part(ext_text, 3);
        if (base.empty()) base = "_";
        for (unsigned n = 1;; ++n) {
            std::string tail = "~" + std::to_string(n);
            // The base gives way as the tail grows, keeping both within eight bytes: LONGNAME
            // becomes LONGNA~1, and with n at 10 LONGN~10.
            std::string alias = cut(base, 8 - tail.size()) + tail;
            if (!ext.empty()) alias += "." + ext;
            if (taken.insert(alias).second) {
                out[i].short_name = alias;
                break;
            }
        }
    }
    return out;
}

std::optional<std::string> host_name_for(std::string_view short_name) {
    std::string host = cp932_to_utf8(short_name);
    // The round trip must give the same bytes, or a later listing would show the file under
    // another name.
    if (utf8_to_cp932(host) != short_name) return std::nullopt;
    return host;
}

}  // namespace platform::dos
