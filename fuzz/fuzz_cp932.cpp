// CP932 and UTF-8 conversion on arbitrary bytes: what comes out as UTF-8 is
// valid UTF-8, a UTF-8 character is never read past its text, and a text
// converted one way and back is settled: converting it again changes
// nothing. (CP932 has codes that stand for the same character, and a few
// characters have a second Unicode form, so the first round may.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp932.h"

namespace {

// Every character well formed (an encoded U+FFFD included) and shortest.
bool valid_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        platform::Utf8Char c = platform::decode_utf8(text.substr(at));
        if (c.length == 0 || c.length > text.size() - at) return false;
        if (c.value == platform::REPLACEMENT_CHARACTER && c.length != 3) return false;
        std::string again;
        platform::append_utf8(again, c.value);
        if (again != text.substr(at, c.length)) return false;
        at += c.length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::string text = platform::cp932_to_utf8(bytes);
    if (!valid_utf8(text)) std::abort();
    if (std::optional<std::string> back = platform::utf8_to_cp932(text)) {
        if (platform::cp932_to_utf8(*back) != text) std::abort();
    }
    if (!valid_utf8(platform::cp932_cells_to_utf8(bytes))) std::abort();
    for (size_t i = 0; i < size; ++i) {
        char32_t glyph = platform::cell_glyph(data[i]);
        if (glyph == 0 || glyph > 0x10FFFF || (glyph >= 0xD800 && glyph <= 0xDFFF)) std::abort();
    }

    // The bytes as UTF-8 text typed or named on the host.
    for (size_t at = 0; at < size;) {
        platform::Utf8Char c = platform::decode_utf8(bytes.substr(at));
        if (c.length == 0) break;  // cut short at the end
        if (c.length > size - at) std::abort();
        at += c.length;
    }
    if (std::optional<std::string> cp932 = platform::utf8_to_cp932(bytes)) {
        if (platform::utf8_to_cp932(platform::cp932_to_utf8(*cp932)) != cp932) std::abort();
    }
    return 0;
}
