#pragma once
// Text between the diskettes' CP932 and the shell's UTF-8, and the quoting
// of text in JSON.
#include <optional>
#include <string>
#include <string_view>

namespace zebimg {

// UTF-8 of every character, or nothing when some byte or pair is no CP932
// character: names of copied files are never mangled.
[[nodiscard]] std::optional<std::string> exact_utf8(std::string_view cp932);

// For showing: characters as UTF-8; a byte that is none, and a control
// byte, as \xNN.
[[nodiscard]] std::string shown_utf8(std::string_view cp932);

// A JSON string literal, quotes included.
[[nodiscard]] std::string json_string(std::string_view utf8);

}  // namespace zebimg
