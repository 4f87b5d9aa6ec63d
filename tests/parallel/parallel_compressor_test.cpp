// The threaded whole-buffer compressor: its stream is the push
// compressor's, byte for byte, wherever the input is cut between threads,
// including where runs never meet and where the input ends early.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/parallel/parallel_compressor.h"
#include "image/parallel/symbol_log.h"
#include "tests/image/codec_helpers.h"
#include "tests/image/golden_streams.h"

namespace {

using codec_test::Bytes;
using image::ParallelOptions;
using image::ParallelStats;

Bytes compress_parallel(const Bytes& input, unsigned bits, ParallelOptions options,
                        image::CompressResult* result = nullptr, size_t near_free = 0) {
    Bytes out;
    image::VectorSink sink(out);
    platform::Memory memory;
    if (near_free != 0) memory.near_heap.set_free_bytes(near_free);
    auto c = std::make_unique<image::Compressor>();
    if (!image::compressor_start(*c, sink, bits, memory)) return {};
    image::CompressResult r = image::compress_buffer(*c, input, options);
    if (result) *result = r;
    return out;
}

// Few probe slides, so that runs are short and some are passed over; the
// threads take their runs before any starts, so the runs are the same on
// a loaded machine.
ParallelOptions threads(unsigned n, size_t min_stretch, ParallelStats* stats = nullptr) {
    ParallelOptions o;
    o.threads = n;
    o.min_stretch = min_stretch;
    o.probe_windows = 3;
    o.start_together = true;
    o.stats = stats;
    return o;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Input {
    const char* name;
    Bytes bytes;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"disk image", codec_test::disk_image(184320, 0.8, 3)},
        {"disk image with random files", codec_test::disk_image(163840, 0.9, 8, true)},
        {"text", codec_test::text_bytes(120000, 5)},
        {"program", codec_test::program_bytes(100000, 6)},
        {"random", codec_test::random_bytes(100000, 7)},
    };
    return all;
}

TEST(ParallelCompressor, SameStreamAsPushingEveryByte) {
    for (const Input& in : inputs()) {
        for (unsigned bits = image::DICT_BITS_MIN; bits <= image::DICT_BITS_MAX; ++bits) {
            const Bytes expected = codec_test::compress(in.bytes, bits);
            const size_t window = size_t{1} << bits;
            for (unsigned n : {2u, 5u, 16u}) {
                // Taken as the threads come, the runs differ from time to
                // time; the stream may not.
                for (bool together : {true, false}) {
                    ParallelStats stats;
                    image::CompressResult result;
                    ParallelOptions options = threads(n, 5 * window, &stats);
                    options.start_together = together;
                    Bytes got = compress_parallel(in.bytes, bits, options, &result);
                    SCOPED_TRACE(std::string(in.name) + ", bits " + std::to_string(bits) + ", threads " +
                                 std::to_string(n) + (together ? ", together" : ", as they come"));
                    EXPECT_EQ(got, expected);
                    if (together) {
                        EXPECT_GT(stats.runs, 1u);
                    }
                    EXPECT_TRUE(result.output_ok);
                    EXPECT_EQ(result.given, in.bytes.size());
                    EXPECT_EQ(result.stored_size, expected.size() + 1);
                }
            }
        }
    }
}

// Inside a long stretch of one repeated pattern a run that starts there
// keeps its matches out of step with the run before it, so it is passed
// over; the one before carries on through it.
TEST(ParallelCompressor, RunsThatNeverMeetArePassedOver) {
    Bytes pattern;
    while (pattern.size() < 300000) pattern.insert(pattern.end(), {'a', 'b', 'c'});
    const Bytes input = concat({codec_test::random_bytes(20000, 1), pattern, codec_test::text_bytes(100000, 2)});
    const Bytes expected = codec_test::compress(input, 10);
    ParallelStats stats;
    ParallelOptions options = threads(12, 10 * 1024, &stats);
    options.probe_windows = 8;
    EXPECT_EQ(compress_parallel(input, 10, options), expected);
    EXPECT_GT(stats.passed_over, 0u);
    EXPECT_GT(stats.takeovers, 0u);
}

