#pragma once
// Where the runs start. Threads take their runs as they come: starting a
// thread can take milliseconds on a loaded machine, so the stretches are
// not fixed up front. Each thread, once it runs, takes the far half of the
// work of the longest stretch still ahead of a run, as long as that is
// worth a run of its own; a window of one repeated byte is little work and
// a bad place to start.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/parallel/speculative_run.h"

namespace image::parallel {

// The work of encoding each window, as the sum over the windows before it.
[[nodiscard]] std::vector<uint64_t> count_work(std::span<const uint8_t> input, size_t dict_size);

struct StartPlace {
    Run* after = nullptr;  // null: no stretch is worth a run
    size_t at = 0;         // the new run's start, in bytes
};

// Over the runs from `first` on, in order of their starts (read under the
// list mutex); work_before as count_work gave it.
[[nodiscard]] StartPlace place_next_run(Run* first, const std::vector<uint64_t>& work_before,
                                        size_t input_size, size_t dict_size, size_t min_stretch);

// True when some window past the first stretch is not one repeated byte,
// so that a second run could start there.
[[nodiscard]] bool has_start_for_a_second_run(std::span<const uint8_t> input, size_t dict_size,
                                              size_t min_stretch);

}  // namespace image::parallel
