// The threaded compressor's streams are the expected bytes of
// tests/image/golden_streams.h, for several thread counts.
#include <gtest/gtest.h>

#include "image/parallel/parallel_compressor.h"
#include "tests/image/golden_streams.h"
#include "tests/image/sha256.h"

namespace {

using namespace codec_test::golden;
using codec_test::sha256_hex;

TEST(GoldenStreams, ThreadedPath) {
    for (const GoldenCase& k : golden_cases()) {
        const Bytes input = k.input();
        const size_t dict = size_t{1} << k.bits;
        for (unsigned threads : {2u, 5u, 16u}) {
            SCOPED_TRACE(k.name + ", " + std::to_string(threads) + " threads");
            platform::Memory memory;
            Bytes out;
            image::VectorSink sink(out);
            auto c = std::make_unique<image::Compressor>();
            ASSERT_TRUE(start_case(*c, sink, memory, k));
            image::ParallelStats stats;
            image::ParallelOptions options;  // lh5's, but with the runs fixed before any starts
            options.threads = threads;
            options.start_together = true;
            options.stats = &stats;
            EXPECT_TRUE(image::compress_buffer(*c, input, options).output_ok);
            EXPECT_EQ(sha256_hex(out), golden_digest(k.name)) << "the stream changed" << regenerate_hint();
            // Inputs long enough for runs of their own must have had them.
            if (input.size() >= 9 * dict) {
                EXPECT_GT(stats.runs, 1u);
            }
        }
    }
}

// --fast on any number of threads gives the stream of one.
TEST(GoldenStreams, ThreadedFastPath) {
    for (const GoldenCase& k : golden_cases()) {
        const Bytes input = k.input();
        for (unsigned threads : {1u, 2u, 5u, 16u}) {
            SCOPED_TRACE(k.name + ", " + std::to_string(threads) + " threads");
            platform::Memory memory;
            Bytes out;
            image::VectorSink sink(out);
            auto c = std::make_unique<image::Compressor>();
            ASSERT_TRUE(start_case(*c, sink, memory, k));
            image::ParallelOptions options;
            options.threads = threads;
            options.fast = true;
            EXPECT_TRUE(image::compress_buffer(*c, input, options).output_ok);
            EXPECT_EQ(sha256_hex(out), fast_golden_digest(k.name)) << "the stream changed" << regenerate_hint();
        }
    }
}

}  // namespace
