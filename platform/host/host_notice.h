#pragma once
// What a drive must tell the user at once (a layout it refused, a device
// that is gone): a box over the system's screen, at any terminal size,
// until a key is pressed; the screen is put back as it was.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/video.h"

namespace platform::host {

// text is UTF-8.
void run_notice_box(platform::Video& video, const std::function<uint16_t()>& read_key, const std::string& text);

}  // namespace platform::host
