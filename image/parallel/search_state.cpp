#include "image/parallel/search_state.h"

#include <cstring>
#include <vector>

#include "image/search_tree.h"

namespace image {

namespace {

// A sum over the internal nodes in use of their depth, position and child
// count, mixed: equal for equal trees, and a quick way to tell most
// different ones apart.
template <unsigned BITS>
uint64_t tree_fingerprint(uint8_t* nodes) {
    const NodeTables<BITS> t{nodes};
    uint64_t sum = 0;
    for (unsigned x = 1; x < t.DICT_SIZE; ++x) {
        if (t.parent(x) == NONE) continue;  // free
        uint64_t v = t.position(x) | uint64_t{t.level(x)} << 16 | uint64_t{t.child_count(x)} << 24;
        v = (v ^ (v >> 15)) * 0x9E3779B97F4A7C15u;
        sum += v ^ (v >> 29);
    }
    return sum;
}

// Copies what same_tree reads of a tree: all but the backward links.
template <unsigned BITS>
void copy_for_comparison(const uint8_t* from, uint8_t* to) {
    using T = NodeTables<BITS>;
    std::memcpy(to, from, 2 * size_t{T::PREV_AT});
    std::memcpy(to + 2 * size_t{T::INFO_AT}, from + 2 * size_t{T::INFO_AT}, T::NODE_BYTES - 2 * size_t{T::INFO_AT});
}

uint64_t fingerprint(const Compressor& c) {
    return with_bits(c.dict_bits, [&](auto bits) { return tree_fingerprint<bits>(c.nodes); });
}

// Two trees hold the same strings with the same positions when every
// leaf hangs under the same byte from corresponding nodes, and
// corresponding internal nodes agree in depth, position, child count and
// edge byte, up to the roots. Node numbers may differ; the mapping is built
// from the leaves up, and every internal node in use has leaves below it.
// Tree b is a saved copy without backward links: its edge bytes are checked
// by looking the child up under a's byte.
template <unsigned BITS>
bool same_tree(uint8_t* a_nodes, uint8_t* b_nodes) {
    using T = NodeTables<BITS>;
    constexpr unsigned D = T::DICT_SIZE;
    constexpr uint16_t UNSET = 0xFFFF;
    const T a{a_nodes}, b{b_nodes};
    std::vector<uint16_t> a_to_b(D, UNSET), b_to_a(D, UNSET), pending;
    pending.reserve(D);
    auto bind = [&](unsigned x, unsigned y) {
        if (x >= D || y >= D) return x == y;  // roots are fixed
        if (a_to_b[x] == UNSET && b_to_a[y] == UNSET) {
            a_to_b[x] = static_cast<uint16_t>(y);
            b_to_a[y] = static_cast<uint16_t>(x);
            pending.push_back(static_cast<uint16_t>(x));
            return true;
        }
        return a_to_b[x] == y;
    };
    for (unsigned p = D; p < 2 * D; ++p) {
        unsigned pa = a.parent(p), pb = b.parent(p);
        if ((pa == NONE) != (pb == NONE)) return false;
        if (pa == NONE) {
            if (a.next(p) != b.next(p)) return false;  // replaced leaves point on
            continue;
        }
        if (!bind(pa, pb) || b.find_child(pb, a.edge_byte(p)) != p) return false;
    }
    while (!pending.empty()) {
        unsigned x = pending.back();
        pending.pop_back();
        unsigned y = a_to_b[x];
        if (a.level(x) != b.level(y) || a.position(x) != b.position(y) ||
            a.child_count(x) != b.child_count(y) || !bind(a.parent(x), b.parent(y)) ||
            b.find_child(b.parent(y), a.edge_byte(x)) != y)
            return false;
    }
    return true;
}

}  // namespace

SearchState save_search_state(const Compressor& c, bool with_tables) {
    SearchState s;
    s.state = c.state;
    s.dict_bits = c.dict_bits;
    s.pos = c.pos;
    s.ahead = c.ahead;
    s.match_len = c.match_len;
    s.match_pos = c.match_pos;
    s.prev_match_len = c.prev_match_len;
    s.prev_match_pos = c.prev_match_pos;
    s.skip_left = c.skip_left;
    if (!with_tables) return s;
    s.fingerprint = fingerprint(c);
    s.nodes.reset(new uint8_t[node_bytes(c.dict_bits)]);  // uninitialized: the gap stays untouched
    with_bits(c.dict_bits, [&](auto bits) { copy_for_comparison<bits>(c.nodes, s.nodes.get()); });
    return s;
}

bool same_search_state(const Compressor& c, const SearchState& s) {
    if (c.state != s.state || c.dict_bits != s.dict_bits || c.pos != s.pos || c.ahead != s.ahead ||
        c.match_len != s.match_len || c.match_pos != s.match_pos ||
        c.prev_match_len != s.prev_match_len || c.prev_match_pos != s.prev_match_pos ||
        c.skip_left != s.skip_left || !s.nodes || fingerprint(c) != s.fingerprint)
        return false;
    uint8_t* theirs = s.nodes.get();  // only read
    return with_bits(c.dict_bits, [&](auto bits) { return same_tree<bits>(c.nodes, theirs); });
}

}  // namespace image
