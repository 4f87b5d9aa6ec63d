/*
 * Splits the input into fixed-size segments that the caller and its workers claim from one shared
 * counter, each parsed into a log of its own. The caller alone touches the coder: it walks the
 * segments in order, parsing unclaimed ones while the log it needs next is not done, then codes
 * that log and frees it. A segment whose log got no memory is parsed again at its turn, directly
 * into the coder.
 */
#include "image/parallel/parallel_fast.h"

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "image/chain_matcher.h"
#include "image/fast_compressor.h"
#include "image/parallel/symbol_log.h"

namespace image {

namespace {

struct LogSink {
    SymbolLog& log;
    void literal(uint8_t byte) { log.push_back(byte); }
    // The length symbol stays below 512, so it fits under the shift: symbol 256 with dist 3 gives
    // 256 + 1536 = 1792.
    void match(unsigned length_symbol, unsigned dist) { log.push_back(length_symbol | dist << 9); }
};

struct Segment {
    SymbolLog log;
    std::atomic<bool> done{false};
    bool parsed = false;  // false: no memory, the caller parses it in place
};

class FastDriver {
public:
    FastDriver(std::span<const uint8_t> input, unsigned bits)
        : input_(input), bits_(bits), segments_((input.size() + FAST_SEGMENT - 1) / FAST_SEGMENT) {}

    ~FastDriver() {
        next_.store(segments_.size());  // what is left is the caller's
        for (auto& t : workers_) t.join();
    }

    // own: the caller's matcher, made before any thread starts.
    CompressResult compress(Compressor& c, unsigned threads, std::unique_ptr<ChainMatcher> own) {
        // Starts at 1 because the caller counts as a thread: 4 threads over 3 segments start 2
        // workers.
        for (unsigned k = 1; k < threads && k < segments_.size(); ++k) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (...) {
                break;  // fewer threads: the caller takes more segments
            }
        }
        for (size_t k = 0; k < segments_.size(); ++k) {
            Segment& s = segments_[k];
            while (!s.done.load(std::memory_order_acquire)) {
                const size_t j = next_.fetch_add(1);
                // Every segment is claimed by now and the caller has finished its own, so a worker
                // holds this one and will set done.
                if (j >= segments_.size()) {
                    s.done.wait(false, std::memory_order_acquire);
                    break;
                }
                parse(j, own);
            }
            if (s.parsed) {
                code_logged_symbols(c.coder, s.log);
            } else {
                // No memory to log it: parsed again, straight into the stream.
                CoderSink sink{c.coder};
                own->parse_segment(k * FAST_SEGMENT, sink);
            }
            // Swapping with an empty log releases the memory, which clear() would keep.
            SymbolLog().swap(s.log);
        }
        end_stream(c.coder);
        return compressor_close(c, static_cast<uint32_t>(input_.size()));
    }

private:
    struct CoderSink {
        BlockCoder& coder;
        void literal(uint8_t byte) { coder.output_literal(byte); }
        void match(unsigned length_symbol, unsigned dist) { coder.output_match(length_symbol, dist); }
    };

    void work() {
        std::unique_ptr<ChainMatcher> matcher;
        for (size_t j; (j = next_.fetch_add(1)) < segments_.size();) parse(j, matcher);
    }

    // A thread keeps its matcher: segments it takes one after the other
    // go on from its chains.
    void parse(size_t j, std::unique_ptr<ChainMatcher>& matcher) {
        Segment& s = segments_[j];
        try {
            if (!matcher) matcher = std::make_unique<ChainMatcher>(input_, bits_);
            s.log.reserve(FAST_SEGMENT);
            LogSink sink{s.log};
            matcher->parse_segment(j * FAST_SEGMENT, sink);
            s.parsed = true;
        } catch (const std::bad_alloc&) {
            // Drops the partial log; parsed stays false, and done is still set below so the caller
            // cannot wait forever.
            SymbolLog().swap(s.log);
        }
        // The release makes the log and parsed visible to the caller's acquire load, so both must
        // be written before it.
        s.done.store(true, std::memory_order_release);
        s.done.notify_all();
    }

    std::span<const uint8_t> input_;
    const unsigned bits_;
    // Sized once in the constructor: a Segment holds an atomic and cannot be moved.
    std::vector<Segment> segments_;
    std::atomic<size_t> next_{0};
    std::vector<std::thread> workers_;  // last: joined before the segments go
};

}  // namespace

CompressResult compress_fast_buffer(Compressor& c, std::span<const uint8_t> input, unsigned threads) {
    if (threads < 2 || input.size() <= FAST_SEGMENT || !compressor_running(c)) return compress_fast(c, input);
    std::unique_ptr<FastDriver> driver;
    std::unique_ptr<ChainMatcher> own;
    // Nothing has reached c yet, so running short here can still fall back to compress_fast.
    try {
        driver = std::make_unique<FastDriver>(input, c.dict_bits);
        own = std::make_unique<ChainMatcher>(input, c.dict_bits);
    } catch (const std::bad_alloc&) {
        return compress_fast(c, input);
    }
    return driver->compress(c, threads, std::move(own));
}

}  // namespace image
