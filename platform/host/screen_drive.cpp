#include "platform/host/screen_drive.h"

#include <string>
#include <string_view>

namespace platform::host {

namespace {

constexpr std::string_view LABEL = "Drive";
// The choices of the Drive row begin so: "A A:(1.44) ", "B B:(1.2)  ".
constexpr std::string_view CHOICES[2] = {"A A:(", "B B:("};

// A lit choice has a background; the others stand on black.
bool lit(const Video& video, int x, int y) { return (video.attr_at(x, y) & 0xF0) != 0; }

}  // namespace

std::optional<int> drive_chosen_on_screen(const Video& video) {
    for (int y = 0; y < video.rows(); ++y) {
        std::string row;
        for (int x = 0; x < video.columns(); ++x) row.push_back(static_cast<char>(video.char_at(x, y)));
        const size_t label = row.find(LABEL);
        if (label == std::string::npos) continue;
        std::optional<int> chosen;
        int lit_count = 0;
        for (int drive = 0; drive < 2; ++drive) {
            const size_t at = row.find(CHOICES[drive], label + LABEL.size());
            if (at == std::string::npos) {
                lit_count = -1;
                break;
            }
            if (lit(video, static_cast<int>(at), y)) {
                chosen = drive;
                ++lit_count;
            }
        }
        if (lit_count == 1) return chosen;
    }
    return std::nullopt;
}

}  // namespace platform::host
