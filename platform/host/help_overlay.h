#pragma once
// The host's help (F1, and H in the drive panel): the keys of the screen in
// front of the user and the English of the Japanese texts on it, drawn over
// the system's screen and taken away again, so the system never sees it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/video.h"

namespace platform::host {

// Runs the help until Esc; the screen, cursor position and shape are as
// before when it returns. read_key gives BIOS key words (scan << 8 | char).
void run_help_overlay(platform::Video& video, const std::function<uint16_t()>& read_key);
// The same for a screen the user saw before a host box covered it (the
// drive panel's H): its rows of CP932 bytes, as screen_text_rows gives them.
void run_help_overlay(platform::Video& video, const std::function<uint16_t()>& read_key,
                      const std::vector<std::string>& explained_rows);

// The screen's characters, one string of bytes per row.
[[nodiscard]] std::vector<std::string> screen_text_rows(const platform::Video& video);

}  // namespace platform::host
