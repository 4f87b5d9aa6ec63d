/*
 * Carries one compressed stream from start to close in a Compressor the caller owns. Starting
 * allocates the text buffer, tree tables and block coder; full input buffers then go to the
 * encoder, whose symbols reach the block coder through a small sink. Finishing encodes the rest,
 * takes the result and frees the memory; with no stream running it returns an empty result.
 */
#include "image/compressor.h"

#include <new>

#include "image/encoder.h"
#include "image/search_tree.h"

namespace image {

namespace {

using State = Compressor::State;

// The stream's own block coder: symbols are coded as the encoder decides
// them. The only sink this file instantiates the encoder with.
struct CoderSink {
    BlockCoder& coder;
    void literal(uint8_t byte) { coder.output_literal(byte); }
    void match(unsigned length_symbol, unsigned dist) { coder.output_match(length_symbol, dist); }
    void end() { end_stream(coder); }
};

void release(Compressor& c) {
    block_coder_release(c.coder);
    c.text_block = platform::Block();
    c.node_block = platform::Block();
    c.node_tables.reset();
    c.text = c.nodes = nullptr;
    idle_point(c);
}

// No stream runs: frees whatever a failed start left and reports nothing.
CompressResult no_stream(Compressor& c) {
    release(c);
    c.state = State::IDLE;
    return {};
}

}  // namespace

bool compressor_start(Compressor& c, OutputSink& sink, unsigned bits, platform::Memory& memory) {
    release(c);
    c.state = State::IDLE;
    c.dict_bits = c.dict_size = 0;
    c.pos = c.match_len = c.match_pos = c.prev_match_len = c.prev_match_pos = 0;
    c.skip_left = c.free_node = 0;
    c.ahead = 0;
    c.given = 0;
    // Checked only after the reset, so a refused size still leaves the compressor idle and holding
    // nothing.
    if (bits < DICT_BITS_MIN || bits > DICT_BITS_MAX) return false;

    const unsigned dict_size = 1u << bits;
    auto text = memory.near_heap.allocate(2 * dict_size + MATCH_MAX);
    if (!text) return false;
    auto nodes = memory.far_heap.allocate(charged_node_bytes(bits));
    if (!nodes) return false;
    std::unique_ptr<uint8_t[]> tables(new (std::nothrow) uint8_t[node_bytes(bits)]());
    if (!tables) return false;
    // Distances are coded by the bit width of distance minus 1: with 10 bits that is 0 to 1023,
    // widths 0 to 10, so 11 classes.
    if (!block_coder_allocate_tables(c.coder, bits + 1, memory) ||
        !block_coder_allocate_buffer(c.coder, memory.near_heap)) {
        // The coder's blocks already sit in c, unlike the locals above, which go on return.
        block_coder_release(c.coder);
        return false;
    }
    c.text_block = std::move(*text);
    c.node_block = std::move(*nodes);
    c.dict_bits = bits;
    c.dict_size = dict_size;
    c.text = c.text_block.data();
    c.node_tables = std::move(tables);
    c.nodes = c.node_tables.get();
    c.free_node = with_bits(bits, [&](auto b) { return NodeTables<b>{c.nodes}.init_tree(); });

    block_coder_start(c.coder, sink);
    c.state = State::FILL;
    // Input starts one dictionary in, so with 10 bits the first encoding waits for 1024 + 256 =
    // 1280 bytes.
    c.put_next = c.text + dict_size;
    c.put_end = c.text + 2 * dict_size + MATCH_MAX;
    return true;
}

void compressor_take_input(Compressor& c) {
    encode_input(c, CoderSink{c.coder});
}

CompressResult compressor_close(Compressor& c, uint32_t given) {
    CompressResult result;
    // Read before the release below; 99 bytes written give 100.
    result.stored_size = c.coder.writer.written() + 1;
    result.given = given;
    result.output_ok = !c.coder.writer.failed();
    release(c);
    c.state = State::IDLE;
    return result;
}

CompressResult compressor_finish(Compressor& c) {
    if (!compressor_running(c)) return no_stream(c);
    encode_rest(c, CoderSink{c.coder});
    return compressor_close(c, c.given);
}

}  // namespace image
