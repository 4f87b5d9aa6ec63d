#pragma once
// The window-at-a-time decompressor of the image stream. The stream has no
// end marker: it ends with its input, and every symbol whose bits lie
// within the input is delivered.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "image/stream_io.h"
#include "platform/memory.h"

namespace image {

constexpr unsigned WINDOW_BITS_MAX = 15;
// Smaller windows could reject valid streams made with the largest
// dictionary, so they are refused at start.
constexpr unsigned WINDOW_BITS_MIN = 13;
constexpr unsigned LITLEN_TABLE_BITS = 12;
constexpr unsigned SMALL_TABLE_BITS = 8;

// Called when the stream is corrupt. It is not expected to return; when it
// does, decompressor_read returns 0 from then on.
using DecodeErrorHandler = std::function<void()>;

struct BitReader {
    uint64_t buffer = 0;        // next input bits, most significant first
    unsigned avail = 0;         // valid bits at the top of buffer
    uint64_t fed_bytes = 0;     // bytes moved into buffer, zeros past the end included
    uint64_t real_bytes = 0;    // bytes the source delivered
    bool end_met = false;
    const uint8_t* in_next = nullptr;
    const uint8_t* in_end = nullptr;

    uint64_t consumed_bits() const { return fed_bytes * 8 - avail; }
    bool past_end() const { return end_met && consumed_bits() > real_bytes * 8; }
};

struct Decompressor {
    platform::Block table_block;   // litlen_table, small_table
    platform::Block work_block;    // litlen_len, small_len, left, right
    platform::Block window_block;
    uint16_t* litlen_table = nullptr;
    uint16_t* small_table = nullptr;
    uint8_t* litlen_len = nullptr;
    uint8_t* small_len = nullptr;
    uint16_t* left = nullptr;
    uint16_t* right = nullptr;
    uint8_t* window = nullptr;
    unsigned window_bits = 0;
    unsigned dist_symbols = 0;

    InputSource* source = nullptr;
    BitReader reader;
    unsigned block_symbols = 0;
    unsigned pending_len = 0;
    unsigned pending_src = 0;
    uint64_t total_out = 0;
    bool ended = false;  // the data ended or the stream was found corrupt
    // The data ended inside a block: the stream was cut short. (Cut at a
    // block's end it looks whole; the image file's size tells then.)
    bool cut_short = false;

    uint8_t input[4096];
};

// Starts reading a stream from source (positioned at its first byte). The
// window is the largest of 2^15 down to 2^13 bytes that memory allows.
// Memory still held from a run that was not ended is reused. Nothing when
// memory is short.
[[nodiscard]] std::optional<std::span<const uint8_t>> decompressor_start(Decompressor& d,
                                                                         InputSource& source,
                                                                         platform::Memory& memory);

// Decodes the next piece into the window from its offset 0 and returns its
// length: one window, less for the last piece, 0 once the data has ended.
[[nodiscard]] size_t decompressor_read(Decompressor& d, const DecodeErrorHandler& on_error);

// Frees the memory and lets go of the source.
void decompressor_end(Decompressor& d);

}  // namespace image
