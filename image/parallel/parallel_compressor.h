#pragma once
// Compresses a whole buffer on several threads into exactly the bytes that
// pushing it through compressor_put gives.
//
// Each thread runs the encoder over its own stretch of the input, starting
// with an empty tree. The tree forgets what leaves the window, so a few
// windows in, a run that started late is usually in the same search state
// as the run before it; at the first slide where the two agree, the later
// run takes over. Where they never agree (a long run of one byte keeps an
// offset between their matches), the earlier run carries on in its place.
// The caller's thread runs the first stretch straight into the stream and
// then codes the symbols of the runs after it as they come; the blocks
// left once every run is done are coded on all threads and appended.
//
// It stands beside the compressor and needs of it only the encoder with a
// sink of its own (symbol_log.h), the search tree's layout to compare
// states (search_state.h), the stream's block coder and compressor_close.
// Where runs start is run_schedule.h, how one takes over from another
// speculative_run.h, the blocks coded apart block_jobs.h; this file runs
// the threads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/compressor.h"

namespace image {

// What a run did, for tests and measurements.
struct ParallelStats {
    unsigned runs = 0;         // runs started (0: the input went through compressor_put)
    unsigned takeovers = 0;    // runs whose symbols were used
    unsigned passed_over = 0;  // runs whose symbols went unused
    unsigned overlap_windows = 0;  // windows encoded twice around the takeovers
};

struct ParallelOptions {
    unsigned threads = 1;
    size_t min_stretch = 0;       // input bytes a run is started for at least; 0: 4 windows
    unsigned probe_windows = 12;  // slides at which a run's start is compared
    // Every thread takes its run before any starts, so the runs are the
    // same every time (tests); otherwise threads take runs as they come.
    bool start_together = false;
    ParallelStats* stats = nullptr;  // not for the fast finder
    // The hash-chain match finder of compress_fast instead of the tree.
    bool fast = false;
};

// c has been started and given no input; it is finished on return, as by
// compressor_finish.
[[nodiscard]] CompressResult compress_buffer(Compressor& c, std::span<const uint8_t> input,
                                             const ParallelOptions& options);

}  // namespace image
