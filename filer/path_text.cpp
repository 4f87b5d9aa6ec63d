#include "filer/path_text.h"

#include "ui/keys.h"

namespace filer {

namespace {

// Calls f(position, is_single_byte) for each character.
template <class F>
void for_each_char(std::string_view text, F&& f) {
    for (size_t i = 0; i < text.size();) {
        bool lead = ui::is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < text.size();
        f(i, !lead);
        i += lead ? 2 : 1;
    }
}

}  // namespace

bool ends_with_backslash(std::string_view path) {
    bool last_is_backslash = false;
    for_each_char(path, [&](size_t i, bool single) { last_is_backslash = single && path[i] == '\\'; });
    return last_is_backslash;
}

std::string_view last_component(std::string_view path) {
    size_t start = 0;
    for_each_char(path, [&](size_t i, bool single) {
        if (single && (path[i] == '\\' || path[i] == ':')) start = i + 1;
    });
    return path.substr(start);
}

std::string upper_case(std::string_view text) {
    std::string out(text);
    for_each_char(out, [&](size_t i, bool single) {
        if (single && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    });
    return out;
}

bool is_plain_mask(std::string_view mask) {
    bool plain = true;
    for_each_char(mask, [&](size_t i, bool single) {
        if (single && (mask[i] == '\\' || mask[i] == '/' || mask[i] == ':')) plain = false;
    });
    return plain;
}

}  // namespace filer
