// The decoder on streams nobody made on purpose: corrupt tables and
// distances, truncated files, and the window it gets from memory.
#include <gtest/gtest.h>

#include "codec_helpers.h"

using namespace codec_test;

namespace {

// Both code-length and literal/length tables in their single-symbol form.
std::string only_symbol(unsigned s) { return field(5, 0) + field(5, 0) + field(9, 0) + field(9, s); }
// Encodes the single-symbol form with distance class 0. A block of literals never uses it, but a
// match in such a block gets distance 1 from it.
std::string no_distance() { return field(4, 0) + field(4, 0); }
// A code-length code giving symbols 2 (zero run of 20+) and 3 (length 1)
// one bit each: lengths 0 0 1, no zeros at 3-5, then 1.
std::string run_and_one_code() { return field(5, 4) + "000 000 001 00 001 "; }

// Returns a machine whose far heap holds the decoder's other needs plus exactly one window of
// 2^bits bytes. The sum relies on the probe getting the largest window, 2^WINDOW_BITS_MAX, on a
// default machine.
platform::Memory memory_for_window(unsigned bits) {
    // What the decoder takes besides its window, measured on a default machine.
    platform::Memory probe;
    image::SpanSource none({});
    auto d = std::make_unique<image::Decompressor>();
    EXPECT_TRUE(image::decompressor_start(*d, none, probe));
    size_t others = platform::Memory::DEFAULT_FAR_FREE - probe.far_heap.free_bytes() - (1u << image::WINDOW_BITS_MAX);
    image::decompressor_end(*d);
    platform::Memory m;
    m.far_heap.set_free_bytes(others + (size_t{1} << bits));
    return m;
}

// The bits may contain spaces for grouping, since bits_to_bytes skips them. window_bits matters
// where the legal distance classes depend on the window the decoder got.
struct CorruptCase {
    const char* name;
    std::string bits;
    unsigned window_bits;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptStream : public ::testing::TestWithParam<CorruptCase> {};

// The handler must run exactly once, and the read that met the fault must return 0. Otherwise the
// loop in decompress would go on and count more errors or collect bytes.
TEST_P(CorruptStream, GoesToTheErrorHandlerOnce) {
    Bytes stream = bits_to_bytes(GetParam().bits);
    stream.resize(stream.size() + 8, 0);  // the fault lies well inside the file
    platform::Memory memory = memory_for_window(GetParam().window_bits);
    Decoded d = decompress(stream, memory);
    ASSERT_TRUE(d.started);
    EXPECT_EQ(d.errors, 1);
    // Holds even for distance_before_start, where one literal is decoded before the fault: output
    // of the piece in progress is not handed out.
    EXPECT_TRUE(d.bytes.empty());
}

// Each stream is valid up to the field under test and starts with a block of one symbol. In
// zero_run_past_510 the code "0" is symbol 2, whose 9 bits of 500 mean 20 + 500 = 520 zeros, more
// than the 510 lengths announced. In code_length_above_16 there are sixteen 1 bits, where a length
// of 16 is twelve 1 bits and a 0. The lone 1-bit code of incomplete_code fills half of the code
// space.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptStream,
    ::testing::Values(
        CorruptCase{"code_length_count_over_19", field(16, 1) + field(5, 20), 15},
        CorruptCase{"code_length_above_16", field(16, 1) + field(5, 1) + "111 1111111111111", 15},
        CorruptCase{"zero_run_past_510", field(16, 1) + run_and_one_code() + field(9, 510) + "0" + field(9, 500), 15},
        CorruptCase{"litlen_count_over_510", field(16, 1) + run_and_one_code() + field(9, 511), 15},
        CorruptCase{"single_litlen_symbol_over_509", field(16, 1) + only_symbol(510), 15},
        CorruptCase{"single_code_length_symbol_over_18", field(16, 1) + field(5, 0) + field(5, 19), 15},
        CorruptCase{"single_distance_class_outside_window", field(16, 1) + only_symbol('A') + field(4, 0) + field(4, 14), 13},
        CorruptCase{"distance_count_over_classes", field(16, 1) + only_symbol('A') + field(4, 15), 13},
        // Four codes of one bit: the 16-bit Kraft sum wraps to zero.
        CorruptCase{"oversubscribed_code", field(16, 1) + field(5, 4) + "001 001 001 00 001", 15},
        CorruptCase{"incomplete_code", field(16, 1) + field(5, 1) + "001", 15},
        CorruptCase{"match_before_any_output", field(16, 1) + only_symbol(256) + no_distance(), 15},
        // One byte out, then a match reaching 3 back.
        CorruptCase{"distance_before_start", field(16, 1) + only_symbol('A') + no_distance() + field(16, 1) +
                                                 only_symbol(256) + field(4, 0) + field(4, 2) + "0",
                    15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decompressor, MatchReachingExactlyToTheStartIsValid) {
    // The first block puts out one 'A'. The second holds symbol 256, a match of length 3, at
    // distance 1, so it copies that 'A' three times and gives 4 bytes. Any larger distance would
    // reach before the start.
    Bytes stream = bits_to_bytes(field(16, 1) + only_symbol('A') + no_distance() + field(16, 1) + only_symbol(256) +
                                 no_distance());
    Decoded d = decompress(stream);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.bytes, Bytes(4, 'A'));
}

// The stream's end is told by the image file's size; the decoder also
// tells when the data ended inside a block.
TEST(Decompressor, TruncatedStreamGivesAPrefixWithoutError) {
    const Bytes input = disk_image(200000, 0.8, 21);
    const Bytes stream = compress(input, 13);
    // The cuts below go from longest to shortest, so each prefix may be at most as long as the one
    // before it.
    size_t last_size = input.size();
    for (size_t keep : {stream.size(), stream.size() - 1, stream.size() - 100, stream.size() / 2, size_t{20}, size_t{6},
                        size_t{0}}) {
        Bytes cut(stream.begin(), stream.begin() + static_cast<long>(keep));
        Decoded d = decompress(cut);
        EXPECT_EQ(d.errors, 0) << keep;
        EXPECT_EQ(d.cut_short, keep != stream.size()) << keep;
        // Must be fatal, because std::equal below reads as many bytes of input as were decoded.
        ASSERT_LE(d.bytes.size(), input.size());
        EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), input.begin())) << keep;
        EXPECT_LE(d.bytes.size(), last_size);
        last_size = d.bytes.size();
        if (keep == stream.size()) {
            EXPECT_EQ(d.bytes.size(), input.size());
        }
        if (keep == stream.size() - 1) {
            // Losing the last byte may cost only the few symbols coded in it; one match alone can
            // stand for 256 bytes, hence the margin of 300.
            EXPECT_GT(d.bytes.size(), input.size() - 300);
        }
    }
    EXPECT_EQ(last_size, 0u);
}

