#pragma once
// The text of DOS paths and masks as the filer shows and edits them, in
// CP932. A trail byte can be 5Ch (the backslash) or a lower-case letter, so
// every scan steps over double-byte characters whole.
#include <cstddef>
#include <string>
#include <string_view>

namespace filer {

// True when the last character of the path is a backslash (not the trail
// byte of a double-byte character).
[[nodiscard]] bool ends_with_backslash(std::string_view path);

// The last component after the last backslash or drive colon ("" for a
// root such as "C:\").
[[nodiscard]] std::string_view last_component(std::string_view path);

// The path as a line of width bytes shows it: whole when it fits, else the
// drive's root, "..." and the longest tail of whole components that fits
// ("C:\...\CCCCCCCC\DDDDDDDD"), cut inside a component only when even the
// last one does not fit.
[[nodiscard]] std::string shortened_path(std::string_view path, size_t width);

// ASCII letters upper-cased; double-byte characters kept as they are.
[[nodiscard]] std::string upper_case(std::string_view text);

// True when the text holds no backslash, slash or colon: a mask that names
// only entries of the listed directory.
[[nodiscard]] bool is_plain_mask(std::string_view mask);

}  // namespace filer
