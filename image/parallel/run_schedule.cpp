#include "image/parallel/run_schedule.h"

#include <cstring>

namespace image::parallel {

namespace {

// A window of one repeated byte goes several times as fast as one of
// other data.
constexpr uint32_t WINDOW_WORK = 8, ONE_BYTE_WORK = 1;

// True when the window of dict_size bytes at `at` is one repeated byte.
bool one_byte_window(std::span<const uint8_t> input, size_t at, size_t dict_size) {
    return std::memcmp(&input[at], &input[at + 1], dict_size - 1) == 0;
}

}  // namespace

std::vector<uint64_t> count_work(std::span<const uint8_t> input, size_t dict_size) {
    const size_t windows = (input.size() + dict_size - 1) / dict_size;
    std::vector<uint64_t> work_before(windows + 1);
    for (size_t w = 0; w < windows; ++w) {
        const size_t at = w * dict_size;
        const bool filler = at + dict_size <= input.size() && one_byte_window(input, at, dict_size);
        work_before[w + 1] = work_before[w] + (filler ? ONE_BYTE_WORK : WINDOW_WORK);
    }
    return work_before;
}

StartPlace place_next_run(Run* first, const std::vector<uint64_t>& work_before, size_t input_size,
                          size_t dict_size, size_t min_stretch) {
    Run* best = nullptr;
    size_t best_from = 0, best_to = 0;
    uint64_t best_work = 0;
    for (Run* r = first; r != nullptr; r = r->next) {
        if (r->done.load() || r->stop_asked.load()) continue;
        // A window of room: the run moves on while the new one starts.
        size_t from = (r->fed.load(std::memory_order_relaxed) + 2 * dict_size - 1) / dict_size;
        size_t to = (r->next != nullptr ? r->next->start : input_size + dict_size - 1) / dict_size;
        uint64_t work = to > from ? work_before[to] - work_before[from] : 0;
        if (work > best_work) {
            best = r;
            best_from = from;
            best_to = to;
            best_work = work;
        }
    }
    const size_t min_windows = min_stretch / dict_size;
    if (best == nullptr || best_work / 2 < min_windows * WINDOW_WORK) return {};
    // The new run takes the far half of the work.
    size_t at = best_from;
    while (work_before[best_to] - work_before[at] > best_work / 2) ++at;
    // A run that starts inside a long run of one byte keeps its matches
    // out of step with the run before it and is never met; such a run
    // starts before it instead.
    while (at >= best_from && work_before[at + 1] - work_before[at] == ONE_BYTE_WORK) --at;
    if (at < best_from || at == 0) return {};
    return {best, at * dict_size};
}

bool has_start_for_a_second_run(std::span<const uint8_t> input, size_t dict_size, size_t min_stretch) {
    for (size_t at = min_stretch / dict_size * dict_size; at + min_stretch <= input.size(); at += dict_size)
        if (!one_byte_window(input, at, dict_size)) return true;
    return false;
}

}  // namespace image::parallel
