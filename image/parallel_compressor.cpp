#include "image/parallel_compressor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace image {

namespace {

class NullSink final : public OutputSink {
public:
    bool write(std::span<const uint8_t>) override { return true; }
};

constexpr int NOBODY = -1;

struct Probe {
    SearchState state;
    size_t symbols = 0;  // log size at that slide
};

// One thread's run over the input from its start on. The log is reserved
// for a symbol per input byte, so it never moves while the coder reads it.
struct Run {
    size_t start = 0;  // a multiple of the dictionary size
    SymbolLog log;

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
    int taker = NOBODY;        // the run that goes on from where this one stopped
    unsigned taker_slide = 0;  // that run's slide number there (1 = its first)
    bool failed = false;       // it got no memory; it has published nothing
};

class Driver {
public:
    Driver(std::span<const uint8_t> input, unsigned bits, unsigned probe_windows, const std::vector<size_t>& starts)
        : input_(input), bits_(bits), dict_size_(size_t{1} << bits), probe_windows_(probe_windows) {
        runs_.reserve(starts.size());
        for (size_t start : starts) {
            runs_.push_back(std::make_unique<Run>());
            runs_.back()->start = start;
            runs_.back()->probes.reserve(probe_windows);
        }
    }

    ~Driver() {
        for (auto& t : threads_) t.join();
    }

    void start() {
        threads_.reserve(runs_.size());
        for (size_t k = 0; k < runs_.size(); ++k) {
            try {
                threads_.emplace_back([this, k] { run(k); });
            } catch (...) {
                Run& r = *runs_[k];
                r.failed = true;
                finish_run(r);
            }
        }
    }

    // Codes the symbols of the whole input as they come, run by run along
    // the takeovers. False when nothing could be coded (the first run got
    // no memory); c is untouched then.
    [[nodiscard]] bool code(Compressor& c) {
        size_t k = 0, from = 0;
        for (;;) {
            Run& r = *runs_[k];
            for (;;) {
                size_t ready = r.ready.load(std::memory_order_acquire);
                bool done = r.done.load(std::memory_order_acquire);
                if (done && r.failed) return false;  // only the first run can be met failed
                // A taker may not have published the slide it was met at yet.
                size_t to = done ? r.end_symbols : ready;
                if (to > from) {
                    compressor_code_logged(c, std::span(r.log.data() + from, to - from));
                    from = to;
                }
                if (done) break;
                r.ready.wait(ready, std::memory_order_acquire);
            }
            if (r.taker == NOBODY) return true;
            Run& next = *runs_[static_cast<size_t>(r.taker)];
            ++takeovers_;
            overlap_windows_ += r.taker_slide;
            from = next.probes[r.taker_slide - 1].symbols;
            k = static_cast<size_t>(r.taker);
        }
    }

    void report(ParallelStats& stats) const {
        stats.runs = static_cast<unsigned>(runs_.size());
        stats.takeovers = takeovers_;
        stats.passed_over = static_cast<unsigned>(runs_.size()) - 1 - takeovers_;
        stats.overlap_windows = overlap_windows_;
    }

private:
    void run(size_t k) {
        Run& r = *runs_[k];
        try {
            encode(k, r);
        } catch (...) {
            r.failed = true;  // only before anything was published
        }
        finish_run(r);
    }

    void finish_run(Run& r) {
        end_probing(r);
        r.done.store(true, std::memory_order_release);
        r.ready.fetch_add(1, std::memory_order_release);  // wakes the coder
        r.ready.notify_all();
    }

    void encode(size_t k, Run& r) {
        platform::Memory memory;
        NullSink sink;
        auto c = std::make_unique<Compressor>();
        if (!compressor_start(*c, sink, bits_, memory)) throw std::bad_alloc();
        r.log.reserve(input_.size() - r.start + 1);
        c->log = &r.log;

        size_t fed = r.start;
        size_t next = k + 1;
        unsigned slide = 0;
        while (fed < input_.size()) {
            size_t room = static_cast<size_t>(c->put_end - c->put_next);
            size_t n = std::min(room, input_.size() - fed);
            compressor_put_bytes(*c, input_.data() + fed, n);
            fed += n;
            if (n < room) break;  // the input ended inside a refill

            ++slide;
            if (r.stop_asked.load(std::memory_order_relaxed) && stop(r)) return;
            // The tables are saved at every other probe slide: a copy costs
            // the pages it fills, and states that agree keep agreeing, so
            // an agreement is only found a slide later.
            if (k > 0 && slide <= probe_windows_) publish(r, *c, slide % 2 == 0 || slide == probe_windows_);
            if (slide == probe_windows_) end_probing(r);
            bool handed_over = hand_over(r, *c, r.start + slide * dict_size_, next);
            r.end_symbols = r.log.size();
            r.ready.store(r.log.size(), std::memory_order_release);
            r.ready.notify_all();
            if (handed_over) return;
        }
        (void)compressor_finish(*c);
        r.end_symbols = r.log.size();
    }

