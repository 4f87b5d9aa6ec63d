// The drive panel's text field: a name typed in CP932, and for paths the
// Tab completion with its matches on the message lines.
#include <cstdlib>
#include <filesystem>

#include "platform/cp932.h"
#include "platform/host/drive_panel_view.h"
#include "platform/host/panel_text.h"
#include "platform/host/path_completion.h"

namespace platform::host::panel {

namespace {

// Whether UTF-8 text fits the message lines of the panel.
bool fits_message(const std::string& text, size_t width) {
    const std::string cells = utf8_to_cells(text);
    size_t shown = 0;
    for (const std::string& line : wrap(cells, width, MESSAGE_LINES)) shown += line.size();
    return shown == cells.size();
}

// As many of the names as the message lines hold, and how many more there are.
std::string listing(const std::vector<std::string>& names, size_t width) {
    std::string text = std::to_string(names.size()) + " matches:";
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string with = text + "  " + names[i];
        const size_t left = names.size() - i - 1;
        if (!fits_message(with + (left > 0 ? "  (" + std::to_string(left) + " more)" : std::string()), width)) {
            return text + "  (" + std::to_string(left + 1) + " more)";
        }
        text = with;
    }
    return text;
}

}  // namespace

std::string current_directory() {
    std::error_code ec;
    const std::filesystem::path directory = std::filesystem::current_path(ec);
    return ec ? std::string("?") : directory.string();
}

std::string home_directory() {
    const char* home = std::getenv("HOME");
    return home == nullptr ? std::string() : std::string(home);
}

std::optional<std::string> DrivePanel::ask_name(const std::string& title, std::string initial, bool paths) {
    std::string text = utf8_to_cells(initial);
    const char* keys =
        paths ? "Tab complete  Enter confirm  Esc cancel  Backspace delete" : "Enter confirm  Esc cancel  Backspace delete";
    for (;;) {
        Prompt prompt{utf8_to_cells(title), keys, text};
        draw(prompt);
        uint16_t key = read_key_();
        if (is_escape(key) || is_f12(key)) return std::nullopt;
        if (is_enter(key)) {
            std::string name = cp932_to_utf8(text);
            if (name.empty()) {
                fail("no file name given");
                continue;
            }
            if (name.find("\xEF\xBF\xBD") != std::string::npos) {
                fail("the file name holds a character that is not text");
                continue;
            }
            return name;
        }
        if (paths && is_tab(key)) {
            complete_field(text);
            continue;
        }
        if (is_backspace(key)) {
            std::vector<size_t> starts = character_starts(text);
            if (!starts.empty()) text.resize(starts.back());
            continue;
        }
        uint8_t c = char_of(key);
        bool ascii = c >= 0x20 && c < 0x7F;
        // Bytes of CP932 text from an input method carry scan code 0.
        bool from_input_method = c >= 0x80 && scan_of(key) == 0;
        if ((ascii || from_input_method) && text.size() < MAX_NAME_BYTES) text += static_cast<char>(c);
    }
}

void DrivePanel::complete_field(std::string& text) {
    const Completion done = complete_path(cp932_to_utf8(text), current_directory(), home_directory());
    if (!done.error.empty()) {
        fail(done.error);
        return;
    }
    if (done.candidates.size() > 1) {
        inform(listing(done.candidates, static_cast<size_t>(inner_width())));
    } else {
        message_.clear();
    }
    const std::string cells = utf8_to_cells(done.text);
    // A name the field cannot show would be typed wrong on Enter.
    if (cp932_to_utf8(cells) != done.text) {
        fail(printable_utf8(done.text) + ": a character of the name cannot be typed here");
        return;
    }
    if (cells.size() > MAX_NAME_BYTES) {
        fail("the completed path is longer than the field takes");
        return;
    }
    text = cells;
}

}  // namespace platform::host::panel
