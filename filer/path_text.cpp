/*
 * Stateless helpers that inspect, shorten and upper-case path text. Apart from a few checks on the
 * drive prefix, they share one walker that reports the byte offset of each character and whether
 * it is a single byte, and their lambdas keep the running result. last_component returns a view
 * into the caller's text, which must outlive it.
 */
#include "filer/path_text.h"

#include "ui/keys.h"

namespace filer {

namespace {

// Calls f(position, is_single_byte) for each character.
template <class F>
void for_each_char(std::string_view text, F&& f) {
    for (size_t i = 0; i < text.size();) {
        // A lead byte at the very end has no partner, so it is reported as single and the walk
        // stops exactly at the end.
        bool lead = ui::is_key_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < text.size();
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
        // The last separator wins: for "C:\IMAGES" start becomes 2, then 3, leaving "IMAGES".
        if (single && (path[i] == '\\' || path[i] == ':')) start = i + 1;
    });
    return path.substr(start);
}

std::string shortened_path(std::string_view path, size_t width) {
    if (path.size() <= width) return std::string(path);
    constexpr std::string_view MORE = "...";
    size_t root = 0;
    if (path.size() >= 2 && path[1] == ':') root = path.size() >= 3 && path[2] == '\\' ? 3 : 2;
    const std::string_view head = path.substr(0, root);
    // Returning here also keeps the unsigned subtraction below from wrapping, so room is at least
    // 1.
    if (head.size() + MORE.size() >= width) return std::string(path.substr(0, width));
    const size_t room = width - head.size() - MORE.size();
    // The first start that leaves a tail short enough; a component start
    // (a backslash) if there is one from there on.
    size_t cut = std::string_view::npos;
    size_t component = std::string_view::npos;
    for_each_char(path, [&](size_t i, bool single) {
        // "C:\AAAAAAAA\BBBBBBBB\CCCC" at width 19 leaves room 13: cut is first 12, inside the B's,
        // then the backslash at 20 replaces it, giving "C:\...\CCCC".
        if (i <= root || path.size() - i > room) return;
        if (cut == std::string_view::npos) cut = i;
        if (single && path[i] == '\\' && component == std::string_view::npos) component = i;
    });
    if (component != std::string_view::npos) cut = component;
    std::string out(head);
    out += MORE;
    // No cut exists when even the last character is wider than room, as a double-byte one is for
    // room 1.
    if (cut != std::string_view::npos) out += path.substr(cut);
    return out;
}

std::string upper_case(std::string_view text) {
    std::string out(text);
    // Editing out during its own walk works because the length stays fixed and the step is decided
    // before the callback runs.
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