    // At a slide past the start of a later run: true when that run was in
    // this state here and goes on from it. A run not met within its probe
    // slides is passed over for the one after it. A run hands over only
    // past its own probe slides, so always after any takeover into it.
    bool hand_over(Run& r, const Compressor& c, size_t at, size_t& next) {
        if (at <= r.start + probe_windows_ * dict_size_) return false;
        while (next < runs_.size()) {
            Run& later = *runs_[next];
            if (at <= later.start) return false;
            unsigned their_slide = static_cast<unsigned>((at - later.start) / dict_size_);
            if (their_slide > probe_windows_) {
                later.stop_asked.store(true, std::memory_order_relaxed);
                ++next;
                continue;
            }
            const Probe* probe = wait_for_probe(later, their_slide);
            if (probe == nullptr || !same_state(c, probe->state) || !take(later)) return false;
            r.taker = static_cast<int>(next);
            r.taker_slide = their_slide;
            return true;
        }
        return false;
    }

    static bool take(Run& r) {
        int status = Run::ACTIVE;
        return r.status.compare_exchange_strong(status, Run::TAKEN) || status == Run::TAKEN;
    }

    static bool stop(Run& r) {
        int status = Run::ACTIVE;
        return r.status.compare_exchange_strong(status, Run::STOPPED);
    }

    // A comparison that gets no memory counts as a difference: this run
    // has published symbols and must go on.
    static bool same_state(const Compressor& c, const SearchState& s) {
        try {
            return same_search_state(c, s);
        } catch (...) {
            return false;
        }
    }

    // A probe that cannot be stored ends the probing; the run goes on.
    static void publish(Run& r, const Compressor& c, bool with_tables) {
        try {
            Probe p{save_search_state(c, with_tables), r.log.size()};
            {
                std::lock_guard lock(r.probe_mutex);
                if (!r.probing_over) r.probes.push_back(std::move(p));
            }
            r.probe_changed.notify_all();
        } catch (...) {
            end_probing(r);
        }
    }

    static void end_probing(Run& r) {
        {
            std::lock_guard lock(r.probe_mutex);
            r.probing_over = true;
        }
        r.probe_changed.notify_all();
    }

    // The probe of a run at its slide number `slide`, or null when it never
    // got there (the input ended, or it had no memory).
    static const Probe* wait_for_probe(Run& r, unsigned slide) {
        std::unique_lock lock(r.probe_mutex);
        r.probe_changed.wait(lock, [&] { return r.probes.size() >= slide || r.probing_over; });
        return r.probes.size() >= slide ? &r.probes[slide - 1] : nullptr;
    }

    std::span<const uint8_t> input_;
    unsigned bits_;
    size_t dict_size_;
    unsigned probe_windows_;
    std::vector<std::unique_ptr<Run>> runs_;
    unsigned takeovers_ = 0, overlap_windows_ = 0;
    std::vector<std::thread> threads_;  // last: joined before the runs go
};

// Where the runs start: evenly spread on slide boundaries, each moved past
// any window of one repeated byte. A run that starts inside a long run of
// one byte keeps its matches out of step with the run before it and is
// never met; it is better not started. Starts closer than `gap` to the one
// before are dropped.
std::vector<size_t> run_starts(std::span<const uint8_t> input, size_t dict_size, size_t runs, size_t gap) {
    std::vector<size_t> starts{0};
    auto one_byte = [&](size_t at) { return std::memcmp(&input[at], &input[at + 1], dict_size - 1) == 0; };
    for (size_t k = 1; k < runs; ++k) {
        size_t at = input.size() * k / runs / dict_size * dict_size;
        while (at + dict_size <= input.size() && one_byte(at)) at += dict_size;
        if (at >= starts.back() + gap && at + gap <= input.size()) starts.push_back(at);
    }
    return starts;
}

// The runs, when they can be set up; false with c untouched when memory is
// short for them or the first run got none.
bool compress_in_runs(Compressor& c, std::span<const uint8_t> input, const ParallelOptions& options) {
    const size_t dict_size = c.dict_size;
    // A run hands over only past its own probe slides: with stretches at
    // least that long it can do so from the next run's first slide.
    const size_t floor = options.probe_windows * dict_size;
    const size_t min_stretch = std::max(options.min_stretch == 0 ? 8 * dict_size : options.min_stretch, floor);
    // One window more, for the starts' rounding down to slides.
    const size_t runs = std::min<size_t>(options.threads, input.size() / (min_stretch + dict_size));
    if (runs < 2) return false;
    std::unique_ptr<Driver> driver;
    try {
        std::vector<size_t> starts = run_starts(input, dict_size, runs, floor);
        if (starts.size() < 2) return false;
        driver = std::make_unique<Driver>(input, c.dict_bits, options.probe_windows, starts);
    } catch (const std::bad_alloc&) {
        return false;
    }
    driver->start();
    if (!driver->code(c)) return false;
    if (options.stats) driver->report(*options.stats);
    return true;
}

}  // namespace

CompressResult compress_buffer(Compressor& c, std::span<const uint8_t> input, const ParallelOptions& options) {
    if (options.stats) *options.stats = ParallelStats();
    if (c.dict_size != 0 && options.threads > 1 && options.probe_windows > 0 &&
        compress_in_runs(c, input, options))
        return compressor_finish_logged(c, static_cast<uint32_t>(input.size()));
    compressor_put_bytes(c, input.data(), input.size());
    return compressor_finish(c);
}

}  // namespace image
