// Round trips through compressor and decompressor for every dictionary size,
// the edge inputs of the push interface, and the memory and output paths.
#include <gtest/gtest.h>

#include "codec_helpers.h"

using namespace codec_test;

namespace {

// Compresses made inputs at dictionaries of 2^10 to 2^13, the test parameter being the exponent,
// and checks that the decoder gives the same bytes back. Further tests drive start, put and finish
// by hand: start takes memory from the near and far heaps of a platform::Memory, put takes one
// byte, and finish reports the result and gives the memory back. They compare the heaps' free
// bytes between those calls, so the place of a reading is part of the test.
class EveryDictionary : public ::testing::TestWithParam<unsigned> {
protected:
    size_t dict() const { return size_t{1} << GetParam(); }
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next input.
    // The streams are compared inside EXPECT_TRUE so that a failure prints two sizes, not whole
    // images.
    void round_trip(const Bytes& input, const char* what) {
        Bytes stream = compress(input, GetParam());
        ASSERT_FALSE(stream.empty()) << what;
        Decoded d = decompress(stream);
        EXPECT_EQ(d.errors, 0) << what;
        EXPECT_TRUE(d.bytes == input) << what << ": " << d.bytes.size() << " of " << input.size() << " bytes back";
    }
};

// For a dictionary of 1024 the lengths are 1, 3, 1279, 1280, 1281, 2304 and 4072. The length is
// also the seed, so the texts differ in more than their ends.
TEST_P(EveryDictionary, EdgeInputsRoundTrip) {
    // Look-ahead boundaries of the push interface.
    for (size_t n : {size_t{1}, size_t{3}, dict() + 255, dict() + 256, dict() + 257, 2 * dict() + 256,
                     3 * dict() + 1000})
        round_trip(text_bytes(n, static_cast<uint32_t>(n)), ("text of " + std::to_string(n)).c_str());
    round_trip(random_bytes(3 * dict() + 77, 5), "incompressible");
    round_trip(program_bytes(6 * dict(), 9), "program");
}

TEST_P(EveryDictionary, RunOfOneByteIsLongMatches) {
    // At 2^10 the run is 5123 bytes and the bound 5123 / 200 + 40 = 65; at 2^13 it is 40963 bytes
    // and 244. The constant 40 leaves room for the tables, which do not grow with the run.
    Bytes run(5 * dict() + 3, 'x');
    Bytes stream = compress(run, GetParam());
    // One literal, then matches of 256 at distance 1: a handful of bits each.
    EXPECT_LT(stream.size(), run.size() / 200 + 40);
    Decoded d = decompress(stream);
    EXPECT_EQ(d.errors, 0);
    EXPECT_TRUE(d.bytes == run);
}

TEST_P(EveryDictionary, IncompressibleInputGrowsOnlyALittle) {
    // The bound allows one byte of growth in fifty: 40000 random bytes may become at most 40799.
    Bytes input = random_bytes(40000, 11);
    platform::Memory memory;
    image::CompressResult result;
    Bytes stream = compress(input, GetParam(), memory, &result);
    EXPECT_GT(stream.size(), input.size());
    EXPECT_LT(stream.size(), input.size() + input.size() / 50);
    // The reported size is one more than the bytes the sink received.
    EXPECT_EQ(result.stored_size, stream.size() + 1);
    EXPECT_EQ(result.given, input.size());
}

// Images shaped like the diskettes the program saves.
TEST_P(EveryDictionary, DiskImagesRoundTrip) {
    struct Image {
        const char* name;
        Bytes bytes;
    };
    // The sizes are those of real formats: 2880 sectors of 512 bytes make 1474560, and 77
    // cylinders, 2 sides and 8 sectors of 1024 bytes make 1261568.
    const Image images[] = {
        {"empty 1.44MB", disk_image(1474560, 0.0, 1)},
        {"70% full 1.44MB", disk_image(1474560, 0.7, 2)},
        {"720KB text", [] {
             Bytes img = disk_image(737280, 0.0, 3);
             Bytes t = text_bytes(600000, 3);
             // The text starts after 14 sectors, at byte 7168, and ends at 607168, well inside the
             // 737280 bytes, so the copy cannot run past the image.
             std::copy(t.begin(), t.end(), img.begin() + 512 * 14);
             return img;
         }()},
        {"1.2MB half random", disk_image(1228800, 0.5, 4, true)},
        {"1.44MB one byte", Bytes(1474560, 0xf6)},
        {"JPN2HD", disk_image(77 * 2 * 8 * 1024, 0.6, 6)},
    };
    for (const Image& img : images) round_trip(img.bytes, img.name);
}

INSTANTIATE_TEST_SUITE_P(Bits, EveryDictionary, ::testing::Values(10u, 11u, 12u, 13u),
                         [](const auto& info) { return "dict" + std::to_string(info.param); });

TEST(CompressorStart, RestartWithoutFinishGivesSameStreamAsFreshStart) {
    const Bytes first = text_bytes(30000, 1);
    const Bytes second = program_bytes(50000, 2);
    const Bytes fresh = compress(second, 12);

    platform::Memory memory;
    Bytes out;
    image::VectorSink sink(out);
    auto c = std::make_unique<image::Compressor>();
    ASSERT_TRUE(image::compressor_start(*c, sink, 13, memory));
    // This run is abandoned with its input taken and no finish, so its memory and half-built state
    // are still there when the next start comes.
    for (uint8_t b : first) image::compressor_put(*c, b);
    Bytes unused;
    image::VectorSink sink2(unused);
    // The restart changes both the sink and the dictionary, from 2^13 to 2^12; anything kept from
    // the first run would show in the stream or in the heap reading.
    ASSERT_TRUE(image::compressor_start(*c, sink2, 12, memory));
    const size_t near_in_use = platform::Memory::DEFAULT_NEAR_FREE - memory.near_heap.free_bytes();
    for (uint8_t b : second) image::compressor_put(*c, b);
    image::CompressResult r = image::compressor_finish(*c);
    // Despite its name, this vector holds the whole stream of the second run.
    EXPECT_EQ(unused, fresh);
    EXPECT_EQ(r.given, second.size());
    EXPECT_EQ(r.stored_size, fresh.size() + 1);

    // The earlier run's memory went back before the new one was taken.
    platform::Memory alone;
    Bytes sink_bytes;
    image::VectorSink sink3(sink_bytes);
    auto c2 = std::make_unique<image::Compressor>();
    ASSERT_TRUE(image::compressor_start(*c2, sink3, 12, alone));
    EXPECT_EQ(near_in_use, platform::Memory::DEFAULT_NEAR_FREE - alone.near_heap.free_bytes());
    (void)image::compressor_finish(*c2);

    // Finish frees everything; a stray put or finish afterwards is harmless.
    EXPECT_EQ(memory.near_heap.free_bytes(), platform::Memory::DEFAULT_NEAR_FREE);
    EXPECT_EQ(memory.far_heap.free_bytes(), platform::Memory::DEFAULT_FAR_FREE);
    image::compressor_put(*c, 1);
    // A second finish does not repeat the earlier good result; it reports failed output.
    EXPECT_FALSE(image::compressor_finish(*c).output_ok);
}

// Memory a start needs, measured on a default machine.
struct Need {
    size_t near_bytes;
    size_t far_bytes;
};

Need need_of(unsigned bits) {
    platform::Memory memory;
    Bytes out;
    image::VectorSink sink(out);
    auto c = std::make_unique<image::Compressor>();
    EXPECT_TRUE(image::compressor_start(*c, sink, bits, memory));
    // The readings have to come before finish, which returns the memory and would make both
    // differences zero.
    Need n{platform::Memory::DEFAULT_NEAR_FREE - memory.near_heap.free_bytes(),
           platform::Memory::DEFAULT_FAR_FREE - memory.far_heap.free_bytes()};
    (void)image::compressor_finish(*c);
    return n;
}

TEST(CompressorMemory, BlockBufferShrinksByTenthsDownTo4131) {
    const Need full = need_of(13);
    // What a start takes from the near heap besides the block buffer. Adding a chosen number to it
    // sets exactly how much is left for the buffer.
    const size_t others = full.near_bytes - image::BLOCK_BUFFER_SIZE;
    // The input must fill more than one block, or a smaller buffer would cut nothing and the
    // streams below would be equal.
    const Bytes input = disk_image(300000, 0.9, 7);
    const Bytes normal = compress(input, 13);

    struct Case {
        size_t near_free;
        size_t expected;  // 0: start fails
    };
    // The expected sizes follow n / 10 * 9 in whole numbers: 14742 gives 1474 * 9 = 13266, then
    // 11934, 10737 and 9657, the first to fit in 10000. The same steps lead to 4131, and one byte
    // less than that makes the start fail.
    for (Case k : {Case{others + 16383, 14742}, Case{others + 10000, 9657}, Case{others + 4131, 4131},
                   Case{others + 4130, 0}}) {
        platform::Memory memory;
        memory.near_heap.set_free_bytes(k.near_free);
        Bytes out;
        image::VectorSink sink(out);
        auto c = std::make_unique<image::Compressor>();
        bool started = image::compressor_start(*c, sink, 13, memory);
        if (k.expected == 0) {
            EXPECT_FALSE(started);
            EXPECT_EQ(memory.near_heap.free_bytes(), k.near_free) << "nothing may stay allocated";
            EXPECT_EQ(memory.far_heap.free_bytes(), platform::Memory::DEFAULT_FAR_FREE);
            continue;
        }
        ASSERT_TRUE(started);
        EXPECT_EQ(image::compressor_block_buffer_size(*c), k.expected);
        for (uint8_t b : input) image::compressor_put(*c, b);
        ASSERT_TRUE(image::compressor_finish(*c).output_ok);
        EXPECT_NE(out, normal) << "smaller blocks cut the stream elsewhere";
        // The decoder is told nothing of the buffer size; blocks cut elsewhere must still give the
        // same bytes.
        Decoded d = decompress(out);
        EXPECT_TRUE(d.bytes == input);
    }
}

TEST(CompressorMemory, LargeDictionariesFailFirst) {
    const Need n12 = need_of(12);
    const Need n13 = need_of(13);
    // The loop below needs these gaps: a shortage can stop 2^13 and still let 2^12 through only if
    // the smaller dictionary takes less of that heap.
    ASSERT_GT(n13.far_bytes, n12.far_bytes);
    ASSERT_GT(n13.near_bytes, n12.near_bytes);
    for (bool short_near : {false, true}) {
        platform::Memory memory;
        if (short_near) {
            // Leaves 4000 bytes for the block buffer at 2^13, under the smallest size of 4131. At
            // 2^12 the other tables take less, and the difference goes to the buffer.
            memory.near_heap.set_free_bytes(n13.near_bytes - image::BLOCK_BUFFER_SIZE + 4000);
        } else {
            memory.far_heap.set_free_bytes(n13.far_bytes - 1);
        }
        const size_t near_before = memory.near_heap.free_bytes();
        const size_t far_before = memory.far_heap.free_bytes();
        Bytes out;
        image::VectorSink sink(out);
        auto c = std::make_unique<image::Compressor>();
        EXPECT_FALSE(image::compressor_start(*c, sink, 13, memory));
        EXPECT_EQ(memory.near_heap.free_bytes(), near_before);
        EXPECT_EQ(memory.far_heap.free_bytes(), far_before);
        // The same object, sink and memory serve again, so a failed start must leave the
        // compressor fit for another one.
        EXPECT_TRUE(image::compressor_start(*c, sink, 12, memory));
        (void)image::compressor_finish(*c);
    }
}

// The far heap is charged what the tree's tables have always taken, whatever
// the host allocates for them: a machine short of memory falls back to the
// same dictionary as ever.
TEST(CompressorMemory, FarHeapChargeOfEachDictionaryStaysPut) {
    struct Case {
        unsigned bits;
        size_t far_bytes;  // the tables plus the Huffman builder's heap
    };
    // The charge is a fixed 2558 bytes plus 19452 for each 1024 of dictionary: 2^13 gives 2558 + 8
    // * 19452 = 158174.
    for (Case k : {Case{10, 22010}, Case{11, 41462}, Case{12, 80366}, Case{13, 158174}}) {
        EXPECT_EQ(need_of(k.bits).far_bytes, k.far_bytes) << "dictionary 2^" << k.bits;
    }
}

class FailingSink final : public image::OutputSink {
public:
    explicit FailingSink(size_t accept) : accept_(accept) {}
    // Takes what still fits and refuses the rest. With 5000 to accept, a write of 4096 succeeds
    // and leaves 904; a second one uses those up and returns false.
    bool write(std::span<const uint8_t> bytes) override {
        size_t take = std::min(accept_, bytes.size());
        accept_ -= take;
        return take == bytes.size();
    }

private:
    size_t accept_;
};

TEST(CompressorOutput, RefusedBytesAreReportedByFinish) {
    const Bytes input = random_bytes(20000, 3);
    const Bytes good = compress(input, 13);
    // Refusal from the first byte, in the middle, and of the last byte alone.
    for (size_t accept : {size_t{0}, size_t{5000}, good.size() - 1}) {
        platform::Memory memory;
        FailingSink sink(accept);
        auto c = std::make_unique<image::Compressor>();
        ASSERT_TRUE(image::compressor_start(*c, sink, 13, memory));
        for (uint8_t b : input) image::compressor_put(*c, b);
        image::CompressResult r = image::compressor_finish(*c);
        EXPECT_FALSE(r.output_ok) << accept;
        // The size counts refused bytes too, so it equals that of a complete stream and cannot
        // serve as a sign of success.
        EXPECT_EQ(r.stored_size, good.size() + 1);
    }
    platform::Memory memory;
    // The counterpart: a sink with room for exactly the whole stream must give no error.
    FailingSink exact(good.size());
    auto c = std::make_unique<image::Compressor>();
    ASSERT_TRUE(image::compressor_start(*c, exact, 13, memory));
    for (uint8_t b : input) image::compressor_put(*c, b);
    EXPECT_TRUE(image::compressor_finish(*c).output_ok);
}

}  // namespace
