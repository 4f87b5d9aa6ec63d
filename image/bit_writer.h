#pragma once
// Writes the stream most significant bit first, byte by byte, through a
// small staging buffer so the sink sees whole runs of bytes.
#include <cstddef>
#include <cstdint>

#include "image/stream_io.h"

namespace image {

class BitWriter {
public:
    void start(OutputSink& sink);

    // Appends the low n bits of x (n <= 16).
    void write_bits(unsigned n, unsigned x) {
        acc_ = (acc_ << n) | (x & ((1u << n) - 1));
        acc_bits_ += n;
        while (acc_bits_ >= 8) {
            acc_bits_ -= 8;
            put_byte(static_cast<uint8_t>(acc_ >> acc_bits_));
        }
    }

    // Hands the staged bytes to the sink. A partly filled byte stays pending.
    void flush();

    // Bytes written so far (staged ones included).
    uint32_t written() const { return written_; }
    // True once the sink refused bytes.
    bool failed() const { return failed_; }

private:
    void put_byte(uint8_t b) {
        staged_[staged_count_++] = b;
        ++written_;
        if (staged_count_ == sizeof staged_) flush();
    }

    OutputSink* sink_ = nullptr;
    uint32_t acc_ = 0;
    unsigned acc_bits_ = 0;  // pending bits, 0 to 7, in the low end of acc_
    uint32_t written_ = 0;
    bool failed_ = false;
    size_t staged_count_ = 0;
    uint8_t staged_[4096];
};

}  // namespace image
