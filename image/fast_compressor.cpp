/*
 * Runs the whole input through a chain matcher, one segment after another, with each symbol going
 * straight to the stream's block coder, then ends and closes the stream.
 */
#include "image/fast_compressor.h"

#include <memory>
#include <new>

#include "image/chain_matcher.h"

namespace image {

namespace {

struct CoderSink {
    BlockCoder& coder;
    void literal(uint8_t byte) { coder.output_literal(byte); }
    void match(unsigned length_symbol, unsigned dist) { coder.output_match(length_symbol, dist); }
};

}  // namespace

CompressResult compress_fast(Compressor& c, std::span<const uint8_t> input) {
    if (!compressor_running(c)) return compressor_finish(c);
    std::unique_ptr<ChainMatcher> matcher;
    try {
        matcher = std::make_unique<ChainMatcher>(input, c.dict_bits);
    } catch (const std::bad_alloc&) {
        // Nothing has reached the coder yet, so the stream can still be made from its start by the
        // tree.
        compressor_put_bytes(c, input.data(), input.size());
        return compressor_finish(c);
    }
    CoderSink sink{c.coder};
    for (size_t at = 0; at < input.size(); at += FAST_SEGMENT) matcher->parse_segment(at, sink);
    end_stream(c.coder);
    return compressor_close(c, static_cast<uint32_t>(input.size()));
}

}  // namespace image
