#include "image/huffman.h"

#include <array>

namespace image {

namespace {

// Moves heap entry i down to its place. Takes the right child only when it
// is strictly smaller, stops when the entry is not larger than the child.
void sift_down(uint16_t* heap, unsigned heap_size, const uint16_t* freq, unsigned i) {
    uint16_t k = heap[i];
    unsigned j;
    while ((j = 2 * i) <= heap_size) {
        if (j < heap_size && freq[heap[j]] > freq[heap[j + 1]]) ++j;
        if (freq[k] <= freq[heap[j]]) break;
        heap[i] = heap[j];
        i = j;
    }
    heap[i] = k;
}

}  // namespace

unsigned build_code(unsigned n, uint16_t* freq, uint8_t* len, uint16_t* code,
                    const HuffmanWork& work) {
    uint16_t* heap = work.heap;
    unsigned heap_size = 0;
    heap[1] = 0;
    for (unsigned i = 0; i < n; ++i) {
        len[i] = 0;
        if (freq[i] != 0) heap[++heap_size] = static_cast<uint16_t>(i);
    }
    if (heap_size < 2) {
        code[heap[1]] = 0;
        return heap[1];
    }
    for (unsigned i = heap_size / 2; i >= 1; --i) sift_down(heap, heap_size, freq, i);

    // The code table doubles as the list of symbols in the order they leave
    // the heap; the lengths are handed out along it.
    uint16_t* sorted = code;
    unsigned sorted_count = 0;
    unsigned next_node = n;
    unsigned k = 0;
    do {
        unsigned i = heap[1];
        if (i < n) sorted[sorted_count++] = static_cast<uint16_t>(i);
        heap[1] = heap[heap_size--];
        sift_down(heap, heap_size, freq, 1);
        unsigned j = heap[1];
        if (j < n) sorted[sorted_count++] = static_cast<uint16_t>(j);
        k = next_node++;
        freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
        heap[1] = static_cast<uint16_t>(k);
        sift_down(heap, heap_size, freq, 1);
        work.left[k] = static_cast<uint16_t>(i);
        work.right[k] = static_cast<uint16_t>(j);
    } while (heap_size > 1);
    const unsigned root = k;

    // Leaves per depth, depths beyond 16 counted as 16. A node's children
    // always have lower numbers than the node, so one downward sweep over
    // the node numbers gives every depth.
    std::array<uint16_t, 2 * 510> depth{};
    std::array<uint16_t, MAX_CODE_BITS + 1> count{};
    depth[root - n] = 0;
    for (unsigned node = root + 1; node-- > n;) {
        unsigned d = depth[node - n] + 1u;
        for (unsigned child : {work.left[node], work.right[node]}) {
            if (child >= n) {
                depth[child - n] = static_cast<uint16_t>(d);
            } else {
                ++count[d < MAX_CODE_BITS ? d : MAX_CODE_BITS];
            }
        }
    }

    // Squeeze the overlong codes back into a complete 16-bit code.
    uint32_t kraft = 0;
    for (unsigned i = 1; i <= MAX_CODE_BITS; ++i) kraft += uint32_t{count[i]} << (MAX_CODE_BITS - i);
    while (kraft != (1u << MAX_CODE_BITS)) {
        --count[MAX_CODE_BITS];
        for (unsigned i = MAX_CODE_BITS - 1; i > 0; --i) {
            if (count[i] != 0) {
                --count[i];
                count[i + 1] = static_cast<uint16_t>(count[i + 1] + 2);
                break;
            }
        }
        --kraft;
    }

    const uint16_t* next_sorted = sorted;
    for (unsigned i = MAX_CODE_BITS; i > 0; --i) {
        for (unsigned c = count[i]; c > 0; --c) len[*next_sorted++] = static_cast<uint8_t>(i);
    }

    std::array<uint16_t, MAX_CODE_BITS + 2> start{};
    for (unsigned i = 1; i <= MAX_CODE_BITS; ++i)
        start[i + 1] = static_cast<uint16_t>((start[i] + count[i]) << 1);
    for (unsigned i = 0; i < n; ++i) {
        if (len[i] != 0) code[i] = start[len[i]]++;
    }
    return root;
}

}  // namespace image

