/*
 * Copies the next stretch of the span and moves the offset, so a spent span gives 0.
 */
#include "image/stream_io.h"

#include <algorithm>
#include <cstring>

namespace image {

size_t SpanSource::read(std::span<uint8_t> buffer) {
    size_t n = std::min(buffer.size(), data_.size() - offset_);
    if (n > 0) std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
}

}  // namespace image
