#include "image/compressor.h"

#include <cstring>

namespace image {

namespace {

using State = Compressor::State;
constexpr unsigned NONE = 0;

size_t hash_slots(unsigned dict_size) { return 3 * dict_size + (dict_size / 512 + 1) * 255 + 1; }

// The tree's arrays and the fields its operations use, as plain locals.
struct Tree {
    Compressor& c;
    uint8_t* text;
    uint8_t* level;
    uint8_t* child_count;
    uint16_t* position;
    uint16_t* parent;
    uint16_t* prev;
    uint16_t* next;
    unsigned dict_size;
    unsigned shift;

    explicit Tree(Compressor& comp)
        : c(comp), text(comp.text), level(comp.level), child_count(comp.child_count),
          position(comp.position), parent(comp.parent), prev(comp.prev), next(comp.next),
          dict_size(comp.dict_size), shift(comp.dict_bits - 9) {}

    unsigned hash(unsigned q, unsigned ch) const { return q + (ch << shift) + 2 * dict_size; }

    unsigned child(unsigned q, unsigned ch) const {
        unsigned r = next[hash(q, ch)];
        parent[NONE] = static_cast<uint16_t>(q);  // stops the search at "none"
        while (parent[r] != q) r = next[r];
        return r;
    }

    void link_child(unsigned q, unsigned ch, unsigned r) {
        unsigned h = hash(q, ch);
        unsigned t = next[h];
        next[h] = static_cast<uint16_t>(r);
        next[r] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(r);
        prev[r] = static_cast<uint16_t>(h);
        parent[r] = static_cast<uint16_t>(q);
        ++child_count[q];
    }

    // Puts node to in from's place in from's chain.
    void take_place(unsigned from, unsigned to) {
        unsigned t = prev[from];
        prev[to] = static_cast<uint16_t>(t);
        next[t] = static_cast<uint16_t>(to);
        t = next[from];
        next[to] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(to);
    }

    void split(unsigned old) {
        unsigned node = c.free_node;
        c.free_node = next[node];
        child_count[node] = 0;
        take_place(old, node);
        parent[node] = parent[old];
        level[node] = static_cast<uint8_t>(c.match_len);
        position[node] = static_cast<uint16_t>(c.pos);
        link_child(node, text[c.match_pos + c.match_len], old);
        link_child(node, text[c.pos + c.match_len], c.pos);
    }

    void insert() {
        const unsigned pos = c.pos;
        unsigned q, r;
        if (c.match_len >= 4) {
            // The previous position's match, one byte shorter, is where
            // this position's search starts.
            --c.match_len;
            r = (c.match_pos + 1) | dict_size;
            while ((q = parent[r]) == NONE) r = next[r];
            while (level[q] >= c.match_len) {
                r = q;
                q = parent[q];
            }
            unsigned t = q;
            while (position[t] & PERCOLATE_FLAG) {
                position[t] = static_cast<uint16_t>(pos);
                t = parent[t];
            }
            if (t < dict_size) position[t] = static_cast<uint16_t>(pos | PERCOLATE_FLAG);
        } else {
            q = text[pos] + dict_size;
            unsigned ch = text[pos + 1];
            r = child(q, ch);
            if (r == NONE) {
                link_child(q, ch, pos);
                c.match_len = 1;
                return;
            }
            c.match_len = 2;
        }
        unsigned match_len = c.match_len;
        for (;;) {
            unsigned j, match_pos;
            if (r >= dict_size) {
                j = MATCH_MAX;
                match_pos = r;
            } else {
                j = level[r];
                match_pos = position[r] & ~unsigned{PERCOLATE_FLAG};
            }
            if (match_pos >= pos) match_pos -= dict_size;
            c.match_pos = match_pos;
            const uint8_t* t1 = text + pos;
            const uint8_t* t2 = text + match_pos;
            while (match_len < j) {
                if (t1[match_len] != t2[match_len]) {
                    c.match_len = match_len;
                    split(r);
                    return;
                }
                ++match_len;
            }
            if (match_len >= MATCH_MAX) break;
            position[r] = static_cast<uint16_t>(pos);
            q = r;
            unsigned ch = t1[match_len];
            r = child(q, ch);
            if (r == NONE) {
                c.match_len = match_len;
                link_child(q, ch, pos);
                return;
            }
            ++match_len;
        }
        c.match_len = match_len;
        // A full-length match: the new leaf replaces the old one, which
        // keeps a pointer to its replacement.
        take_place(r, pos);
        parent[pos] = static_cast<uint16_t>(q);
        parent[r] = NONE;
        next[r] = static_cast<uint16_t>(pos);
    }

