#include "platform/host/help_overlay.h"

#include "platform/host/panel_text.h"

namespace platform::host {

void run_help_overlay(platform::Video& video, const std::function<uint16_t()>& read_key) {
    SavedScreen saved(video);
    (void)read_key();
}

}  // namespace platform::host
