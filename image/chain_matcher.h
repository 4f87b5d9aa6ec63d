#pragma once
// The fast compressor's match finder: hash chains over the window, lazy
// matching one position deep that weighs a match by the bits it saves
// rather than by its length. It decides the symbols of a whole input in
// memory, a segment at a time: no match reaches past its segment's end and
// every segment's parse starts afresh, only the chains span the window
// before it. So the segments can be parsed apart, on any number of
// threads, into the same symbols.
//
// A template on where the symbols go, a sink as the tree's encoder takes
// (image/encoder.h) without end(); instantiate it in the file that uses it.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "image/block_coder.h"

namespace image {

// Input bytes a segment holds (the last may hold fewer).
constexpr size_t FAST_SEGMENT = size_t{1} << 16;

class ChainMatcher {
public:
    // Matches reach back at most 2^bits bytes.
    ChainMatcher(std::span<const uint8_t> input, unsigned bits)
        : in_(input.data()), size_(input.size()), max_dist_(size_t{1} << bits),
          prev_mask_((size_t{2} << bits) - 1), head_(new uint32_t[HASH_SIZE]()),
          head3_(new uint32_t[HASH3_SIZE]()), prev_(new uint32_t[prev_mask_ + 1]()) {}

    // The symbols of the segment from `from` on (a multiple of
    // FAST_SEGMENT). Segments parsed in order go on from the chains as they
    // are; any other starts them anew from the window before it.
    template <class Sink>
    void parse_segment(size_t from, Sink& sink) {
        const size_t to = std::min(size_, from + FAST_SEGMENT);
        if (from != next_insert_) restart(from);
        size_t p = from;
        Match m;
        if (p < to) m = find_and_insert(p, to, CHAIN);
        while (p < to) {
            if (m.len == 0) {
                sink.literal(in_[p]);
                if (++p < to) m = find_and_insert(p, to, CHAIN);
                continue;
            }
            if (p + 1 < to) {
                const Match n = find_and_insert(p + 1, to, m.len >= GOOD ? CHAIN / 4 : CHAIN);
                // The estimate is rough: the later match must save clearly more.
                if (n.len != 0 && gain(n) > gain(m) + 2) {
                    sink.literal(in_[p]);
                    ++p;
                    m = n;
                    continue;
                }
            }
            sink.match(m.len + (256 - MATCH_MIN), static_cast<unsigned>(m.dist - 1));
            p += m.len;
            if (p < to) m = find_and_insert(p, to, CHAIN);
        }
        insert_until(to);
    }

private:
    static constexpr unsigned HASH_BITS = 15;
    static constexpr size_t HASH_SIZE = size_t{1} << HASH_BITS;
    static constexpr unsigned HASH3_BITS = 14;
    static constexpr size_t HASH3_SIZE = size_t{1} << HASH3_BITS;
    static constexpr unsigned CHAIN = 256;  // candidates looked at, at most
    static constexpr unsigned GOOD = 16;    // a match this long: a quarter of that one further on
    static constexpr unsigned NICE = MATCH_MAX;  // a match this long ends the search

    struct Match {
        unsigned len = 0;  // 0: none worth coding
        size_t dist = 0;
    };

    // Bits a match saves over coding its bytes as literals, roughly: a
    // literal takes about 8 bits, a match about 9 for its length and its
    // distance's bits plus 3 for their count.
    static int gain(const Match& m) {
        return static_cast<int>(8 * m.len) - 12 - static_cast<int>(std::bit_width(m.dist - 1));
    }

    // The chains link positions with the same next four bytes: three-byte
    // chains fill with the positions of runs and common triples, so that a
    // bounded walk misses the longer matches behind them. For a match of
    // three, the nearest position with the same three bytes is kept apart.
    uint32_t hash(size_t p) const {
        uint32_t v;
        std::memcpy(&v, in_ + p, 4);
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }
    uint32_t hash3(size_t p) const {
        const uint32_t v = in_[p] | uint32_t{in_[p + 1]} << 8 | uint32_t{in_[p + 2]} << 16;
        return (v * 2246822519u) >> (32 - HASH3_BITS);
    }

