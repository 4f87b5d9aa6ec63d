// The exact bits of the block format: table fields, zero runs, single-symbol
// forms, the end of the stream and the 16-bit depth limit of the codes.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "codec_helpers.h"
#include "image/block_coder.h"
#include "image/huffman.h"

using namespace codec_test;
using image::BitWriter;

namespace {

// Runs a writer action and returns the bits it wrote, the last partial byte
// padded by write_bits(7, 0) as the end of a stream does.
template <typename F>
std::string written_bits(F&& action, size_t* bit_count = nullptr) {
    Bytes out;
    image::VectorSink sink(out);
    BitWriter w;
    w.start(sink);
    action(w);
    w.write_bits(7, 0);
    w.flush();
    if (bit_count) *bit_count = out.size() * 8;
    return bytes_to_bits(out);
}

std::string strip(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c == '0' || c == '1') r += c;
    return r;
}

// Expected bits, padded to whole bytes like written_bits.
std::string expect(const std::string& s) {
    std::string r = strip(s);
    while (r.size() % 8) r += '0';
    return r;
}

TEST(StreamEnd, EmptyInputIsOneEmptyBlockOfSevenZeroBytes) {
    platform::Memory memory;
    image::CompressResult result;
    Bytes stream = compress({}, 13, memory, &result);
    EXPECT_EQ(stream, Bytes(7, 0));  // 52 bits of zero fields, padded
    EXPECT_EQ(result.stored_size, 8u);
    EXPECT_EQ(result.given, 0u);
    EXPECT_TRUE(result.output_ok);
    Decoded d = decompress(stream);
    EXPECT_EQ(d.errors, 0);
    EXPECT_TRUE(d.bytes.empty());
}

TEST(StreamEnd, SingleSymbolBlockUsesBothSingleFormsAndNoSymbolBits) {
    // Two equal bytes are two literals (too short for a match): the
    // literal/length code has one symbol and there is no distance.
    Bytes stream = compress({'A', 'A'}, 13);
    std::string want = field(16, 2) + field(5, 0) + field(5, 0) + field(9, 0) + field(9, 'A') +
                       field(4, 0) + field(4, 0);
    EXPECT_EQ(bytes_to_bits(stream), expect(want));
    EXPECT_EQ(decompress(stream).bytes, (Bytes{'A', 'A'}));

    // The decoder side: a block announcing 1000 symbols of a one-symbol
    // code yields 1000 copies.
    Bytes forged = bits_to_bytes(field(16, 1000) + field(5, 0) + field(5, 0) + field(9, 0) + field(9, 'z') +
                                 field(4, 0) + field(4, 0));
    Decoded d = decompress(forged);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.bytes, Bytes(1000, 'z'));
}

