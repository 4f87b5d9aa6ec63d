// The fast compressor's streams: every dictionary size reads back through
// the system's decompressor and lhasa, no match reaches back farther than
// the dictionary, and a segment's symbols do not hang on which parse ran
// before it (so any number of threads gives the same stream).
#include <gtest/gtest.h>

#include "codec_helpers.h"
#include "golden_streams.h"
#include "image/chain_matcher.h"
#include "image/fast_compressor.h"
#include "shell_helpers.h"
#include "tests/fixtures/lzh_archive.h"

using namespace codec_test;

namespace {

// Compresses whole inputs in one call, then checks the streams by decoding them and the symbols by
// parsing the input again. The streams go through the system's decompressor and the lhasa command.
// The symbols come from ChainMatcher, which hands each segment to a receiver with literal and
// match methods: one receiver rebuilds the bytes and watches the distances, another logs the
// symbols for comparison.
Bytes compress_fast(const Bytes& input, unsigned bits) {
    platform::Memory memory;
    Bytes out;
    image::VectorSink sink(out);
    auto c = std::make_unique<image::Compressor>();
    EXPECT_TRUE(image::compressor_start(*c, sink, bits, memory));
    EXPECT_TRUE(image::compress_fast(*c, input).output_ok);
    return out;
}

// A decoder's memory that leaves it the smallest window it takes, 2^13.
platform::Memory memory_for_smallest_window() {
    platform::Memory probe;
    image::SpanSource none({});
    auto d = std::make_unique<image::Decompressor>();
    EXPECT_TRUE(image::decompressor_start(*d, none, probe));
    // The probe has the default memory and so gets the largest window; taking that off leaves what
    // the decoder needs besides it. This is read before decompressor_end gives the memory back.
    const size_t others =
        platform::Memory::DEFAULT_FAR_FREE - probe.far_heap.free_bytes() - (size_t{1} << image::WINDOW_BITS_MAX);
    image::decompressor_end(*d);
    platform::Memory m;
    m.far_heap.set_free_bytes(others + (size_t{1} << image::WINDOW_BITS_MIN));
    return m;
}

// The symbols replayed as by a decoder whose window is `window` bytes.
struct WindowReplay {
    size_t window;
    Bytes out;
    bool too_far = false;
    void literal(uint8_t b) { out.push_back(b); }
    // A distance is passed less one, so dist 0 means the byte just written. Length symbol 256
    // stands for MATCH_MIN bytes, 257 for one more.
    void match(unsigned length_symbol, unsigned dist) {
        const size_t back = size_t{dist} + 1;
        // The second test catches a match that starts before the first byte of output, which a
        // window larger than the output would let through.
        if (back > window || back > out.size()) {
            too_far = true;
            return;
        }
        // Copies byte by byte because the source may overlap the bytes being written: after one
        // 'x', a match at dist 0 reads its own output and repeats the 'x'.
        for (unsigned i = 0; i < length_symbol - 256 + image::MATCH_MIN; ++i) out.push_back(out[out.size() - back]);
    }
};

// The first `n` bytes of a random block of `period` bytes, repeated.
Bytes repeated_block(size_t period, size_t n, uint32_t seed) {
    // The last copy is cut to fit. With a period of 1024 and n of 1280, bytes 1024 to 1279 repeat
    // bytes 0 to 255, a match of 256 at exactly the dictionary's size.
    const Bytes block = random_bytes(period, seed);
    Bytes out;
    while (out.size() < n) out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(std::min(period, n - out.size())));
    return out;
}

struct Case {
    std::string name;
    Bytes input;
};

std::vector<Case> cases_for(unsigned bits) {
    // The lengths and periods hang on this size. A period of dict puts a repeat at the farthest
    // distance allowed, and dict + 1 puts it one byte beyond.
    const size_t dict = size_t{1} << bits;
    return {
        {"empty", {}},
        {"one byte", {'Z'}},
        {"long runs", golden::long_runs()},
        {"random bytes", random_bytes(50000, 5)},
        {"2^b - 1 bytes", repeated_block(dict, dict - 1, 6)},
        {"2^b bytes", repeated_block(dict, dict, 6)},
        {"2^b + 1 bytes", repeated_block(dict, dict + 1, 6)},
        {"2^b + 256 bytes, a match of 256 at 2^b", repeated_block(dict, dict + 256, 6)},
        {"a repeat just out of reach", repeated_block(dict + 1, 3 * dict, 7)},
        {"a diskette image", golden::fat12_diskette()},
    };
}

