#pragma once
// The disk BIOS statuses and sector addresses as the tool names them in
// its messages.
#include <cstdint>
#include <string>

namespace zebimg {

// "data error (10h)", "sector not found (04h)", ...
[[nodiscard]] std::string status_text(uint8_t status);
// "10h".
[[nodiscard]] std::string status_hex(uint8_t status);
// "C 12 H 1 R 5" for sector r of track t (cylinder t / 2, head t mod 2).
[[nodiscard]] std::string sector_address(int track, int r);
// "C 12 H 1".
[[nodiscard]] std::string track_address(int track);

}  // namespace zebimg
