#pragma once
// DOS paths: drive letter, separators (a trail byte 5Ch is no separator),
// relative parts taken from the drive's current directory, "." and "..".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

inline constexpr int DRIVE_LETTERS = 26;
inline constexpr size_t MAX_DIRECTORY_LENGTH = 63;  // "\" + this fits DOS's 67

using Components = std::vector<std::string>;  // upper-cased names below the root

struct DosPath {
    int drive = 0;  // 0 = A:
    Components components;
    uint16_t error = 0;  // DOS error code; 0 = resolved
};

// Joins the path to the current directory of its drive and folds "." and
// "..": a ".." above the root fails as on DOS, so no path leaves its drive.
[[nodiscard]] DosPath resolve_path(std::string_view path, int current_drive,
                                   const std::array<Components, DRIVE_LETTERS>& current_directories);

// "DIR\SUB" (no leading backslash) from components.
std::string join_components(const Components& components);

}  // namespace platform::dos