struct TableCase {
    const char* name;
    std::vector<uint8_t> lengths;
    unsigned n_all;
    unsigned count_bits;
    int special;
    std::string bits;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class LengthTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(LengthTable, WritesExactBits) {
    const TableCase& t = GetParam();
    std::vector<uint8_t> lengths = t.lengths;
    lengths.resize(t.n_all, 0);
    std::string got = written_bits(
        [&](BitWriter& w) { image::write_length_table(w, lengths.data(), t.n_all, t.count_bits, t.special); });
    EXPECT_EQ(got, expect(t.bits));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LengthTable,
    ::testing::Values(
        // 7 is 1110; 16 is twelve 1 bits and a 0.
        TableCase{"long_lengths", {7, 16, 1}, 14, 4, image::NO_SPECIAL, "0011 1110 1111111111110 001"},
        TableCase{"lengths_up_to_6", {6, 0, 5}, 14, 4, image::NO_SPECIAL, "0011 110 000 101"},
        // Code-length table: after the third length, 2 bits count the zeros
        // at indices 3 to 5, which are then skipped.
        TableCase{"zero_run_field", {1, 2, 3, 0, 0, 4}, 19, 5, 3, "00110 001 010 011 10 100"},
        TableCase{"zero_run_field_zero", {1, 2, 3, 4}, 19, 5, 3, "00100 001 010 011 00 100"},
        // Trailing zeros past n count too.
        TableCase{"zero_run_past_n", {2, 2, 1}, 19, 5, 3, "00011 010 010 001 11"},
        TableCase{"no_field_below_three", {1, 1}, 19, 5, 3, "00010 001 001"},
        TableCase{"no_field_in_distance_table", {1, 2, 3, 0, 0, 4}, 14, 4, image::NO_SPECIAL,
                  "0110 001 010 011 000 000 100"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LitlenLengths, ZeroRunsAreCodedByLength) {
    // Every code-length symbol gets a 5-bit code equal to its number, so
    // the written symbols can be read off the bits.
    std::array<uint8_t, image::LENCODE_SYMBOLS> lencode_len;
    std::array<uint16_t, image::LENCODE_SYMBOLS> lencode_code;
    lencode_len.fill(5);
    std::iota(lencode_code.begin(), lencode_code.end(), 0);

    std::array<uint8_t, image::LITLEN_SYMBOLS> len{};
    size_t i = 0;
    len[i++] = 1;
    i += 19;  // symbol 0, symbol 1, 4 bits 15
    len[i++] = 1;
    i += 20;  // symbol 2, 9 bits 0
    len[i++] = 2;
    i += 2;  // symbol 0 twice
    len[i++] = 16;
    i += 18;  // symbol 1, 4 bits 15
    len[i++] = 3;
    i += 300;  // symbol 2, 9 bits 280
    len[i++] = 1;
    const unsigned n = static_cast<unsigned>(i);

    std::string got = written_bits([&](BitWriter& w) {
        image::write_litlen_lengths(w, len.data(), lencode_len.data(), lencode_code.data());
    });
    std::string want = field(9, n) + field(5, 3) + field(5, 0) + field(5, 1) + field(4, 15) + field(5, 3) +
                       field(5, 2) + field(9, 0) + field(5, 4) + field(5, 0) + field(5, 0) + field(5, 18) +
                       field(5, 1) + field(4, 15) + field(5, 5) + field(5, 2) + field(9, 280) + field(5, 3);
    EXPECT_EQ(got, expect(want));

    // The code-length frequencies count the same symbols.
    std::array<uint16_t, 2 * image::LENCODE_SYMBOLS - 1> freq{};
    image::count_lencode_freq(len.data(), freq.data());
    EXPECT_EQ(freq[0], 1 + 2);      // the run of 19, the run of 2
    EXPECT_EQ(freq[1], 1 + 1);      // the run of 19, the run of 18
    EXPECT_EQ(freq[2], 2);          // the runs of 20 and 300
    EXPECT_EQ(freq[1 + 2], 3);      // three lengths of 1
    EXPECT_EQ(freq[16 + 2], 1);
}

TEST(Huffman, CodesDeeperThan16BitsAreLimitedAndStayComplete) {
    // Fibonacci frequencies make the natural tree as deep as it can get.
    constexpr unsigned n = 24;
    std::array<uint16_t, 2 * image::LITLEN_SYMBOLS - 1> freq{};
    uint16_t a = 1, b = 1;
    for (unsigned i = 0; i < n; ++i) {
        freq[i] = a;
        uint16_t c = static_cast<uint16_t>(a + b);
        a = b;
        b = c;
    }
    std::array<uint16_t, 2 * image::LITLEN_SYMBOLS - 1> left{}, right{};
    std::array<uint16_t, image::LITLEN_SYMBOLS + 1> heap{};
    std::array<uint8_t, n> len{};
    std::array<uint16_t, n> code{};
    unsigned root = image::build_code(n, freq.data(), len.data(), code.data(), {left.data(), right.data(), heap.data()});
    ASSERT_GE(root, n);
    uint32_t kraft = 0;
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_GE(len[i], 1);
        ASSERT_LE(len[i], 16);
        kraft += 1u << (16 - len[i]);
        EXPECT_LT(code[i], 1u << len[i]);
    }
    EXPECT_EQ(kraft, 1u << 16);
    EXPECT_EQ(*std::max_element(len.begin(), len.end()), 16);
    // Canonical and prefix-free: no code is a prefix of another.
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            if (i != j && len[i] <= len[j]) {
                EXPECT_NE(code[j] >> (len[j] - len[i]), code[i]) << i << " " << j;
            }
        }
    }
    // Rarer symbols never get shorter codes.
    for (unsigned i = 1; i < n; ++i) EXPECT_LE(len[i], len[i - 1]);
}

TEST(Huffman, OneOrNoSymbolGivesLoneRoot) {
    std::array<uint16_t, 2 * 19 - 1> freq{};
    std::array<uint16_t, 2 * image::LITLEN_SYMBOLS - 1> left{}, right{};
    std::array<uint16_t, image::LITLEN_SYMBOLS + 1> heap{};
    std::array<uint8_t, 19> len;
    std::array<uint16_t, 19> code;
    len.fill(9);
    EXPECT_EQ(image::build_code(19, freq.data(), len.data(), code.data(), {left.data(), right.data(), heap.data()}), 0u);
    freq[7] = 5;
    EXPECT_EQ(image::build_code(19, freq.data(), len.data(), code.data(), {left.data(), right.data(), heap.data()}), 7u);
    EXPECT_EQ(code[7], 0);
    for (uint8_t l : len) EXPECT_EQ(l, 0);
}

}  // namespace
