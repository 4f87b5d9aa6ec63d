#pragma once
// The fast compressor on several threads: the hash-chain parse of each
// segment (image/chain_matcher.h) is logged by whichever thread takes it,
// and the caller's thread codes the logs in order into the stream, so the
// bytes are those of compress_fast for any number of threads.
#include <cstdint>
#include <span>

#include "image/compressor.h"

namespace image {

// As compress_fast, on `threads` threads (the caller's one of them).
[[nodiscard]] CompressResult compress_fast_buffer(Compressor& c, std::span<const uint8_t> input, unsigned threads);

}  // namespace image