// Both sides of the end test are checked for each dictionary size: the whole stream must not be
// called cut, and the same stream without its last byte must be.
TEST(Decompressor, WholeStreamsOfEveryShapeAreNotCutShort) {
    struct Case {
        const char* name;
        Bytes input;
    } cases[] = {
        {"no input", {}},
        {"one byte", {0x41}},
        {"text", text_bytes(30000, 4)},
        {"one byte value", Bytes(70000, 0xf6)},
    };
    for (const Case& k : cases) {
        for (unsigned bits = image::DICT_BITS_MIN; bits <= image::DICT_BITS_MAX; ++bits) {
            const Bytes stream = compress(k.input, bits);
            Decoded d = decompress(stream);
            EXPECT_FALSE(d.cut_short) << k.name << ", bits " << bits;
            EXPECT_EQ(d.bytes, k.input) << k.name << ", bits " << bits;
            // One byte short is cut: the stream's last byte holds block bits.
            Decoded shorter = decompress(Bytes(stream.begin(), stream.end() - 1));
            // Empty input shows how tight this is: its block needs 52 bits, 7 bytes hold them, and
            // the 6 bytes left here have only 48.
            EXPECT_TRUE(shorter.cut_short) << k.name << ", bits " << bits;
        }
    }
}

TEST(Decompressor, WindowComesFromMemoryAndSmallWindowsAreRefused) {
    const Bytes input = [] {
        Bytes b = disk_image(150000, 0.9, 8);
        b.insert(b.end(), 70000, 'r');  // matches across every piece boundary
        return b;
    }();
    const Bytes stream = compress(input, 13);
    // The input is 220000 bytes. A 15-bit window gives 6 full pieces and a last one of 23392
    // bytes; 14 and 13 bits give 13 and 26 full pieces, each with a last one of 7008.
    for (unsigned bits : {15u, 14u, 13u}) {
        platform::Memory memory = memory_for_window(bits);
        const size_t before = memory.far_heap.free_bytes();
        image::SpanSource source(stream);
        auto d = std::make_unique<image::Decompressor>();
        auto window = image::decompressor_start(*d, source, memory);
        ASSERT_TRUE(window);
        ASSERT_EQ(window->size(), size_t{1} << bits);
        Bytes out;
        size_t n;
        bool short_piece_seen = false;
        while ((n = image::decompressor_read(*d, {})) > 0) {
            // Checked before the flag is updated, so it fails as soon as another piece follows a
            // short one.
            EXPECT_FALSE(short_piece_seen) << "only the last piece may be short";
            short_piece_seen = n < window->size();
            out.insert(out.end(), window->begin(), window->begin() + static_cast<long>(n));
        }
        EXPECT_TRUE(out == input) << bits;
        image::decompressor_end(*d);
        EXPECT_EQ(memory.far_heap.free_bytes(), before);
    }
    // With room for just 4096 bytes of window the start must fail and leave the heap as it was.
    platform::Memory too_small = memory_for_window(12);
    const size_t before = too_small.far_heap.free_bytes();
    image::SpanSource source(stream);
    auto d = std::make_unique<image::Decompressor>();
    EXPECT_FALSE(image::decompressor_start(*d, source, too_small));
    EXPECT_EQ(too_small.far_heap.free_bytes(), before);
}

