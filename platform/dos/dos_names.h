#pragma once
// DOS 8.3 names in CP932: double-byte aware upper-casing, the 11-byte
// directory form, wildcard masks and the DOS way of cutting long names.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp932.h"

namespace platform::dos {

// "NAME    EXT": the name as a directory entry stores it.
using DirectoryName = std::array<char, 11>;

// Upper-cases single-byte ASCII letters; trail bytes stay as they are.
std::string upper_case(std::string_view name);
// A byte DOS accepts in a name outside a double-byte character.
bool is_name_byte(uint8_t byte);
// The directory form of a name that fits 8.3 as it stands (lower-case
// letters allowed, they are upper-cased); nothing when it does not fit.
std::optional<DirectoryName> to_directory_name(std::string_view name);
// What DOS stores for a name it is asked to create: base cut to 8 bytes and
// extension to 3, on character boundaries; nothing for an invalid name.
std::optional<DirectoryName> truncate_to_directory_name(std::string_view name);
// "NAME.EXT" (no dot without an extension) from the directory form.
std::string from_directory_name(const DirectoryName& name);
// Volume labels: 11 bytes without the dot.
std::string label_text(const DirectoryName& name);
// Wildcard mask to its 11-byte pattern ('*' fills with '?').
DirectoryName mask_pattern(std::string_view mask);
bool matches(const DirectoryName& pattern, const DirectoryName& name);
// Directory form of "." and ".." (which to_directory_name refuses).
DirectoryName dot_name(bool dot_dot);

}  // namespace platform::dos
