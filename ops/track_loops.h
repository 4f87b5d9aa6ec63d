#pragma once
// The three loops that walk a diskette track by track between the drive and
// the track store: read (fill the store), compare (diskette against the
// store) and write (format, write and verify a target from the store).
// Each expects plan_store for the same map and format; compare and write
// expect the read loop to have filled the store.
#include <cstddef>

#include "disk/track_map.h"
#include "ops/context.h"

namespace ops {

inline constexpr size_t COMPARE_BUFFER_SIZE = 9300;

// The number of slots filled, or -1 when the loop was stopped (by the user,
// or because a track could not go into the store).
[[nodiscard]] int read_tracks_into_store(Context& ctx, int x, int y, int drive, const disk::TrackMap& map);
// A compare that went on past a difference, or past a track it could not
// read and so did not compare.
inline constexpr int COMPARE_NOT_SAME = 1;
// 0 when every track was compared and none differed, COMPARE_NOT_SAME when
// every track was passed but not all of them were the same, -1 when stopped
// or short of memory.
[[nodiscard]] int compare_tracks_with_store(Context& ctx, int x, int y, int drive, const disk::TrackMap& map);
// format: 1 = format every track first, 0 = only when a write or verify
// fails. verify: 0 = verify every track, 1 = no verify. 0, or -1 when stopped.
[[nodiscard]] int write_tracks_from_store(Context& ctx, int x, int y, int drive, int format, int verify,
                                          const disk::TrackMap& map);

}  // namespace ops
