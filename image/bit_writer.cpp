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
    if (staged_count_ == 0) return;
    if (sink_ == nullptr || !sink_->write({staged_, staged_count_})) failed_ = true;
    staged_count_ = 0;
}

}  // namespace image
