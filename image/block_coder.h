#pragma once
// The block format of the compressed stream: every block carries its own
// static Huffman codes as tables of code lengths, then its symbols. The
// compressor collects symbols in the block buffer; emit_block codes them.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "image/bit_writer.h"
#include "image/huffman.h"
#include "platform/memory.h"

namespace image {

constexpr unsigned LITLEN_SYMBOLS = 510;  // 0-255 literals, 256-509 lengths 3-256
constexpr unsigned LITLEN_COUNT_BITS = 9;
constexpr unsigned DIST_COUNT_BITS = 4;
constexpr unsigned LENCODE_SYMBOLS = 19;  // 0-2 zero runs, 3-18 lengths 1-16
constexpr unsigned LENCODE_COUNT_BITS = 5;
constexpr unsigned LENCODE_SPECIAL = 3;   // index of the 2-bit zero-run field
constexpr unsigned SMALL_TABLE_SYMBOLS = 19;
constexpr unsigned MATCH_MIN = 3;
constexpr unsigned MATCH_MAX = 256;
constexpr size_t BLOCK_BUFFER_SIZE = 16384;
constexpr size_t BLOCK_BUFFER_MIN = 4096;
constexpr int NO_SPECIAL = -1;

struct BlockCoder {
    platform::Block tables;       // near: frequencies, lengths, codes, tree
    platform::Block heap_table;   // far: priority queue of the tree builder
    platform::Block buffer;       // near: the block buffer

    uint16_t* litlen_freq = nullptr;   // 2 * LITLEN_SYMBOLS - 1
    uint16_t* litlen_code = nullptr;   // LITLEN_SYMBOLS
    uint16_t* dist_freq = nullptr;     // 2 * dist_symbols - 1
    uint16_t* lencode_freq = nullptr;  // 2 * LENCODE_SYMBOLS - 1
    uint16_t* small_code = nullptr;    // SMALL_TABLE_SYMBOLS
    uint16_t* left = nullptr;          // 2 * LITLEN_SYMBOLS - 1
    uint16_t* right = nullptr;
    uint16_t* heap = nullptr;          // LITLEN_SYMBOLS + 1
    uint8_t* litlen_len = nullptr;     // LITLEN_SYMBOLS
    uint8_t* small_len = nullptr;      // SMALL_TABLE_SYMBOLS

    uint8_t* block = nullptr;
    size_t block_size = 0;
    size_t block_pos = 0;
    size_t flag_pos = 0;
    unsigned flag_mask = 0;
    unsigned dist_symbols = 0;
    BitWriter writer;

    void output_literal(uint8_t c) {
        begin_symbol();
        block[block_pos++] = c;
        ++litlen_freq[c];
    }
    // length_symbol 256 to 509; dist is the match distance minus 1.
    void output_match(unsigned length_symbol, unsigned dist) {
        begin_symbol();
        block[block_pos++] = static_cast<uint8_t>(length_symbol - 256);
        ++litlen_freq[length_symbol];
        block[flag_pos] = static_cast<uint8_t>(block[flag_pos] | flag_mask);
        block[block_pos++] = static_cast<uint8_t>(dist >> 8);
        block[block_pos++] = static_cast<uint8_t>(dist);
        ++dist_freq[std::bit_width(dist)];
    }

private:
    void begin_symbol() {
        flag_mask >>= 1;
        if (flag_mask == 0) new_group();
    }
    void new_group();
};

// Tells where the coder would start new blocks in symbols that follow what
// it holds now, without coding them: a block ends where a group of eight
// symbols starts with the buffer nearly full.
class BlockCutter {
public:
    explicit BlockCutter(const BlockCoder& coder)
        : pos_(coder.block_pos), mask_(coder.flag_mask), limit_(coder.block_size - 24) {}
    // True when the symbol (a literal, or a match) starts a new block.
    bool starts_block(bool literal) {
        bool cut = false;
        mask_ >>= 1;
        if (mask_ == 0) {
            mask_ = 0x80;
            if (pos_ >= limit_) {
                cut = true;
                pos_ = 0;
            }
            ++pos_;
        }
        pos_ += literal ? 1 : 3;
        return cut;
    }

private:
    size_t pos_;
    unsigned mask_;
    size_t limit_;
};

// Allocates the coder's tables for a distance alphabet of dist_symbols
// classes. False when memory is short.
[[nodiscard]] bool block_coder_allocate_tables(BlockCoder& coder, unsigned dist_symbols,
                                               platform::Memory& memory);
// Allocates the block buffer: 16384 bytes, or 9/10 of the last size tried
// while that stays at least 4096. False when even that fails.
[[nodiscard]] bool block_coder_allocate_buffer(BlockCoder& coder, platform::Heap& near_heap);
// Clears the frequencies and the buffer state and starts the bit writer.
void block_coder_start(BlockCoder& coder, OutputSink& sink);
void block_coder_release(BlockCoder& coder);

// Codes the block buffer as one block and clears the frequencies.
void emit_block(BlockCoder& coder);
// Emits the block and leaves the coder as at the start of a new one.
void end_block(BlockCoder& coder);
// Emits the last block and the final partial byte, and flushes the writer.
void end_stream(BlockCoder& coder);
// As end_stream where the last block is in the writer already.
void end_appended_stream(BlockCoder& coder);

// Pieces of a block, open for tests of the exact bits.
// A table of n_all code lengths with count field width count_bits;
// special = LENCODE_SPECIAL for the code-length table, NO_SPECIAL otherwise.
void write_length_table(BitWriter& writer, const uint8_t* lengths, unsigned n_all,
                        unsigned count_bits, int special);
// The literal/length lengths, coded with the code-length code.
void write_litlen_lengths(BitWriter& writer, const uint8_t* litlen_len, const uint8_t* lencode_len,
                          const uint16_t* lencode_code);
// Frequencies of the code-length symbols for the given literal/length lengths.
void count_lencode_freq(const uint8_t* litlen_len, uint16_t* lencode_freq);

}  // namespace image
