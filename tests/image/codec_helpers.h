/*
 * Drives the codec over whole byte vectors, so a test can compare input and output with one
 * expression. Compressing pushes the input byte by byte into a sink that fills a vector;
 * decompressing reads piece after piece until a read gives 0 and joins the pieces. For hand-made
 * streams, fields are spelled as text, most significant bit first, and then packed into bytes. The
 * sample generators depend on nothing but size, seed and their options, so repeated calls give
 * equal data.
 */
#pragma once
// Shared helpers of the codec tests: running the codec over byte vectors,
// writing streams bit by bit, and sample inputs shaped like diskette images.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/compressor.h"
#include "image/decompressor.h"
#include "platform/memory.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

// Returns an empty vector, with *result untouched, when the start fails. Even empty input
// compresses to 7 bytes, so an empty return can't be mistaken for a stream.
inline Bytes compress(const Bytes& input, unsigned bits, platform::Memory& memory,
                      image::CompressResult* result = nullptr) {
    Bytes out;
    image::VectorSink sink(out);
    auto c = std::make_unique<image::Compressor>();
    if (!image::compressor_start(*c, sink, bits, memory)) return {};
    for (uint8_t b : input) image::compressor_put(*c, b);
    image::CompressResult r = image::compressor_finish(*c);
    if (result) *result = r;
    return out;
}

inline Bytes compress(const Bytes& input, unsigned bits) {
    platform::Memory memory;
    return compress(input, bits, memory);
}

struct Decoded {
    Bytes bytes;
    int errors = 0;        // calls of the error handler
    size_t pieces = 0;     // nonzero pieces
    bool started = false;
    bool cut_short = false;
};

inline Decoded decompress(const Bytes& stream, platform::Memory& memory) {
    Decoded d;
    image::SpanSource source(stream);
    auto dec = std::make_unique<image::Decompressor>();
    auto window = image::decompressor_start(*dec, source, memory);
    if (!window) return d;
    d.started = true;
    const image::DecodeErrorHandler on_error = [&d] { ++d.errors; };
    size_t n;
    while ((n = image::decompressor_read(*dec, on_error)) > 0) {
        // Each piece begins at the window's start again, so it has to be copied out before the
        // next read.
        d.bytes.insert(d.bytes.end(), window->begin(), window->begin() + static_cast<long>(n));
        ++d.pieces;
        // Bounds the loop at 64 MiB in case a damaged stream keeps yielding data. The check
        // follows the append, so the result can pass the limit by up to one piece.
        if (d.bytes.size() > (64u << 20)) break;
    }
    d.cut_short = dec->cut_short;
    image::decompressor_end(*dec);
    return d;
}

inline Decoded decompress(const Bytes& stream) {
    platform::Memory memory;
    return decompress(stream, memory);
}

// Builds a byte stream from groups of '0'/'1' characters (other characters
// are ignored), padding the last byte with zeros.
inline Bytes bits_to_bytes(const std::string& bits) {
    Bytes out;
    int n = 0;
    uint8_t cur = 0;
    for (char ch : bits) {
        if (ch != '0' && ch != '1') continue;
        cur = static_cast<uint8_t>((cur << 1) | (ch == '1'));
        if (++n == 8) {
            out.push_back(cur);
            n = 0;
            cur = 0;
        }
    }
    // Moves leftover bits to the top of the byte: "101" leaves cur = 5 and n = 3, and 5 << 5
    // stores 0xa0.
    if (n > 0) out.push_back(static_cast<uint8_t>(cur << (8 - n)));
    return out;
}

// The trailing space separates groups for the reader and is skipped by bits_to_bytes. Bits of
// value above width are dropped; field(4, 2) is "0010 ".
inline std::string field(unsigned width, unsigned value) {
    std::string s;
    for (unsigned i = width; i-- > 0;) s += ((value >> i) & 1) ? '1' : '0';
    return s + ' ';
}

inline std::string bytes_to_bits(const Bytes& bytes) {
    std::string s;
    for (uint8_t b : bytes) s += field(8, b).substr(0, 8);
    return s;
}

// Inputs shaped like what diskettes hold.
inline Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

inline Bytes text_bytes(size_t n, uint32_t seed) {
    static const char* const words[] = {
        "the", "disk", "track", "sector", "copy", "format", "image", "file", "of", "and",
        "a", "to", "in", "is", "drive", "write", "read", "error", "retry", "buffer",
        "memory", "compressed", "stream", "block", "table", "code", "length", "window",
        "diskette", "directory", "volume", "label", "boot", "cluster", "FAT", "entry"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % (sizeof words / sizeof *words)];
        unsigned r = rng() % 16;
        s += r == 0 ? ".\r\n" : r == 1 ? ", " : " ";
    }
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// Program-like bytes: small opcodes, repeated instruction patterns, tables.
inline Bytes program_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    const uint8_t patterns[][4] = {{0x55, 0x8b, 0xec, 0x83}, {0xb8, 0x00, 0x4c, 0xcd}, {0xe8, 0x00, 0x00, 0x5d},
                                   {0x89, 0x46, 0xfe, 0xeb}, {0x26, 0x8b, 0x07, 0x50}};
    while (out.size() < n) {
        unsigned r = rng() % 10;
        if (r < 5) {
            const auto& p = patterns[rng() % 5];
            out.insert(out.end(), p, p + 4);
        } else if (r < 8) {
            out.push_back(static_cast<uint8_t>(rng() % 64));
        } else {
            out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    // A four-byte pattern can overshoot n by up to 3 bytes, which are cut off here.
    out.resize(n);
    return out;
}

// A diskette image of the given size: a boot sector and FAT start, then
// data runs of the given kinds, the rest the format filler byte.
inline Bytes disk_image(size_t size, double fill, uint32_t seed, bool with_random = false) {
    // The fixed header bytes reach index 514, so size must be at least 515.
    Bytes img(size, 0xf6);
    for (size_t i = 0; i < 512 * 33 && i < size; ++i) img[i] = 0;
    const uint8_t boot[] = {0xeb, 0x3c, 0x90, 'M', 'K', 'F', 'S', 0x00};
    std::copy(std::begin(boot), std::end(boot), img.begin());
    img[510] = 0x55;
    img[511] = 0xaa;
    img[512] = 0xf0;
    img[513] = img[514] = 0xff;
    size_t pos = 512 * 33;
    const size_t end = static_cast<size_t>(static_cast<double>(size) * fill);
    uint32_t k = seed;
    while (pos < end) {
        // Runs are 4096 to 16384 bytes long, the last one clipped at end. With seed 2 the first is
        // 8192 bytes of text and the next, for k = 3, is 10240 program bytes, or random ones if
        // with_random is set.
        size_t len = std::min<size_t>(4096 + (k % 7) * 2048, end - pos);
        Bytes part = with_random && k % 2 ? random_bytes(len, k)
                     : k % 3 == 0        ? program_bytes(len, k)
                                         : text_bytes(len, k);
        std::copy(part.begin(), part.end(), img.begin() + static_cast<long>(pos));
        pos += (len + 511) / 512 * 512;
        ++k;
    }
    return img;
}

}  // namespace codec_test