TEST(FastCompressor, EveryDictionaryReadsBackWithinItsWindow) {
    const bool lhasa = have("lhasa");
    // A missing lhasa fails the test instead of skipping it.
    ASSERT_TRUE(lhasa) << "the lhasa command (Debian package lhasa) is needed";
    TempDir dir;
    for (unsigned bits = image::DICT_BITS_MIN; bits <= image::DICT_BITS_MAX; ++bits) {
        for (const Case& k : cases_for(bits)) {
            SCOPED_TRACE(k.name + ", dictionary 2^" + std::to_string(bits));
            const Bytes stream = compress_fast(k.input, bits);

            platform::Memory memory = memory_for_smallest_window();
            const Decoded d = decompress(stream, memory);
            ASSERT_TRUE(d.started);
            EXPECT_EQ(d.errors, 0);
            EXPECT_TRUE(d.bytes == k.input) << d.bytes.size() << " bytes back of " << k.input.size();

            // The decoder's window is 2^13 even here, so it would accept a distance of 1025 in a
            // stream for 2^10. The replay uses the real dictionary size and catches that.
            WindowReplay replay{size_t{1} << bits, {}, false};
            image::ChainMatcher matcher(k.input, bits);
            for (size_t at = 0; at < k.input.size(); at += image::FAST_SEGMENT) matcher.parse_segment(at, replay);
            EXPECT_FALSE(replay.too_far) << "a match reaches back past the dictionary";
            EXPECT_TRUE(replay.out == k.input);

            const fs::path archive = dir.path() / "fast.lzh";
            write_file(archive, lzh_test::lzh_archive(k.input, stream));
            auto [out, status] = run("lhasa -pq '" + archive.string() + "' 2>/dev/null");
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(out == k.input) << out.size() << " bytes from lhasa";
        }
    }
}

struct Log {
    std::vector<uint32_t> symbols;
    void literal(uint8_t b) { symbols.push_back(b); }
    // The distance sits above the nine bits of the length symbol: symbol 256 at dist 3 becomes 256
    // + 1536 = 1792. Literals stay below 256, so the two kinds cannot be confused.
    void match(unsigned length_symbol, unsigned dist) { symbols.push_back(length_symbol | dist << 9); }
};

TEST(FastCompressor, ASegmentsSymbolsAreTheSameWhateverRanBefore) {
    const Bytes input = golden::fat12_diskette();
    const size_t segments = (input.size() + image::FAST_SEGMENT - 1) / image::FAST_SEGMENT;
    // The mixed order below parses segments 0 to 3, so there must be at least four.
    ASSERT_GT(segments, 3u);
    for (unsigned bits : {10u, 13u}) {
        SCOPED_TRACE("dictionary 2^" + std::to_string(bits));
        std::vector<Log> in_order(segments), backwards(segments), every_other(segments);
        // Each matcher keeps its own state between calls, so three of them meet the same segments
        // with different histories.
        image::ChainMatcher a(input, bits), b(input, bits), c(input, bits);
        for (size_t k = 0; k < segments; ++k) a.parse_segment(k * image::FAST_SEGMENT, in_order[k]);
        // The test comes before the decrement, so the unsigned index runs down to 0 without
        // wrapping.
        for (size_t k = segments; k-- > 0;) b.parse_segment(k * image::FAST_SEGMENT, backwards[k]);
        for (size_t k : {size_t{1}, size_t{3}, size_t{0}, size_t{2}})
            c.parse_segment(k * image::FAST_SEGMENT, every_other[k]);
        for (size_t k = 0; k < segments; ++k) {
            EXPECT_EQ(backwards[k].symbols, in_order[k].symbols) << "segment " << k;
            // The mixed order filled only the first four logs; the others are empty.
            if (k < 4) {
                EXPECT_EQ(every_other[k].symbols, in_order[k].symbols) << "segment " << k;
            }
        }
    }
}

}  // namespace