TEST(Decompressor, StartWithoutEndReusesMemoryAndResetsState) {
    const Bytes a = text_bytes(100000, 1);
    const Bytes b = program_bytes(90000, 2);
    const Bytes sa = compress(a, 13);
    // The two streams use different dictionary sizes, and the decoder is not told either of them.
    const Bytes sb = compress(b, 11);
    platform::Memory memory;
    auto d = std::make_unique<image::Decompressor>();
    image::SpanSource source_a(sa);
    auto window = image::decompressor_start(*d, source_a, memory);
    ASSERT_TRUE(window);
    ASSERT_GT(image::decompressor_read(*d, {}), 0u);  // leaves a block and maybe a copy pending
    const size_t held = memory.far_heap.free_bytes();

    image::SpanSource source_b(sb);
    auto again = image::decompressor_start(*d, source_b, memory);
    ASSERT_TRUE(again);
    // An unchanged amount of free memory shows that the second start released the first run's
    // memory rather than taking more beside it.
    EXPECT_EQ(memory.far_heap.free_bytes(), held);
    Bytes out;
    size_t n;
    while ((n = image::decompressor_read(*d, {})) > 0) out.insert(out.end(), again->begin(), again->begin() + static_cast<long>(n));
    EXPECT_TRUE(out == b);
    image::decompressor_end(*d);
    EXPECT_EQ(memory.far_heap.free_bytes(), platform::Memory::DEFAULT_FAR_FREE);
    // After the end a read gives 0 and does not touch the released window.
    EXPECT_EQ(image::decompressor_read(*d, {}), 0u);
}

}  // namespace
