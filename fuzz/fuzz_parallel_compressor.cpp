// Fuzz target: the threaded compressor against the push compressor. The
// fuzz input is a recipe for a larger buffer (literal bytes, copies of
// earlier stretches, runs of one byte), so the buffer has the repeats that
// make the trees of different runs hard to tell apart. Any difference
// between the two streams is a fault. With the fast match finder the
// stream must also decode to the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/compressor.h"
#include "image/decompressor.h"
#include "image/parallel/parallel_compressor.h"
#include "platform/memory.h"

namespace {

// A buffer of six dictionaries: with runs of at least one dictionary it
// makes up to five runs and their seams, and every byte more only slows
// each input down.
std::vector<uint8_t> expand(const uint8_t* data, size_t size, size_t limit) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < size && out.size() < limit) {
        uint8_t op = data[i++];
        if (op < 0x80) {  // op + 1 literal bytes
            for (size_t n = 0; n <= op && i < size; ++n) out.push_back(data[i++]);
        } else if (op < 0xC0) {  // a copy: distance and length from the next two bytes
            if (i + 2 > size || out.empty()) break;
            size_t dist = 1 + (size_t{data[i]} << 4 | (op & 0x0F)) % out.size();
            size_t len = 3 + size_t{data[i + 1]} * ((op & 0x30) + 1);
            i += 2;
            size_t from = out.size() - dist;
            for (size_t n = 0; n < len; ++n) out.push_back(out[from + n]);
        } else {  // a run of one byte
            if (i + 1 > size) break;
            size_t len = 1 + (static_cast<size_t>(op & 0x3F) << 8);
            out.insert(out.end(), len, data[i++]);
        }
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, unsigned bits, unsigned threads, bool fast) {
    std::vector<uint8_t> out;
    image::VectorSink sink(out);
    platform::Memory memory;
    auto c = std::make_unique<image::Compressor>();
    if (!image::compressor_start(*c, sink, bits, memory)) std::abort();
    image::ParallelOptions options;
    options.threads = threads;
    options.min_stretch = size_t{1} << bits;
    options.probe_windows = 2;
    options.fast = fast;
    (void)image::compress_buffer(*c, input, options);
    return out;
}

std::vector<uint8_t> decoded(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out;
    platform::Memory memory;
    image::SpanSource source(stream);
    auto d = std::make_unique<image::Decompressor>();
    const auto window = image::decompressor_start(*d, source, memory);
    if (!window) std::abort();
    bool corrupt = false;
    const image::DecodeErrorHandler on_error = [&corrupt] { corrupt = true; };
    size_t n;
    while ((n = image::decompressor_read(*d, on_error)) > 0) out.insert(out.end(), window->begin(), window->begin() + static_cast<long>(n));
    image::decompressor_end(*d);
    if (corrupt) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned bits = 10 + (data[0] & 1);
    const bool fast = (data[0] & 2) != 0;
    const std::vector<uint8_t> input = expand(data + 1, size - 1, size_t{6} << bits);
    const std::vector<uint8_t> stream = compress(input, bits, 1, fast);
    if (compress(input, bits, 4, fast) != stream) std::abort();
    if (fast && decoded(stream) != input) std::abort();
    return 0;
}
