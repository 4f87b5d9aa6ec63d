#include "image/parallel/parallel_compressor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "image/parallel/block_jobs.h"
#include "image/parallel/parallel_fast.h"
#include "image/parallel/run_schedule.h"
#include "image/parallel/speculative_run.h"
#include "image/parallel/symbol_log.h"
#include "platform/memory.h"

namespace image {

namespace {

using parallel::BlockJobs;
using parallel::Meeting;
using parallel::Pieces;
using parallel::Run;
using parallel::StreamShape;
using parallel::Target;
using parallel::end_probing;
using parallel::finish_run;
using parallel::hand_over;
using parallel::publish;
using parallel::stop;

class NullSink final : public OutputSink {
public:
    bool write(std::span<const uint8_t>) override { return true; }
};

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

// Runs the threads: the caller's thread runs from the start of the input
// on the caller's compressor, straight into its stream, and then codes the
// symbols of the runs after it along the takeovers; the others take runs
// (run_schedule.h) and, once none is left, help code the last blocks.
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
            Pieces rest;
            for_each_piece(from_run, from, [&](std::span<const uint32_t> piece) { rest.push_back(piece); });
            cut = blocks_.cut(c.coder, rest);
        } catch (const std::bad_alloc&) {
            blocks_.clear();
        }
        if (!cut) {
            for_each_piece(from_run, from, [&](std::span<const uint32_t> piece) { code_logged_symbols(c.coder, piece); });
            return false;
        }
        for (std::span<const uint32_t> piece : blocks_.head()) code_logged_symbols(c.coder, piece);
        end_block(c.coder);
        const StreamShape shape{c.coder.dist_symbols, c.coder.block_size};
        {
            std::lock_guard lock(list_mutex_);
            stream_shape_ = shape;
            jobs_posted_ = true;
        }
        jobs_changed_.notify_all();
        blocks_.take(parallel::make_scratch(shape).get());
        for (const auto& job : blocks_.jobs()) {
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

    // A thread with no run left waits for the blocks, if any come.
    void help_code() {
        {
            std::unique_lock lock(list_mutex_);
            jobs_changed_.wait(lock, [&] { return jobs_posted_ || finished_.load(); });
            if (!jobs_posted_) return;
        }
        if (blocks_.all_taken()) return;
        if (auto scratch = parallel::make_scratch(stream_shape_)) blocks_.take(scratch.get());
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
            if (work_before_.empty()) work_before_ = parallel::count_work(input_, dict_size_);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        const parallel::StartPlace place =
            parallel::place_next_run(first_, work_before_, input_.size(), dict_size_, plan_.min_stretch);
        if (place.after == nullptr) return nullptr;
        std::unique_ptr<Run> r;
        try {
            r = new_run(place.at);
            runs_.push_back(nullptr);
        } catch (...) {
            return nullptr;
        }
        runs_.back() = std::move(r);
        Run* made = runs_.back().get();
        made->next = place.after->next;
        place.after->next = made;
        return made;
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
            bool handed_over = hand_over(r, c, r.start + slide * dict_size_, target, meeting_);
            if (log != nullptr) {
                r.end_symbols = log->size();
                r.ready.store(r.end_symbols, std::memory_order_release);
                r.ready.notify_all();
            }
            if (handed_over) return End::HANDED_OVER;
        }
        return End::INPUT_ENDED;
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
    const Meeting meeting_{list_mutex_, plan_.probe_windows, dict_size_};
    unsigned takeovers_ = 0, overlap_windows_ = 0;
    // The blocks after the caller's run, once every run is done; posted
    // under the list mutex.
    StreamShape stream_shape_;
    BlockJobs blocks_;
    bool jobs_posted_ = false;
    std::condition_variable jobs_changed_;
    // Last: joined before the runs go.
    std::thread starter_;
    std::vector<std::thread> workers_;  // filled by the starter
};


}  // namespace

CompressResult compress_buffer(Compressor& c, std::span<const uint8_t> input, const ParallelOptions& options) {
    if (options.stats) *options.stats = ParallelStats();
    if (options.fast) return compress_fast_buffer(c, input, options.threads);
    if (c.dict_size != 0 && options.threads > 1 && options.probe_windows > 0) {
        Plan plan;
        plan.threads = options.threads;
        plan.probe_windows = options.probe_windows;
        plan.min_stretch = std::max(options.min_stretch == 0 ? 4 * c.dict_size : options.min_stretch, size_t{c.dict_size});
        plan.start_together = options.start_together;
        if (input.size() >= 2 * plan.min_stretch + c.dict_size &&
            parallel::has_start_for_a_second_run(input, c.dict_size, plan.min_stretch)) {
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
