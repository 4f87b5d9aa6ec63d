#pragma once
// What the host's help knows: the English of every Japanese text the system
// shows, and the keys of each screen. One table feeds the help overlay (F1)
// and the key reference in README.md (build/help_reference prints it).
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

// The screens the help tells apart, in the order the key reference lists
// them.
enum class HelpScreen {
    EVERYWHERE,     // the host's own keys
    MAIN_MENU,
    SETTINGS_MENU,  // zebcfg's menu
    DIALOG,         // an operation's or a setting's option rows and fields
    FILER,
    QUESTION,       // a box of choices
    PRESS_KEY,      // a box that waits for any key
    MESSAGE,        // a line that reports; it has no keys of its own
    HELP,           // the help itself
};

struct HelpEntry {
    HelpScreen screen;
    // A text as the screen shows it (UTF-8; '\n' between texts shown on
    // rows of their own); nullptr for a key. A text without Japanese only
    // tells that its screen is up.
    const char* text;
    const char* key;      // nullptr for a text
    const char* english;  // the text in English, or what the key does
};

[[nodiscard]] std::span<const HelpEntry> help_table();
[[nodiscard]] const char* help_screen_name(HelpScreen screen);

// The runs of Japanese characters (double-byte characters and half-width
// katakana) in a row of CP932 cells. The system spaces short words out
// ("中　止", "無  視"): up to two cells of blanks between two Japanese
// characters are dropped, so a run reads as the word.
[[nodiscard]] std::vector<std::string> japanese_runs(std::string_view cells);

// The runs an entry's text shows (CP932).
[[nodiscard]] std::vector<std::string> entry_runs(const HelpEntry& entry);

// True when some entry of the table gives the English of this run (CP932):
// the run is one of its texts, or part of one (a text wrapped over rows, or
// partly under a box).
[[nodiscard]] bool help_knows_run(std::string_view run);

// What the help shows over a screen (its rows as CP932 cells): the texts on
// it with their English, in table order, and the keys of the screen in
// front, then those that work everywhere and in the help.
struct HelpPage {
    HelpScreen front = HelpScreen::EVERYWHERE;
    std::vector<const HelpEntry*> texts;
    std::vector<const HelpEntry*> keys;
};
[[nodiscard]] HelpPage help_for_screen(const std::vector<std::string>& rows);

}  // namespace platform::host
