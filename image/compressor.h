#pragma once
// The byte-at-a-time compressor of the image stream: LZ77 over a sliding
// dictionary of 2^10 to 2^13 bytes, searched through a Patricia tree whose
// children are found through hash chains (image/search_tree.h), coded by
// the block coder.
//
// The caller pushes bytes with compressor_put; the work is done in bursts
// (image/encoder.h), once per dictionary's worth of input and at
// compressor_finish.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/block_coder.h"
#include "image/stream_io.h"
#include "platform/memory.h"

namespace image {

constexpr unsigned DICT_BITS_MIN = 10;
constexpr unsigned DICT_BITS_MAX = 13;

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
    platform::Block node_block;   // far: what the tree's tables are charged
    std::unique_ptr<uint8_t[]> node_tables;  // the tables themselves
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

// Between a start and the end of its input: the encoder takes input.
inline bool compressor_running(const Compressor& c) {
    return c.state != Compressor::State::IDLE && c.state != Compressor::State::DONE;
}

// Ends a stream whose last symbols did not go through compressor_finish
// (the threaded compressor codes them into c.coder itself, or logs them
// elsewhere): frees the memory and reports what reached the sink, with
// given as the count of input bytes. The caller has ended the stream's
// bits, if it has any (end_stream or end_appended_stream on c.coder).
[[nodiscard]] CompressResult compressor_close(Compressor& c, uint32_t given);

// Size of the block buffer the running stream got (tests of the fallback).
inline size_t compressor_block_buffer_size(const Compressor& c) { return c.coder.block_size; }

}  // namespace image
