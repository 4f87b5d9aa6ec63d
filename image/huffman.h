#pragma once
// Huffman code construction with lengths limited to 16 bits. The tie
// breaking of the heap and the order of the length assignment are part of
// the stream's exact bytes.
#include <cstdint>

namespace image {

constexpr unsigned MAX_CODE_BITS = 16;

struct HuffmanWork {
    uint16_t* left;   // children of tree nodes, indexed by node number
    uint16_t* right;
    uint16_t* heap;   // n + 1 entries
};

// Builds a code for symbols 0 .. n-1 with frequencies freq[0 .. n-1]; freq
// must have room for 2n - 1 entries (tree nodes get frequencies too).
// Fills len[0 .. n-1] and code[0 .. n-1] and returns the root. A root below
// n means at most one symbol occurs: every length is 0 and code[root] = 0
// (root 0 when no symbol occurs).
[[nodiscard]] unsigned build_code(unsigned n, uint16_t* freq, uint8_t* len, uint16_t* code,
                                  const HuffmanWork& work);

}  // namespace image
