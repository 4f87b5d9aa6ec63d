/*
 * Moves pending bits through the staging buffer into the sink; start resets all state, and a flush
 * keeps up to 7 leftover bits for later writes.
 */
#include "image/bit_writer.h"

namespace image {

void BitWriter::start(OutputSink& sink) {
    sink_ = &sink;
    acc_ = 0;
    acc_bits_ = 0;
    written_ = 0;
    failed_ = false;
    staged_count_ = 0;
}

void BitWriter::flush() {
    while (acc_bits_ >= 8) {
        if (staged_count_ == sizeof staged_) flush_staged();
        acc_bits_ -= 8;
        staged_[staged_count_++] = static_cast<uint8_t>(acc_ >> acc_bits_);
        ++written_;
    }
    flush_staged();
}

void BitWriter::flush_staged() {
    if (staged_count_ == 0) return;
    // A refusal sets failed_ until the next start, and the staged bytes are dropped either way.
    if (sink_ == nullptr || !sink_->write({staged_, staged_count_})) failed_ = true;
    staged_count_ = 0;
}

}  // namespace image