// A run of one byte value would never be met either: no run starts there,
// the second run starts before it instead. Where nothing but such a run
// follows the first stretch, the input goes through the push path.
TEST(ParallelCompressor, NoRunStartsInsideOneRepeatedByte) {
    const Bytes text = codec_test::text_bytes(30000, 3);
    struct Case {
        Bytes input;
        unsigned runs;
    } cases[] = {
        {concat({Bytes(text.begin(), text.begin() + 8000), Bytes(400000, 0xf6)}), 0},
        {concat({text, Bytes(400000, 0xf6)}), 2},
    };
    for (const Case& k : cases) {
        ParallelStats stats;
        EXPECT_EQ(compress_parallel(k.input, 10, threads(2, 10 * 1024, &stats)), codec_test::compress(k.input, 10));
        EXPECT_EQ(stats.runs, k.runs);
    }
}

// Text with copies of earlier stretches and runs of one byte, as the fuzz
// target makes them: runs often reach a slide in the same place, with the
// same matches, while their trees still differ. A run may only take over
// where the trees agree too.
TEST(ParallelCompressor, RunsMeetOnlyWhereTheirTreesAgree) {
    auto text_with_copies = [](uint64_t seed, size_t n) {
        codec_test::golden::Prng rng(seed);
        Bytes out;
        while (out.size() < n) {
            unsigned r = rng.below(4);
            if (r == 0 || out.size() < 100) {
                codec_test::golden::add_text(out, 20 + rng.below(300), rng);
            } else if (r == 3) {
                out.insert(out.end(), 1 + rng.below(600), rng.byte());
            } else {
                const size_t from = out.size() - 1 - rng.below(static_cast<unsigned>(std::min<size_t>(out.size(), 4000)));
                for (size_t i = 0, len = 3 + rng.below(2000); i < len; ++i) out.push_back(out[from + i]);
            }
        }
        out.resize(n);
        return out;
    };
    // Inputs where a comparison of everything but the trees lets a run take over.
    struct Case {
        uint64_t seed;
        unsigned bits;
    } cases[] = {{15, 10}, {16, 10}, {26, 11}, {33, 10}, {40, 10}};
    for (const Case& k : cases) {
        const Bytes input = text_with_copies(k.seed, 12 * 1024 + k.seed * 97);
        ParallelOptions options = threads(4, size_t{3} << k.bits);
        options.probe_windows = 2;
        SCOPED_TRACE("seed " + std::to_string(k.seed));
        EXPECT_EQ(compress_parallel(input, k.bits, options), codec_test::compress(input, k.bits));
    }
}

// The input ends in every position relative to the last run's slides: in
// its first window, on a slide, just past one, inside the look-ahead.
TEST(ParallelCompressor, InputEndingAnywhereInTheLastRun) {
    const Bytes text = codec_test::text_bytes(40000, 9);
    for (size_t size : {20480u, 20735u, 20736u, 20737u, 21504u, 21759u, 21760u, 21761u, 25000u, 40000u}) {
        const Bytes input(text.begin(), text.begin() + static_cast<long>(size));
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_EQ(compress_parallel(input, 10, threads(4, 5120)), codec_test::compress(input, 10));
    }
}

TEST(ParallelCompressor, SmallInputsAndOneThreadGoThroughThePushPath) {
    const Bytes text = codec_test::text_bytes(50000, 4);
    struct Case {
        size_t size;
        unsigned threads;
    } cases[] = {{0, 8}, {1, 8}, {1000, 8}, {50000, 1}};
    for (const Case& k : cases) {
        const Bytes input(text.begin(), text.begin() + static_cast<long>(k.size));
        ParallelStats stats;
        stats.runs = 99;
        SCOPED_TRACE("size " + std::to_string(k.size) + ", threads " + std::to_string(k.threads));
        EXPECT_EQ(compress_parallel(input, 13, threads(k.threads, 0, &stats)), codec_test::compress(input, 13));
        EXPECT_EQ(stats.runs, 0u);
    }
}

