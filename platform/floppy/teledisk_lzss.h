#pragma once
// TeleDisk's "advanced compression": LZSS over a 4096-byte window with an
// adaptive Huffman code of the literals and match lengths, as the "td"
// files hold everything after their header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::floppy {

// The bytes the stream decodes to, up to its last whole symbol (the
// stream has no length; a symbol the padding of its last byte may form
// is the caller's to ignore). Nothing when it would exceed `limit` bytes.
std::optional<std::vector<uint8_t>> teledisk_expand(std::span<const uint8_t> packed, size_t limit);

// The stream of those bytes, padded with two zero bytes (makes "td"
// files for tests and seeds).
std::vector<uint8_t> teledisk_pack(std::span<const uint8_t> plain);

}  // namespace platform::floppy
