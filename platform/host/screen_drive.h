#pragma once
// The drive the user has chosen on the system's screen: the highlighted
// choice of a dialog's Drive row, read from the cells as the user sees
// them. The dialogs touch no drive while the choice changes, so nothing
// else tells the host.
#include <optional>

#include "platform/video.h"

namespace platform::host {

// 0 for A:, 1 for B:; nothing when no Drive row shows one choice lit.
[[nodiscard]] std::optional<int> drive_chosen_on_screen(const Video& video);

}  // namespace platform::host
