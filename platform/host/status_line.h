#pragma once
// The host's status line below the system's rows: a UTF-8 text fitted to
// the terminal's width, its last part (the panel key) kept whole.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/glyph_layout.h"

namespace platform::host {

// Black on light grey.
inline constexpr uint8_t STATUS_ATTR = 0x70;

// The text cut to fit the columns: the parts before the last one (split at
// " | ") share what the last leaves, each cut short with "...".
[[nodiscard]] std::string fit_status_text(std::string_view text, int columns);

// One glyph per cell of the line (row.size() columns), the fitted text
// padded with spaces.
void layout_status_line(std::string_view text, std::span<Glyph> row);

}  // namespace platform::host
