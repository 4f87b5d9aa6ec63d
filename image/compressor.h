#pragma once
// The byte-at-a-time compressor of the image stream: LZ77 over a sliding
// dictionary of 2^10 to 2^13 bytes, searched through a Patricia tree whose
// children are found through hash chains, coded by the block coder.
//
// The caller pushes bytes with compressor_put; the work is done in bursts,
// once per dictionary's worth of input and at compressor_finish.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "image/block_coder.h"
#include "image/stream_io.h"
#include "platform/memory.h"

namespace image {

constexpr unsigned DICT_BITS_MIN = 10;
constexpr unsigned DICT_BITS_MAX = 13;
constexpr uint16_t PERCOLATE_FLAG = 0x8000;

// Symbols as the encoder decides them, for a caller that codes them
// later: a literal is its byte, a match its length symbol (256 to 509)
// plus the distance minus 1 shifted left by 9.
using SymbolLog = std::vector<uint32_t>;

struct Compressor {
    enum class State { IDLE, FILL, START, REFILL_MAIN, REFILL_SKIP, FLUSH_MAIN, FLUSH_SKIP, DONE };

    // Input goes to put_next until put_end; both point into text while a
    // stream runs, and at a scratch byte otherwise so a stray put is harmless.
    uint8_t* put_next = scratch;
    uint8_t* put_end = scratch + 1;

    State state = State::IDLE;
    unsigned dict_bits = 0;
    unsigned dict_size = 0;

    platform::Block text_block;   // near
    platform::Block node_block;   // far: the tree's tables
    uint8_t* text = nullptr;
    uint8_t* nodes = nullptr;

    unsigned pos = 0;
    int ahead = 0;
    unsigned match_len = 0;
    unsigned match_pos = 0;
    unsigned prev_match_len = 0;
    unsigned prev_match_pos = 0;
    unsigned skip_left = 0;
    unsigned free_node = 0;
    uint32_t given = 0;

    BlockCoder coder;
    SymbolLog* log = nullptr;  // when set, symbols go here instead of the coder
    uint8_t scratch[1] = {};
};

struct CompressResult {
    uint32_t stored_size = 0;  // bytes written plus one, as the image header stores it
    uint32_t given = 0;        // input bytes taken
    bool output_ok = false;    // false when the sink refused bytes or no stream ran
};

// Starts a stream with a dictionary of 2^bits bytes (10 to 13). Releases
// whatever an unfinished earlier run still holds. False when memory is
// short; nothing stays allocated then.
[[nodiscard]] bool compressor_start(Compressor& c, OutputSink& sink, unsigned bits,
                                    platform::Memory& memory);

// Encodes when the look-ahead or the refill is complete.
void compressor_take_input(Compressor& c);

inline void compressor_put(Compressor& c, uint8_t byte) {
    *c.put_next++ = byte;
    if (c.put_next == c.put_end) compressor_take_input(c);
}

// The same as compressor_put for each byte, copying runs up to the next
// point where the compressor has work to do.
inline void compressor_put_bytes(Compressor& c, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        size_t room = static_cast<size_t>(c.put_end - c.put_next);
        size_t k = n < room ? n : room;
        std::memcpy(c.put_next, bytes, k);
        c.put_next += k;
        bytes += k;
        n -= k;
        if (c.put_next == c.put_end) compressor_take_input(c);
    }
}

// Ends the input, sends the last block and the final bits, frees the memory.
[[nodiscard]] CompressResult compressor_finish(Compressor& c);

// The part of a running stream that decides the symbols still to come,
// taken while the compressor waits for input. Two runs over the same
// input are in the same state when their trees hold the same strings with
// the same positions, whatever the node numbers and chain orders.
struct SearchState {
    Compressor::State state = Compressor::State::IDLE;
    unsigned dict_bits = 0;
    unsigned pos = 0;
    int ahead = 0;
    unsigned match_len = 0, match_pos = 0, prev_match_len = 0, prev_match_pos = 0, skip_left = 0;
    uint64_t fingerprint = 0;  // of the internal nodes, whatever their numbers
    // The node block as far as a comparison reads it; the backward links
    // are left out (never written, so never faulted in).
    std::unique_ptr<uint8_t[]> nodes;
};

// Without the tables, the state compares as different from every other.
[[nodiscard]] SearchState save_search_state(const Compressor& c, bool with_tables = true);
// Both must have run over the same input up to the same slide.
[[nodiscard]] bool same_search_state(const Compressor& c, const SearchState& s);

// For a stream whose symbols were logged elsewhere: codes them in order
// as the stream's content, then ends the stream as compressor_finish does,
// with given as the count of input bytes.
void compressor_code_logged(Compressor& c, std::span<const uint32_t> symbols);
[[nodiscard]] CompressResult compressor_finish_logged(Compressor& c, uint32_t given);

// Blocks of logged symbols may also be coded apart, each by a block coder
// of its own started on a sink of its own, and their bits appended to the
// stream's writer in order; where the blocks fall is told by a
// BlockCutter over the stream's coder.
inline bool logged_literal(uint32_t symbol) { return symbol < 256; }
void code_logged_symbols(BlockCoder& coder, std::span<const uint32_t> symbols);
// Ends a stream whose last block was appended so: the end of the stream
// without another block.
[[nodiscard]] CompressResult compressor_finish_appended(Compressor& c, uint32_t given);

// Size of the block buffer the running stream got (tests of the fallback).
inline size_t compressor_block_buffer_size(const Compressor& c) { return c.coder.block_size; }

}  // namespace image