    // Removes leaf pos, the string one dictionary back.
    void remove() {
        const unsigned pos = c.pos;
        if (parent[pos] == NONE) return;
        unsigned r = prev[pos];
        unsigned s = next[pos];
        next[r] = static_cast<uint16_t>(s);
        prev[s] = static_cast<uint16_t>(r);
        r = parent[pos];
        parent[pos] = NONE;
        if (r >= dict_size) return;
        if (--child_count[r] > 1) return;

        unsigned t = position[r] & ~unsigned{PERCOLATE_FLAG};
        if (t >= pos) t -= dict_size;
        s = t;
        unsigned q = parent[r];
        unsigned u;
        while ((u = position[q]) & PERCOLATE_FLAG) {
            u &= ~unsigned{PERCOLATE_FLAG};
            if (u >= pos) u -= dict_size;
            if (u > s) s = u;
            position[q] = static_cast<uint16_t>(s | dict_size);
            q = parent[q];
        }
        if (q < dict_size) {
            if (u >= pos) u -= dict_size;
            if (u > s) s = u;
            position[q] = static_cast<uint16_t>(s | dict_size | PERCOLATE_FLAG);
        }

        // r has one child left: it takes r's place.
        s = child(r, text[t + level[r]]);
        unsigned a = prev[s];
        unsigned b = next[s];
        next[a] = static_cast<uint16_t>(b);
        prev[b] = static_cast<uint16_t>(a);
        take_place(r, s);
        parent[s] = parent[r];
        parent[r] = NONE;
        next[r] = static_cast<uint16_t>(c.free_node);
        c.free_node = r;
    }
};

void refill_point(Compressor& c) {
    c.put_next = c.text + c.dict_size + MATCH_MAX;
    c.put_end = c.text + 2 * c.dict_size + MATCH_MAX;
}

void idle_point(Compressor& c) {
    c.put_next = c.scratch;
    c.put_end = c.scratch + 1;
}

// One position further. False when the window had to slide and the caller
// must collect more input; the tree update then waits for the refill.
bool advance(Compressor& c, Tree& tree) {
    --c.ahead;
    if (++c.pos == 2 * c.dict_size) {
        std::memmove(c.text, c.text + c.dict_size, c.dict_size + MATCH_MAX);
        refill_point(c);
        return false;
    }
    tree.remove();
    tree.insert();
    return true;
}

void cut_match(Compressor& c) {
    if (static_cast<int>(c.match_len) > c.ahead) c.match_len = static_cast<unsigned>(c.ahead);
}

// The rest of a match's positions; false when it stopped for input.
bool skip(Compressor& c, Tree& tree) {
    while (c.skip_left > 0) {
        --c.skip_left;
        if (!advance(c, tree)) {
            c.state = State::REFILL_SKIP;
            return false;
        }
    }
    cut_match(c);
    return true;
}

// Decides between the previous position's match and a literal (lazy
// matching), once the current position's match is known.
bool emit_symbol(Compressor& c, Tree& tree) {
    cut_match(c);
    if (c.match_len > c.prev_match_len || c.prev_match_len < MATCH_MIN) {
        c.coder.output_literal(c.text[c.pos - 1]);
        return true;
    }
    c.coder.output_match(c.prev_match_len + (256 - MATCH_MIN),
                         (c.pos - c.prev_match_pos - 2) & (c.dict_size - 1));
    c.skip_left = c.prev_match_len - 1;
    return skip(c, tree);
}

enum class Resume { LOOP, AFTER_ADVANCE, IN_SKIP };

void encode(Compressor& c, Resume resume) {
    Tree tree(c);
    if (resume == Resume::AFTER_ADVANCE) {
        if (!emit_symbol(c, tree)) return;
    } else if (resume == Resume::IN_SKIP) {
        if (!skip(c, tree)) return;
    }
    while (c.ahead > 0) {
        c.prev_match_len = c.match_len;
        c.prev_match_pos = c.match_pos;
        if (!advance(c, tree)) {
            c.state = State::REFILL_MAIN;
            return;
        }
        if (!emit_symbol(c, tree)) return;
    }
    end_stream(c.coder);
    c.state = State::DONE;
}

void run_start(Compressor& c, int ahead) {
    c.state = State::START;
    c.ahead = ahead;
    c.given += static_cast<uint32_t>(ahead);
    c.match_len = 0;
    c.pos = c.dict_size;
    idle_point(c);
    Tree tree(c);
    tree.insert();
    cut_match(c);
    encode(c, Resume::LOOP);
}

void run_refill(Compressor& c, unsigned refill) {
    const bool in_skip = c.state == State::REFILL_SKIP || c.state == State::FLUSH_SKIP;
    c.ahead += static_cast<int>(refill);
    c.given += refill;
    c.pos = c.dict_size;
    idle_point(c);
    Tree tree(c);
    tree.remove();
    tree.insert();
    encode(c, in_skip ? Resume::IN_SKIP : Resume::AFTER_ADVANCE);
}

void release(Compressor& c) {
    block_coder_release(c.coder);
    c.text_block = platform::Block();
    c.node_block = platform::Block();
    c.text = c.level = c.child_count = nullptr;
    c.position = c.parent = c.prev = c.next = nullptr;
    idle_point(c);
}

}  // namespace

bool compressor_start(Compressor& c, OutputSink& sink, unsigned bits, platform::Memory& memory) {
    release(c);
    c.state = State::IDLE;
    c.dict_bits = c.dict_size = 0;
    c.pos = c.match_len = c.match_pos = c.prev_match_len = c.prev_match_pos = 0;
    c.skip_left = c.free_node = 0;
    c.ahead = 0;
    c.given = 0;
    if (bits < DICT_BITS_MIN || bits > DICT_BITS_MAX) return false;

    const unsigned dict_size = 1u << bits;
    const size_t inner = dict_size + 256;
    auto text = memory.near_heap.allocate(2 * dict_size + MATCH_MAX);
    if (!text) return false;
    const size_t node_bytes = inner * 2 + inner * 2 + 2 * dict_size * 2 * 2 + hash_slots(dict_size) * 2;
    auto nodes = memory.far_heap.allocate(node_bytes);
    if (!nodes) return false;
    if (!block_coder_allocate_tables(c.coder, bits + 1, memory) ||
        !block_coder_allocate_buffer(c.coder, memory.near_heap)) {
        block_coder_release(c.coder);
        return false;
    }
    c.text_block = std::move(*text);
    c.node_block = std::move(*nodes);
    c.dict_bits = bits;
    c.dict_size = dict_size;
    c.text = c.text_block.data();
    uint8_t* cursor = c.node_block.data();
    c.position = reinterpret_cast<uint16_t*>(cursor);
    cursor += inner * 2;
    c.parent = reinterpret_cast<uint16_t*>(cursor);
    cursor += 2 * dict_size * 2;
    c.prev = reinterpret_cast<uint16_t*>(cursor);
    cursor += 2 * dict_size * 2;
    c.next = reinterpret_cast<uint16_t*>(cursor);
    cursor += hash_slots(dict_size) * 2;
    c.level = cursor;
    cursor += inner;
    c.child_count = cursor;

    // The blocks start zeroed, which already clears the parents, the hash
    // heads and the roots' positions.
    for (unsigned i = dict_size; i < dict_size + 256; ++i) c.level[i] = 1;
    c.free_node = 1;
    for (unsigned i = 1; i < dict_size - 1; ++i) c.next[i] = static_cast<uint16_t>(i + 1);
    c.next[dict_size - 1] = NONE;

    block_coder_start(c.coder, sink);
    c.state = State::FILL;
    c.put_next = c.text + dict_size;
    c.put_end = c.text + 2 * dict_size + MATCH_MAX;
    return true;
}

void compressor_take_input(Compressor& c) {
    switch (c.state) {
        case State::FILL:
            run_start(c, static_cast<int>(c.dict_size + MATCH_MAX));
            break;
        case State::REFILL_MAIN:
        case State::REFILL_SKIP:
            run_refill(c, c.dict_size);
            break;
        default:
            idle_point(c);  // no stream running: the byte is dropped
            break;
    }
}

CompressResult compressor_finish(Compressor& c) {
    CompressResult result;
    if (c.state == State::IDLE || c.state == State::DONE) {
        release(c);
        c.state = State::IDLE;
        return result;
    }
    while (c.state != State::DONE) {
        switch (c.state) {
            case State::FILL:
                run_start(c, static_cast<int>(c.put_next - (c.text + c.dict_size)));
                break;
            case State::REFILL_MAIN:
            case State::REFILL_SKIP: {
                unsigned refill = static_cast<unsigned>(c.put_next - (c.text + c.dict_size + MATCH_MAX));
                c.state = c.state == State::REFILL_MAIN ? State::FLUSH_MAIN : State::FLUSH_SKIP;
                run_refill(c, refill);
                break;
            }
            default:
                c.state = State::DONE;  // not reached: the passing states end inside one call
                break;
        }
    }
    result.stored_size = c.coder.writer.written() + 1;
    result.given = c.given;
    result.output_ok = !c.coder.writer.failed();
    release(c);
    c.state = State::IDLE;
    return result;
}

}  // namespace image