// The last blocks are coded apart, on every thread, and appended: the
// cutter tells where the coder would start them, whatever it coded before
// and whatever the size of its block buffer.
TEST(ParallelCompressor, BlocksCodedApartAndAppendedAreTheStreamsBytes) {
    const Bytes input = codec_test::disk_image(300000, 0.9, 7);
    const Bytes expected = codec_test::compress(input, 12);
    image::SymbolLog log;
    {
        Bytes unused;  // a logging compressor codes nothing
        image::VectorSink unused_sink(unused);
        platform::Memory memory;
        auto c = std::make_unique<image::Compressor>();
        ASSERT_TRUE(image::compressor_start(*c, unused_sink, 12, memory));
        log.reserve(input.size() + 1);
        image::log_put_bytes(*c, log, input.data(), input.size());
        image::log_finish(*c, log);
    }
    for (size_t head : {size_t{0}, size_t{1}, log.size() / 3, log.size() - 5000}) {
        SCOPED_TRACE("first " + std::to_string(head) + " symbols coded in place");
        Bytes out;
        image::VectorSink sink(out);
        platform::Memory memory;
        auto c = std::make_unique<image::Compressor>();
        ASSERT_TRUE(image::compressor_start(*c, sink, 12, memory));
        image::code_logged_symbols(c->coder, std::span(log.data(), head));
        // Cut the rest into blocks.
        image::BlockCutter cutter(c->coder);
        std::vector<size_t> starts;
        for (size_t i = head; i < log.size(); ++i)
            if (cutter.starts_block(image::logged_literal(log[i]))) starts.push_back(i);
        ASSERT_FALSE(starts.empty());
        starts.push_back(log.size());
        image::code_logged_symbols(c->coder, std::span(log.data() + head, starts[0] - head));
        image::end_block(c->coder);
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            Bytes block;
            image::VectorSink block_sink(block);
            platform::Memory apart;
            image::BlockCoder coder;
            ASSERT_TRUE(image::block_coder_allocate_tables(coder, 12 + 1, apart));
            ASSERT_TRUE(image::block_coder_allocate_buffer(coder, apart.near_heap));
            image::block_coder_start(coder, block_sink);
            image::code_logged_symbols(coder, std::span(log.data() + starts[k], starts[k + 1] - starts[k]));
            image::emit_block(coder);
            coder.writer.flush();
            c->coder.writer.append(block, coder.writer.pending_count(), coder.writer.pending_bits());
        }
        image::end_appended_stream(c->coder);
        image::CompressResult r = image::compressor_close(*c, static_cast<uint32_t>(input.size()));
        EXPECT_EQ(out, expected);
        EXPECT_EQ(r.stored_size, expected.size() + 1);
    }
}

TEST(ParallelCompressor, SameStreamWithAShrunkBlockBuffer) {
    // Start a compressor to learn what it takes of the near heap besides
    // the block buffer, then leave the buffer 4131 bytes.
    platform::Memory probe;
    Bytes unused;
    image::VectorSink unused_sink(unused);
    auto c = std::make_unique<image::Compressor>();
    ASSERT_TRUE(image::compressor_start(*c, unused_sink, 13, probe));
    const size_t others = platform::Memory::DEFAULT_NEAR_FREE - probe.near_heap.free_bytes() - image::BLOCK_BUFFER_SIZE;
    (void)image::compressor_finish(*c);

    const Bytes input = codec_test::disk_image(400000, 0.9, 8);
    platform::Memory memory;
    memory.near_heap.set_free_bytes(others + 4131);
    const Bytes expected = codec_test::compress(input, 13, memory);
    ParallelStats stats;
    EXPECT_EQ(compress_parallel(input, 13, threads(8, 4 * 8192, &stats), nullptr, others + 4131), expected);
    EXPECT_GT(stats.runs, 1u);
}

class RefusingSink final : public image::OutputSink {
public:
    bool write(std::span<const uint8_t>) override { return false; }
};

TEST(ParallelCompressor, RefusedOutputIsReported) {
    RefusingSink sink;
    platform::Memory memory;
    auto c = std::make_unique<image::Compressor>();
    ASSERT_TRUE(image::compressor_start(*c, sink, 12, memory));
    ParallelStats stats;
    image::CompressResult r = image::compress_buffer(*c, inputs()[2].bytes, threads(4, 8192, &stats));
    EXPECT_GT(stats.runs, 1u);
    EXPECT_FALSE(r.output_ok);
}

}  // namespace
