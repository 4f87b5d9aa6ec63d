// The terminal key decoder on arbitrary input arriving in pieces at
// arbitrary times: it never holds a key past its deadline, never makes more
// keys than it was given bytes, and once the input stops and the wait is
// over, everything held back has become keys.
//
// Input: pieces of [length byte, delay byte in ms, bytes...].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/key_decoder.h"

namespace {

using platform::host::KeyDecoder;

// Takes every key decodable at now; checks that what stays held is waiting
// for a deadline still to come.
size_t drain(KeyDecoder& decoder, uint64_t now) {
    size_t keys = 0;
    while (decoder.next_key(now)) ++keys;
    if (std::optional<uint64_t> deadline = decoder.deadline(); deadline && *deadline <= now) std::abort();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder decoder;
    uint64_t now = 1000;
    size_t fed = 0;
    size_t keys = 0;
    for (size_t at = 0; at + 2 <= size;) {
        size_t length = std::min<size_t>(data[at], size - at - 2);
        now += data[at + 1];
        decoder.feed(std::string_view(reinterpret_cast<const char*>(data + at + 2), length), now);
        fed += length;
        at += 2 + length;
        keys += drain(decoder, now);
    }
    now += KeyDecoder::ESC_WAIT_MS * 10;
    keys += drain(decoder, now);
    if (decoder.deadline()) std::abort();
    if (keys > fed) std::abort();
    return 0;
}
