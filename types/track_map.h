#pragma once
// The used-track map: one byte per track, 1 when the track is transferred.
// The disk services build it, the operations walk it and image files store
// it as it is, so it lives below all three.
#include <array>
#include <cstdint>

namespace disk {

inline constexpr int MAX_TRACKS = 160;

// Entry t = 1 when track t is to be transferred.
using TrackMap = std::array<uint8_t, MAX_TRACKS>;

}  // namespace disk
