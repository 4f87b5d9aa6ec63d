#include "image/parallel/parallel_compressor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "image/parallel/search_state.h"
#include "image/parallel/symbol_log.h"
#include "platform/memory.h"

namespace image {

namespace {

class NullSink final : public OutputSink {
public:
    bool write(std::span<const uint8_t>) override { return true; }
};

// True when the window of dict_size bytes at `at` is one repeated byte.
bool one_byte_window(std::span<const uint8_t> input, size_t at, size_t dict_size) {
    return std::memcmp(&input[at], &input[at + 1], dict_size - 1) == 0;
}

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
    // The run after this one by start; guarded by the driver's list mutex.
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

// A block of the symbols after the caller's run, coded apart by any
// thread once every run it spans is done.
struct BlockJob {
    std::vector<std::span<const uint32_t>> pieces;  // its symbols, over one log or more
    std::vector<uint8_t> bytes;                     // its bits: whole bytes,
    unsigned tail_count = 0, tail = 0;              // then the rest
    bool coded = false;                             // false: the coder got no memory
    std::atomic<bool> done{false};
};

// A block coder of a thread's own, for blocks coded apart.
struct ScratchCoder {
    platform::Memory memory;
    BlockCoder coder;
};

// What a block coder for a stream's blocks must match.
struct StreamShape {
    unsigned dist_symbols = 0;
    size_t block_size = 0;
};

// Null when memory is short, or its buffer would be smaller than the
// stream's (a block might not fit then).
std::unique_ptr<ScratchCoder> make_scratch(const StreamShape& stream) {
    try {
        auto s = std::make_unique<ScratchCoder>();
        if (!block_coder_allocate_tables(s->coder, stream.dist_symbols, s->memory) ||
            !block_coder_allocate_buffer(s->coder, s->memory.near_heap) ||
            s->coder.block_size < stream.block_size)
            return nullptr;
        return s;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void code_job(ScratchCoder& s, BlockJob& job) {
    try {
        VectorSink sink(job.bytes);
        block_coder_start(s.coder, sink);
        for (std::span<const uint32_t> piece : job.pieces) code_logged_symbols(s.coder, piece);
        emit_block(s.coder);
        s.coder.writer.flush();
        job.tail_count = s.coder.writer.pending_count();
        job.tail = s.coder.writer.pending_bits();
        job.coded = true;
    } catch (const std::bad_alloc&) {
        job.bytes.clear();
    }
    job.done.store(true, std::memory_order_release);
    job.done.notify_all();
}

// Ends c's stream, whose last symbols were coded here: into c's last block,
// or apart into blocks appended to its bits.
CompressResult end_coded_stream(Compressor& c, uint32_t given, bool appended) {
    if (appended) end_appended_stream(c.coder);
    else end_stream(c.coder);
    return compressor_close(c, given);
}

struct Plan {
    unsigned threads;
    unsigned probe_windows;
    size_t min_stretch;  // input bytes a new run is given at least
    bool start_together;
};

// Threads take their runs as they come: starting a thread can take
// milliseconds on a loaded machine, so the stretches are not fixed up
// front. The caller's thread runs from the start of the input on the
// caller's compressor, straight into its stream; each thread, once it
// runs, takes the far half of the longest stretch still ahead of a run,
// as long as that is worth a run of its own.
class Driver {
public:
    Driver(std::span<const uint8_t> input, unsigned bits, const Plan& plan)
        : input_(input), bits_(bits), dict_size_(size_t{1} << bits), plan_(plan),
          waiting_(plan.threads) {
        runs_.reserve(plan.threads);
        runs_.push_back(new_run(0));
        first_ = runs_.back().get();
    }

    ~Driver() {
        finish();
        // The starter has added every worker once it ends.
        if (starter_.joinable()) starter_.join();
        for (auto& t : workers_) t.join();
    }

    // Runs the first stretch on c and codes the symbols of the runs after
    // it as they come, along the takeovers; c is finished on return.
    CompressResult compress(Compressor& c, ParallelStats* stats) {
        start_threads();
        if (plan_.start_together) waiting_.arrive_and_wait();
        const bool handed_over = feed(*first_, c, nullptr) == End::HANDED_OVER;
        finish_run(*first_);
        CompressResult result;
        if (handed_over) {
            const auto given = static_cast<uint32_t>(input_.size());
            result = end_coded_stream(c, given, code_after(c, *first_));
        } else {
            result = compressor_finish(c);
        }
        finish();
        if (stats) {
            std::lock_guard lock(list_mutex_);
            stats->runs = static_cast<unsigned>(runs_.size());
            stats->takeovers = takeovers_;
            stats->passed_over = stats->runs - 1 - takeovers_;
            stats->overlap_windows = overlap_windows_;
        }
        return result;
    }

private:
    // The caller's thread is one of the threads. A thread of its own starts
    // the others, so that the first run starts at once; threads that cannot
    // be started count as having arrived.
    void start_threads() {
        if (plan_.threads < 2) return;
        workers_.reserve(plan_.threads - 2);
        try {
            starter_ = std::thread([this] {
                for (unsigned k = 2; k < plan_.threads; ++k) {
                    try {
                        workers_.emplace_back([this] { work(); });
                    } catch (...) {
                        waiting_.count_down();
                    }
                }
                work();
            });
        } catch (...) {
            waiting_.count_down(plan_.threads - 1);
        }
    }

    // Runs still going are of no more use; threads waiting for blocks end.
    void finish() {
        {
            std::lock_guard lock(list_mutex_);
            finished_.store(true);
        }
        jobs_changed_.notify_all();
    }

    // From the taker of from_run on, codes each run's symbols as they come.
    // Once every run left is done, the rest goes in blocks coded on all
    // threads: true when it went so and the last block is appended.
    bool code_after(Compressor& c, const Run& from_run) {
        const Run* r = &from_run;
        while (r->taker != nullptr) {
            Run& next = *r->taker;
            size_t from = r->taker_entry();
            count_takeover(*r);
            for (;;) {
                size_t ready = next.ready.load(std::memory_order_acquire);
                bool done = next.done.load(std::memory_order_acquire);
                if (done && all_done_after(next)) return code_in_blocks(c, next, from);
                // A taker may not have published the slide it was met at yet.
                size_t to = done ? next.end_symbols : ready;
                if (to > from) {
                    code_logged_symbols(c.coder, std::span(next.log.data() + from, to - from));
                    from = to;
                }
                if (done) break;
                next.ready.wait(ready, std::memory_order_acquire);
            }
            r = &next;
        }
        return false;
    }

    void count_takeover(const Run& r) {
        ++takeovers_;
        overlap_windows_ += r.taker_slide;
    }

    static bool all_done_after(const Run& r) {
        for (const Run* t = r.taker; t != nullptr; t = t->taker)
            if (!t->done.load(std::memory_order_acquire)) return false;
        return true;
    }

    // The logged symbols of from_run from `from` on and of every run after it.
    template <class F>
    static void for_each_piece(const Run& from_run, size_t from, F&& f) {
        f(std::span(from_run.log.data() + from, from_run.end_symbols - from));
        for (const Run* r = &from_run; r->taker != nullptr; r = r->taker) {
            const Run& next = *r->taker;
            size_t at = r->taker_entry();
            f(std::span(next.log.data() + at, next.end_symbols - at));
        }
    }

    // The symbols of from_run from `from` on and of the runs after it, all
    // done: the part up to the first new block goes into c's block, the
    // blocks after it are coded by every thread there is and appended in
    // order. False, with everything coded into c, when there is no second
    // block or no memory to cut them.
    bool code_in_blocks(Compressor& c, const Run& from_run, size_t from) {
        for (const Run* r = &from_run; r->taker != nullptr; r = r->taker) count_takeover(*r);
        bool cut = false;
        try {
            std::vector<std::span<const uint32_t>> rest;
            for_each_piece(from_run, from, [&](std::span<const uint32_t> piece) { rest.push_back(piece); });
            cut = cut_into_jobs(c.coder, rest);
        } catch (const std::bad_alloc&) {
            head_.clear();
            jobs_.clear();
        }
        if (!cut) {
            for_each_piece(from_run, from, [&](std::span<const uint32_t> piece) { code_logged_symbols(c.coder, piece); });
            return false;
        }
        for (std::span<const uint32_t> piece : head_) code_logged_symbols(c.coder, piece);
        end_block(c.coder);
        const StreamShape shape{c.coder.dist_symbols, c.coder.block_size};
        {
            std::lock_guard lock(list_mutex_);
            stream_shape_ = shape;
            jobs_posted_ = true;
        }
        jobs_changed_.notify_all();
        take_jobs(make_scratch(shape).get());
        for (auto& job : jobs_) {
            job->done.wait(false, std::memory_order_acquire);
            if (job->coded) {
                c.coder.writer.append(job->bytes, job->tail_count, job->tail);
            } else {
                // No memory to code it apart: the same block, coded in place.
                for (std::span<const uint32_t> piece : job->pieces) code_logged_symbols(c.coder, piece);
                end_block(c.coder);
            }
        }
        return true;
    }

    // The symbols before the first new block into head_, each block after
    // it into a job. False when there is no new block.
    bool cut_into_jobs(const BlockCoder& coder, const std::vector<std::span<const uint32_t>>& rest) {
        BlockCutter cutter(coder);
        std::vector<std::span<const uint32_t>>* into = &head_;
        for (std::span<const uint32_t> piece : rest) {
            size_t begin = 0;
            for (size_t i = 0; i < piece.size(); ++i) {
                if (!cutter.starts_block(logged_literal(piece[i]))) continue;
                if (i > begin) into->push_back(piece.subspan(begin, i - begin));
                jobs_.push_back(std::make_unique<BlockJob>());
                into = &jobs_.back()->pieces;
                begin = i;
            }
            if (piece.size() > begin) into->push_back(piece.subspan(begin));
        }
        return !jobs_.empty();
    }

    // Without a coder of its own (no memory), the caller's thread leaves
    // the jobs it takes to be coded in place.
    void take_jobs(ScratchCoder* scratch) {
        for (size_t k; (k = next_job_.fetch_add(1)) < jobs_.size();) {
            if (scratch != nullptr) {
                code_job(*scratch, *jobs_[k]);
            } else {
                jobs_[k]->done.store(true, std::memory_order_release);
            }
        }
    }

    // A thread with no run left waits for the blocks, if any come.
    void help_code() {
        {
            std::unique_lock lock(list_mutex_);
            jobs_changed_.wait(lock, [&] { return jobs_posted_ || finished_.load(); });
            if (!jobs_posted_) return;
        }
        if (next_job_.load() >= jobs_.size()) return;
        if (auto scratch = make_scratch(stream_shape_)) take_jobs(scratch.get());
    }

    std::unique_ptr<Run> new_run(size_t at) {
        auto r = std::make_unique<Run>(at);
        r->probes.reserve(plan_.probe_windows);
        return r;
    }

    void work() {
        Run* r = claim();
        if (plan_.start_together) {
            // Every thread takes its run before any starts: the same runs
            // every time, for tests.
            waiting_.arrive_and_wait();
            if (r != nullptr) run(*r);
        } else {
            while (r != nullptr) {
                run(*r);
                r = claim();
            }
        }
        help_code();
    }

    // A run for the calling thread, or null when no stretch is worth one.
    Run* claim() {
        std::lock_guard lock(list_mutex_);
        if (finished_.load()) return nullptr;
        try {
            if (work_before_.empty()) count_work();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        Run* best = nullptr;
        size_t best_from = 0, best_to = 0;
        uint64_t best_work = 0;
        for (Run* r = first_; r != nullptr; r = r->next) {
            if (r->done.load() || r->stop_asked.load()) continue;
            // A window of room: the run moves on while the new one starts.
            size_t from = (r->fed.load(std::memory_order_relaxed) + 2 * dict_size_ - 1) / dict_size_;
            size_t to = (r->next != nullptr ? r->next->start : input_.size() + dict_size_ - 1) / dict_size_;
            uint64_t work = to > from ? work_before_[to] - work_before_[from] : 0;
            if (work > best_work) {
                best = r;
                best_from = from;
                best_to = to;
                best_work = work;
            }
        }
        const size_t min_windows = plan_.min_stretch / dict_size_;
        if (best == nullptr || best_work / 2 < min_windows * WINDOW_WORK) return nullptr;
        // The new run takes the far half of the work.
        size_t at = best_from;
        while (work_before_[best_to] - work_before_[at] > best_work / 2) ++at;
        // A run that starts inside a long run of one byte keeps its matches
        // out of step with the run before it and is never met; such a run
        // starts before it instead.
        while (at >= best_from && work_before_[at + 1] - work_before_[at] == ONE_BYTE_WORK) --at;
        if (at < best_from || at == 0) return nullptr;
        std::unique_ptr<Run> r;
        try {
            r = new_run(at * dict_size_);
            runs_.push_back(nullptr);
        } catch (...) {
            return nullptr;
        }
        runs_.back() = std::move(r);
        Run* made = runs_.back().get();
        made->next = best->next;
        best->next = made;
        return made;
    }

    // The work of encoding each window, as the sum over the windows before
    // it: a window of one repeated byte goes several times as fast as one
    // of other data. Counted by the first thread that looks for a run.
    static constexpr uint32_t WINDOW_WORK = 8, ONE_BYTE_WORK = 1;
    void count_work() {
        const size_t windows = (input_.size() + dict_size_ - 1) / dict_size_;
        work_before_.resize(windows + 1);
        for (size_t w = 0; w < windows; ++w) {
            const size_t at = w * dict_size_;
            const bool filler = at + dict_size_ <= input_.size() && one_byte_window(input_, at, dict_size_);
            work_before_[w + 1] = work_before_[w] + (filler ? ONE_BYTE_WORK : WINDOW_WORK);
        }
    }

    void run(Run& r) {
        platform::Memory memory;
        NullSink sink;
        std::unique_ptr<Compressor> c;
        try {
            c = std::make_unique<Compressor>();
            if (!compressor_start(*c, sink, bits_, memory)) throw std::bad_alloc();
            r.log.reserve(input_.size() - r.start + 1);
        } catch (const std::bad_alloc&) {
            finish_run(r);  // it publishes nothing, so no run takes it over
            return;
        }
        if (feed(r, *c, &r.log) == End::INPUT_ENDED) {
            log_finish(*c, r.log);
            r.end_symbols = r.log.size();
        }
        finish_run(r);
    }

    void finish_run(Run& r) {
        end_probing(r);
        r.done.store(true, std::memory_order_release);
        r.ready.fetch_add(1, std::memory_order_release);  // wakes the coder
        r.ready.notify_all();
    }

    enum class End { HANDED_OVER, INPUT_ENDED, STOPPED };

    // Encodes from the run's start until it hands over, the input ends
    // inside a refill or it is stopped: into c's stream for the first run,
    // into the run's log for the others.
    End feed(Run& r, Compressor& c, SymbolLog* log) {
        const bool first = &r == first_;
        size_t fed = r.start;
        Target target{&r, nullptr};
        unsigned slide = 0;
        unsigned next_tables = 3;
        while (fed < input_.size()) {
            size_t room = static_cast<size_t>(c.put_end - c.put_next);
            size_t n = std::min(room, input_.size() - fed);
            if (log != nullptr) log_put_bytes(c, *log, input_.data() + fed, n);
            else compressor_put_bytes(c, input_.data() + fed, n);
            fed += n;
            r.fed.store(fed, std::memory_order_relaxed);
            if (n < room) break;  // the input ended inside a refill

            ++slide;
            if (!first && finished_.load(std::memory_order_relaxed)) return End::STOPPED;
            if (r.stop_asked.load(std::memory_order_relaxed) && stop(r)) return End::STOPPED;
            // The tables are saved at slides 3, 5, 8, 12, 18 ... and the
            // last probe slide only: a copy costs the pages it fills, and
            // states that agree keep agreeing, so an agreement is only
            // found a little later. Most runs agree within 3 to 5 slides.
            if (!first && slide <= plan_.probe_windows)
                publish(r, c, slide == next_tables || slide == plan_.probe_windows);
            if (slide == next_tables) next_tables = slide + (slide + 1) / 2;
            if (slide == plan_.probe_windows) end_probing(r);
            bool handed_over = hand_over(r, c, r.start + slide * dict_size_, target);
            if (log != nullptr) {
                r.end_symbols = log->size();
                r.ready.store(r.end_symbols, std::memory_order_release);
                r.ready.notify_all();
            }
            if (handed_over) return End::HANDED_OVER;
        }
        return End::INPUT_ENDED;
    }

    // The run to meet next: the one after `after`, unless one that was met
    // there has handed over to `in_state`, which is in the same state from
    // that point on.
    struct Target {
        Run* after;
        Run* in_state;
    };

    // At a slide past the start of a later run: true when that run was in
    // this state here and goes on from it. A run not met within its probe
    // slides is passed over for the one after it. A run that stopped
    // before here by handing over is followed to its taker.
    bool hand_over(Run& r, const Compressor& c, size_t at, Target& target) {
        for (;;) {
            Run* later = target.in_state;
            if (later == nullptr) {
                std::lock_guard lock(list_mutex_);
                later = target.after->next;
            }
            if (later == nullptr || at <= later->start) return false;
            unsigned their_slide = static_cast<unsigned>((at - later->start) / dict_size_);
            if (their_slide > plan_.probe_windows) {
                later->stop_asked.store(true, std::memory_order_relaxed);
                target = {later, nullptr};
                continue;
            }
            const Probe* probe = wait_for_probe(*later, their_slide, target.in_state, at);
            if (probe == nullptr) {
                if (target.in_state == nullptr) return false;
                continue;
            }
            if (!same_state(c, probe->state) || !take(*later)) return false;
            std::lock_guard lock(r.probe_mutex);
            r.taker = later;
            r.taker_slide = their_slide;
            r.handed_over_at = at;
            return true;
        }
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
    // got there: then `in_state` is its taker if it handed over at `at` or
    // before, else it is left as it is (the input ended, it had no memory
    // or it was stopped).
    static const Probe* wait_for_probe(Run& r, unsigned slide, Run*& in_state, size_t at) {
        std::unique_lock lock(r.probe_mutex);
        r.probe_changed.wait(lock, [&] { return r.probes.size() >= slide || r.probing_over; });
        if (r.probes.size() >= slide) return &r.probes[slide - 1];
        if (r.taker != nullptr && r.handed_over_at <= at) in_state = r.taker;
        else in_state = nullptr;
        return nullptr;
    }

    std::span<const uint8_t> input_;
    const unsigned bits_;
    const size_t dict_size_;
    const Plan plan_;
    std::mutex list_mutex_;
    std::vector<std::unique_ptr<Run>> runs_;  // in the order they were made
    Run* first_ = nullptr;
    std::atomic<bool> finished_{false};
    std::vector<uint64_t> work_before_;  // under the list mutex
    std::latch waiting_;
    unsigned takeovers_ = 0, overlap_windows_ = 0;
    // The blocks after the caller's run, once every run is done; posted
    // under the list mutex.
    StreamShape stream_shape_;
    std::vector<std::span<const uint32_t>> head_;
    std::vector<std::unique_ptr<BlockJob>> jobs_;
    std::atomic<size_t> next_job_{0};
    bool jobs_posted_ = false;
    std::condition_variable jobs_changed_;
    // Last: joined before the runs go.
    std::thread starter_;
    std::vector<std::thread> workers_;  // filled by the starter
};

// True when some window past the first stretch is not one repeated byte,
// so that a second run could start there.
bool has_start_for_a_second_run(std::span<const uint8_t> input, size_t dict_size, size_t min_stretch) {
    for (size_t at = min_stretch / dict_size * dict_size; at + min_stretch <= input.size(); at += dict_size)
        if (!one_byte_window(input, at, dict_size)) return true;
    return false;
}

}  // namespace

CompressResult compress_buffer(Compressor& c, std::span<const uint8_t> input, const ParallelOptions& options) {
    if (options.stats) *options.stats = ParallelStats();
    if (c.dict_size != 0 && options.threads > 1 && options.probe_windows > 0) {
        Plan plan;
        plan.threads = options.threads;
        plan.probe_windows = options.probe_windows;
        plan.min_stretch = std::max(options.min_stretch == 0 ? 4 * c.dict_size : options.min_stretch, size_t{c.dict_size});
        plan.start_together = options.start_together;
        if (input.size() >= 2 * plan.min_stretch + c.dict_size &&
            has_start_for_a_second_run(input, c.dict_size, plan.min_stretch)) {
            std::unique_ptr<Driver> driver;
            try {
                driver = std::make_unique<Driver>(input, c.dict_bits, plan);
            } catch (const std::bad_alloc&) {
                // no runs: the push path below
            }
            if (driver) return driver->compress(c, options.stats);
        }
    }
    compressor_put_bytes(c, input.data(), input.size());
    return compressor_finish(c);
}

}  // namespace image
