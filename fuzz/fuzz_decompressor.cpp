// Fuzz target: the decompressor on arbitrary streams. Every outcome but a
// memory fault, undefined behaviour or a hang is fine; the error handler
// just records the rejection.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/decompressor.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Memory memory;
    image::SpanSource source({data, size});
    auto decoder = std::make_unique<image::Decompressor>();
    auto window = image::decompressor_start(*decoder, source, memory);
    if (!window) return 0;
    bool rejected = false;
    const image::DecodeErrorHandler on_error = [&rejected] { rejected = true; };
    // Long runs are legal (a 52-bit block can announce 65535 matches of 256
    // bytes), so stop after a bounded amount of output.
    size_t total = 0;
    size_t n;
    uint32_t sum = 0;
    while (total < (32u << 20) && (n = image::decompressor_read(*decoder, on_error)) > 0) {
        total += n;
        sum += (*window)[n - 1];
    }
    image::decompressor_end(*decoder);
    return static_cast<int>(sum & 0) + (rejected ? 0 : 0);
}
