#pragma once
// Writes the stream most significant bit first, byte by byte, through a
// small staging buffer so the sink sees whole runs of bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/stream_io.h"

namespace image {

class BitWriter {
public:
    void start(OutputSink& sink);

    // Appends the low n bits of x (n <= 16).
    void write_bits(unsigned n, unsigned x) {
        acc_ = (acc_ << n) | (x & ((1u << n) - 1));
        acc_bits_ += n;
        if (acc_bits_ >= 32) put_word();
    }

    // Appends whole bytes and then the low tail_count (< 8) bits of tail, as
    // if they had been written here (bits coded by another writer).
    void append(std::span<const uint8_t> bytes, unsigned tail_count, unsigned tail) {
        size_t i = 0;
        for (; i + 2 <= bytes.size(); i += 2) write_bits(16, unsigned{bytes[i]} << 8 | bytes[i + 1]);
        if (i < bytes.size()) write_bits(8, bytes[i]);
        write_bits(tail_count, tail);
    }

    // The bits still pending after a flush: fewer than 8.
    unsigned pending_count() const { return acc_bits_; }
    unsigned pending_bits() const { return static_cast<unsigned>(acc_) & ((1u << acc_bits_) - 1); }

    // Hands the staged bytes to the sink. A partly filled byte stays pending.
    void flush();

    // Bytes written so far (staged ones and whole pending ones included).
    uint32_t written() const { return written_ + acc_bits_ / 8; }
    // True once the sink refused bytes.
    bool failed() const { return failed_; }

private:
    // Stages the oldest 32 pending bits as four bytes.
    void put_word() {
        if (staged_count_ > sizeof staged_ - 4) flush_staged();
        acc_bits_ -= 32;
        const uint32_t word = static_cast<uint32_t>(acc_ >> acc_bits_);
        staged_[staged_count_] = static_cast<uint8_t>(word >> 24);
        staged_[staged_count_ + 1] = static_cast<uint8_t>(word >> 16);
        staged_[staged_count_ + 2] = static_cast<uint8_t>(word >> 8);
        staged_[staged_count_ + 3] = static_cast<uint8_t>(word);
        staged_count_ += 4;
        written_ += 4;
    }
    void flush_staged();

    OutputSink* sink_ = nullptr;
    uint64_t acc_ = 0;
    unsigned acc_bits_ = 0;  // pending bits, 0 to 31, in the low end of acc_
    uint32_t written_ = 0;
    bool failed_ = false;
    size_t staged_count_ = 0;
    uint8_t staged_[4096];
};

}  // namespace image
