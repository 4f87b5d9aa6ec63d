#pragma once
// The fast compressor: the whole input at once, its matches found through
// hash chains (image/chain_matcher.h) instead of the search tree, coded by
// the same block coder into a stream any -lh5- decoder reads. Its bytes
// differ from the tree's; the system's own saves keep the tree.
#include <cstdint>
#include <span>

#include "image/compressor.h"

namespace image {

// c has been started and given no input; it is finished on return, as by
// compressor_finish. Short of host memory for the chains, the input goes
// through the tree instead.
[[nodiscard]] CompressResult compress_fast(Compressor& c, std::span<const uint8_t> input);

}  // namespace image
