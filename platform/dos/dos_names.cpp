/*
 * Turns names and masks into the blank-padded 11-byte form of a directory entry and back, and
 * compares a pattern with a name byte by byte. Names and masks are upper-cased first, then split
 * at the dot into an 8-byte base and a 3-byte extension. Scans step over CP932 characters as
 * pairs, because a trail byte can have the value of a letter or a backslash. Names are validated
 * and refused when bad, while masks are taken as they come.
 */
#include "platform/dos/dos_names.h"

namespace platform::dos {

// The pair 83h 61h stays as it is although 61h alone is 'a'; changing it would make another
// character. A lead byte at the very end just moves i past the end, which stops the loop.
std::string upper_case(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(out[i]);
        if (is_cp932_lead(b)) {
            ++i;
        } else if (b >= 'a' && b <= 'z') {
            out[i] = static_cast<char>(b - 'a' + 'A');
        }
    }
    return out;
}

// Bytes from 80h up pass. The wildcards are refused here, so '*' and '?' cannot get into a stored
// name, where matches() would have to tell them from pattern bytes.
bool is_name_byte(uint8_t byte) {
    if (byte <= 0x20 || byte == 0x7F) return false;
    for (char c : std::string_view("\"*+,./:;<=>?[\\]|")) {
        if (byte == static_cast<uint8_t>(c)) return false;
    }
    return true;
}

namespace {

// Copies one part (base or extension) into the field; false on a byte DOS
// refuses or a part too long when cutting is not allowed.
bool fill_part(std::string_view part, char* field, size_t width, bool cut) {
    size_t out = 0;
    bool full = false;
    for (size_t i = 0; i < part.size();) {
        uint8_t b = static_cast<uint8_t>(part[i]);
        size_t len = 1;
        if (is_cp932_lead(b)) {
            // A lead byte without its trail byte makes the whole name invalid, even in the part
            // being cut off.
            if (i + 1 >= part.size()) return false;
            uint8_t t = static_cast<uint8_t>(part[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
            len = 2;
        } else if (!is_name_byte(b)) {
            return false;
        }
        // A double-byte character is never split: with 7 bytes placed in a field of 8, a pair does
        // not fit and the last byte stays blank. Once full is set, a later single byte is dropped
        // too, although it would still fit.
        if (out + len > width) {
            if (!cut) return false;
            full = true;  // the rest is dropped but must still be valid
        }
        if (!full) {
            for (size_t k = 0; k < len; ++k) field[out++] = part[i + k];
        }
        i += len;
    }
    return true;
}

}  // namespace

// Shared by the strict and the cutting conversion, which differ only in what happens to a part
// that is too long. The field starts out blank, so short parts come out padded.
static std::optional<DirectoryName> directory_name(std::string_view name, bool cut) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string upper = upper_case(name);
    // The dot between base and extension: the first one outside a
    // double-byte character.
    size_t dot = std::string::npos;
    for (size_t i = 0; i < upper.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(upper[i]);
        if (is_cp932_lead(b)) {
            ++i;
        } else if (b == '.') {
            dot = i;
            break;
        }
    }
    std::string_view all(upper);
    std::string_view base = all.substr(0, dot);
    // A second dot stays in the extension, where fill_part refuses it: "A.B.C" gives "B.C" and so
    // no name.
    std::string_view ext = dot == std::string::npos ? std::string_view() : all.substr(dot + 1);
    if (base.empty()) return std::nullopt;
    // A trailing dot as in "NAME." is refused, while "NAME" without a dot passes with a blank
    // extension.
    if (dot != std::string::npos && ext.empty()) return std::nullopt;
    DirectoryName out;
    out.fill(' ');
    if (!fill_part(base, out.data(), 8, cut)) return std::nullopt;
    if (!fill_part(ext, out.data() + 8, 3, cut)) return std::nullopt;
    return out;
}

std::optional<DirectoryName> to_directory_name(std::string_view name) {
    return directory_name(name, false);
}

std::optional<DirectoryName> truncate_to_directory_name(std::string_view name) {
    return directory_name(name, true);
}

// Strips the padding of each part separately, so "AB      C  " becomes "AB.C".
std::string from_directory_name(const DirectoryName& name) {
    std::string base(name.data(), 8);
    std::string ext(name.data() + 8, 3);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

std::string label_text(const DirectoryName& name) {
    std::string text(name.data(), name.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "A*.C?" becomes 'A' and seven '?', then 'C', '?' and a blank. A mask without a dot leaves the
// extension blank, so "*" finds names without an extension and "*.*" finds them all.
DirectoryName mask_pattern(std::string_view mask) {
    DirectoryName out;
    out.fill(' ');
    std::string upper = upper_case(mask);
    size_t i = 0;
    auto part = [&](size_t first, size_t width) {
        size_t pos = 0;
        while (i < upper.size() && upper[i] != '.') {
            uint8_t b = static_cast<uint8_t>(upper[i]);
            // Filling moves pos to the end of the part, so characters after the '*' no longer fit
            // and are skipped: "*AB" acts like "*".
            if (b == '*') {
                while (pos < width) out[first + pos++] = '?';
                ++i;
                continue;
            }
            size_t len = is_cp932_lead(b) && i + 1 < upper.size() ? 2 : 1;
            if (pos + len <= width) {
                for (size_t k = 0; k < len; ++k) out[first + pos++] = upper[i + k];
            }
            i += len;
        }
    };
    // These two would otherwise be read as an empty base and give a blank pattern that matches
    // neither entry.
    if (upper == "." || upper == "..") return dot_name(upper.size() == 2);
    part(0, 8);
    if (i < upper.size() && upper[i] == '.') {
        ++i;
        part(8, 3);
    }
    return out;
}

bool matches(const DirectoryName& pattern, const DirectoryName& name) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

DirectoryName dot_name(bool dot_dot) {
    DirectoryName out;
    out.fill(' ');
    out[0] = '.';
    if (dot_dot) out[1] = '.';
    return out;
}

}  // namespace platform::dos