    // Chains hold positions plus one; 0 ends them.
    void insert(size_t p) {
        const auto v = static_cast<uint32_t>(p + 1);
        head3_[hash3(p)] = v;
        if (p + 4 > size_) return;
        uint32_t& h = head_[hash(p)];
        prev_[p & prev_mask_] = h;
        h = v;
    }

    void insert_until(size_t p) {
        const size_t end = std::min(p, size_ >= MATCH_MIN ? size_ - (MATCH_MIN - 1) : 0);
        for (size_t q = next_insert_; q < end; ++q) insert(q);
        next_insert_ = std::max(next_insert_, p);
    }

    // The chains as a parse that ran up to `from` left them, as far as a
    // parse from there reads them.
    void restart(size_t from) {
        std::fill_n(head_.get(), HASH_SIZE, 0);
        std::fill_n(head3_.get(), HASH3_SIZE, 0);
        std::fill_n(prev_.get(), prev_mask_ + 1, 0);
        next_insert_ = from > max_dist_ ? from - max_dist_ : 0;
        insert_until(from);
    }

    // The longest match at p that ends by `to`, the nearest of equals, and
    // p into the chains, with every position before it.
    Match find_and_insert(size_t p, size_t to, unsigned chain) {
        insert_until(p);
        Match best;
        const size_t max_len = std::min<size_t>(MATCH_MAX, to - p);
        if (max_len < MATCH_MIN) {
            insert_until(p + 1);
            return best;
        }
        const size_t limit = p > max_dist_ ? p - max_dist_ : 0;  // the farthest position
        const uint8_t* const here = in_ + p;
        size_t best_len = MATCH_MIN - 1;
        const uint32_t first = p + 4 <= size_ ? head_[hash(p)] : 0;
        for (uint32_t v = first; v > limit && chain-- > 0; v = prev_[(v - 1) & prev_mask_]) {
            const uint8_t* there = in_ + (v - 1);
            // Only a match longer than the best counts: the byte past the
            // best (and the three before it) and the first two must agree.
            const bool may_be_longer = best_len >= 3 ? same4(there + best_len - 3, here + best_len - 3)
                                                     : there[best_len] == here[best_len];
            if (!may_be_longer || there[0] != here[0] || there[1] != here[1]) continue;
            const size_t len = match_length(here, there, max_len);
            if (len > best_len) {
                best_len = len;
                best.dist = p - (v - 1);
                if (len >= NICE || len == max_len) break;
            }
        }
        if (best.dist == 0) {
            const uint32_t v = head3_[hash3(p)];
            if (v > limit) {
                const uint8_t* there = in_ + (v - 1);
                const size_t len = match_length(here, there, max_len);
                if (len >= MATCH_MIN) {
                    best_len = len;
                    best.dist = p - (v - 1);
                }
            }
        }
        if (best.dist != 0) best.len = static_cast<unsigned>(best_len);
        if (best.len != 0 && gain(best) <= 0) best = Match();
        insert_until(p + 1);
        return best;
    }

    static bool same4(const uint8_t* a, const uint8_t* b) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }

    static size_t match_length(const uint8_t* a, const uint8_t* b, size_t max_len) {
        size_t n = 0;
        while (std::endian::native == std::endian::little && n + 8 <= max_len) {
            uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
            n += 8;
        }
        while (n < max_len && a[n] == b[n]) ++n;
        return n;
    }

    const uint8_t* const in_;
    const size_t size_;
    const size_t max_dist_;
    const size_t prev_mask_;
    std::unique_ptr<uint32_t[]> head_;
    std::unique_ptr<uint32_t[]> head3_;
    std::unique_ptr<uint32_t[]> prev_;  // by position modulo twice the window
    size_t next_insert_ = 0;            // positions before it are in the chains
};

}  // namespace image
