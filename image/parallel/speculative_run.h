#pragma once
// The speculative runs and how one hands over to another. A run encodes
// the input from a window of its own on, with an empty tree, and publishes
// its search state at its first slides; the run before it, on reaching
// such a slide in the same state, stops there and the later run's symbols
// are used from that slide on. A run never met within its probe slides is
// passed over and stopped. Memory that runs short makes a run publish
// less, never wrongly: a state that cannot be stored or compared counts
// as never met.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "image/compressor.h"
#include "image/parallel/search_state.h"
#include "image/parallel/symbol_log.h"

namespace image::parallel {

struct Probe {
    SearchState state;
    size_t symbols = 0;  // log size at that slide
};

// One thread's run over the input from its start on. The log is reserved
// for a symbol per input byte, so it never moves while the coder reads it.
struct Run {
    explicit Run(size_t at) : start(at), fed(at) {}

    const size_t start;  // a multiple of the dictionary size
    SymbolLog log;
    std::atomic<size_t> fed;  // input bytes encoded, counted from the buffer's start
    // The run after this one by start; guarded by the list mutex.
    Run* next = nullptr;

    // Search states at the first slides, for the run before to compare with.
    std::mutex probe_mutex;
    std::condition_variable probe_changed;
    std::vector<Probe> probes;  // reserved up front
    bool probing_over = false;

    // Progress for the coder: symbols ready, and once done where it ended.
    std::atomic<size_t> ready{0};
    std::atomic<bool> done{false};
    // A run that was passed over stops, unless some run took over from it
    // first (a run passed over by one that was itself passed over may
    // still be taken over by the one before).
    enum Status { ACTIVE, TAKEN, STOPPED };
    std::atomic<int> status{ACTIVE};
    std::atomic<bool> stop_asked{false};
    size_t end_symbols = 0;
    // Set before the probing ends: the run that goes on from where this one
    // stopped, that run's slide number there (1 = its first) and the place.
    Run* taker = nullptr;
    unsigned taker_slide = 0;
    size_t handed_over_at = 0;

    // Where the taker's symbols are used from: its log size at the slide
    // it was met at.
    size_t taker_entry() const { return taker->probes[taker_slide - 1].symbols; }
};

// A run asked to stop: true when no run has taken it over, and it stops.
[[nodiscard]] bool stop(Run& r);

// Publishes the run's state at a slide; with_tables false saves only what
// compares cheaply (the state then never matches).
void publish(Run& r, const Compressor& c, bool with_tables);
void end_probing(Run& r);
// The run ends: no more probes, its last symbols ready for the coder.
void finish_run(Run& r);

// The run to meet next: the one after `after`, unless one that was met
// there has handed over to `in_state`, which is in the same state from
// that point on.
struct Target {
    Run* after;
    Run* in_state;
};

struct Meeting {
    std::mutex& list_mutex;  // guards Run::next
    unsigned probe_windows;
    size_t dict_size;
};

// At a slide past the start of a later run: true when that run was in
// this state here and goes on from it; r's taker is then set. A run not met
// within its probe slides is passed over for the one after it. A run that
// stopped before here by handing over is followed to its taker.
[[nodiscard]] bool hand_over(Run& r, const Compressor& c, size_t at, Target& target, const Meeting& m);

}  // namespace image::parallel
