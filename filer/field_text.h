#pragma once
// Text the filer shows in a field of its boxes: names, comments and paths
// come from diskettes and image files, so any byte may be in them. The
// screen's write service acts on control bytes (carriage return, line feed,
// bell, backspace) and pairs a first byte of a double-byte character with
// whatever follows it; shown as they stand they would write outside the
// field.
#include <cstddef>
#include <string>
#include <string_view>

namespace filer {

// The bytes with every control byte (00h-1Fh, 7Fh) and every first byte of
// a double-byte character that lacks a valid second byte turned into a
// blank, cut to at most width cells on a character boundary.
[[nodiscard]] std::string field_text(std::string_view bytes, size_t width);

}  // namespace filer
