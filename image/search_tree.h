#pragma once
// The compressor's search tree as it lies in the node block: a Patricia
// tree over the dictionary's strings whose children are found through hash
// chains. The sizes and the places of the tables are constants of the
// dictionary size, so the encoder addresses them from one base pointer.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace image {

constexpr unsigned NONE = 0;
constexpr uint16_t PERCOLATE_FLAG = 0x8000;

// Calls f with the dictionary bits (10 to 13) as a compile-time constant,
// so each size gets its own code.
template <class F>
decltype(auto) with_bits(unsigned bits, F&& f) {
    switch (bits) {
        case 10: return f(std::integral_constant<unsigned, 10>{});
        case 11: return f(std::integral_constant<unsigned, 11>{});
        case 12: return f(std::integral_constant<unsigned, 12>{});
        default: return f(std::integral_constant<unsigned, 13>{});
    }
}

// The tree's tables for one dictionary size.
template <unsigned BITS>
struct NodeTables {
    static constexpr unsigned DICT_SIZE = 1u << BITS;
    static constexpr unsigned INNER = DICT_SIZE + 256;  // internal nodes and roots
    // A child's hash head: its parent plus its byte times an odd number,
    // modulo a power of two, keeps a parent's children apart. Four heads a
    // dictionary byte make the chains short; the tree, so the stream, is
    // the same for any spread.
    static constexpr unsigned HEADS = 1u << (BITS + 2);
    static constexpr unsigned SPREAD = 0x2f1;
    static constexpr unsigned UNSPREAD = [] {  // SPREAD's inverse modulo 2^32
        unsigned x = SPREAD;
        for (int i = 0; i < 5; ++i) x *= 2 - SPREAD * x;
        return x;
    }();
    // The node block, in 16-bit slots: a parent and a chain link per node
    // side by side (a chain walk reads both), the hash heads, the backward
    // links, then position, level and child count of each internal node.
    // A backward link names the slot that points forward to the node, a
    // node's link or a hash head, so unlinking needs no test for either.
    static constexpr unsigned HEADS_AT = 2 * 2 * DICT_SIZE;
    static constexpr unsigned PREV_AT = HEADS_AT + HEADS;
    static constexpr unsigned INFO_AT = PREV_AT + 2 * DICT_SIZE;
    static constexpr size_t NODE_BYTES = (INFO_AT + 2 * INNER) * 2;
    // What the far heap is charged for the tables: their size with the
    // narrowest spread, INNER + 255 * 2^(BITS-9) heads, so that short memory
    // falls back to the same smaller dictionary as ever; the rest of the
    // heads are host memory.
    static constexpr size_t CHARGED_BYTES = (6 * DICT_SIZE + INNER + (255u << (BITS - 9)) + 2 * INNER) * 2;
    static_assert(HEADS_AT + HEADS <= 65536, "backward links are 16-bit slot numbers");

    uint8_t* const nodes_;

    uint16_t& slot(unsigned i) const { return reinterpret_cast<uint16_t*>(nodes_)[i]; }
    uint16_t& parent(unsigned i) const { return slot(2 * i); }
    uint16_t& next(unsigned i) const { return slot(2 * i + 1); }
    static unsigned next_slot(unsigned i) { return 2 * i + 1; }
    uint16_t& prev(unsigned i) const { return slot(PREV_AT + i); }
    uint16_t& position(unsigned i) const { return slot(INFO_AT + 2 * i); }
    uint8_t& level(unsigned i) const { return nodes_[2 * (INFO_AT + 2 * i) + 2]; }
    uint8_t& child_count(unsigned i) const { return nodes_[2 * (INFO_AT + 2 * i) + 3]; }

    static unsigned head_slot(unsigned q, unsigned ch) { return HEADS_AT + ((q + ch * SPREAD) & (HEADS - 1)); }

    // The roots and the free list of internal nodes in a block that is
    // zero otherwise; returns the head of the free list.
    unsigned init_tree() const {
        for (unsigned i = DICT_SIZE; i < DICT_SIZE + 256; ++i) level(i) = 1;
        for (unsigned i = 1; i < DICT_SIZE - 1; ++i) next(i) = static_cast<uint16_t>(i + 1);
        next(DICT_SIZE - 1) = NONE;
        return 1;
    }

    // The child of q under byte ch, or NONE, without the sentinel store.
    unsigned find_child(unsigned q, unsigned ch) const {
        unsigned r = slot(head_slot(q, ch));
        while (r != NONE && parent(r) != q) r = next(r);
        return r;
    }

    // The byte under which node r hangs from its parent, read off the hash
    // head its chain starts at.
    unsigned edge_byte(unsigned r) const {
        unsigned s = prev(r);
        while (s < HEADS_AT) s = prev((s - 1) / 2);
        return ((s - HEADS_AT - parent(r)) * UNSPREAD) & (HEADS - 1);
    }
};

inline size_t node_bytes(unsigned bits) {
    return with_bits(bits, [](auto b) { return NodeTables<b>::NODE_BYTES; });
}

inline size_t charged_node_bytes(unsigned bits) {
    return with_bits(bits, [](auto b) { return NodeTables<b>::CHARGED_BYTES; });
}

}  // namespace image
