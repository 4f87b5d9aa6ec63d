#include "image/compressor.h"

#include <cstring>
#include <type_traits>

namespace image {

namespace {

using State = Compressor::State;
constexpr unsigned NONE = 0;

constexpr size_t hash_slots(unsigned dict_size) {
    return 3 * dict_size + (dict_size / 512 + 1) * 255 + 1;
}

enum class Step { START, REFILL };

// Calls f with the dictionary bits as a compile-time constant, so each size
// gets its own code.
template <class F>
decltype(auto) with_bits(unsigned bits, F&& f) {
    switch (bits) {
        case 10: return f(std::integral_constant<unsigned, 10>{});
        case 11: return f(std::integral_constant<unsigned, 11>{});
        case 12: return f(std::integral_constant<unsigned, 12>{});
        default: return f(std::integral_constant<unsigned, 13>{});
    }
}

// The tree's tables for one dictionary size. The sizes and the places of
// the tables in the node block are constants, so the hot loop addresses
// them from one base pointer.
template <unsigned BITS>
struct NodeTables {
    static constexpr unsigned DICT_SIZE = 1u << BITS;
    static constexpr unsigned INNER = DICT_SIZE + 256;  // internal nodes and roots
    static constexpr unsigned SHIFT = BITS - 9;
    static constexpr unsigned HEADS = hash_slots(DICT_SIZE) - 2 * DICT_SIZE;
    // The node block, in 16-bit slots: a parent and a chain link per node
    // side by side (a chain walk reads both), the hash heads, the backward
    // links, then position, level and child count of each internal node.
    // A backward link names the slot that points forward to the node, a
    // node's link or a hash head, so unlinking needs no test for either.
    static constexpr unsigned HEADS_AT = 2 * 2 * DICT_SIZE;
    static constexpr unsigned PREV_AT = HEADS_AT + HEADS;
    static constexpr unsigned INFO_AT = PREV_AT + 2 * DICT_SIZE;
    static constexpr size_t NODE_BYTES = (INFO_AT + 2 * INNER) * 2;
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

    static unsigned head_slot(unsigned q, unsigned ch) { return HEADS_AT + q + (ch << SHIFT); }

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
        return (s - HEADS_AT - parent(r)) >> SHIFT;
    }
};

// The encoder for one dictionary size. The state lives in locals while a
// burst runs, where stores through the byte tables cannot force it to be
// reloaded.
template <unsigned BITS>
class Encoder : NodeTables<BITS> {
    using T = NodeTables<BITS>;
    using T::parent, T::next, T::next_slot, T::prev, T::position, T::level, T::child_count,
        T::slot, T::head_slot;

public:
    static constexpr unsigned DICT_SIZE = T::DICT_SIZE;
    static constexpr size_t NODE_BYTES = T::NODE_BYTES;

    explicit Encoder(Compressor& c)
        : T{c.nodes}, c_(c), text_(c.text), pos_(c.pos), ahead_(c.ahead),
          match_len_(c.match_len), match_pos_(c.match_pos), prev_match_len_(c.prev_match_len),
          prev_match_pos_(c.prev_match_pos), skip_left_(c.skip_left), free_node_(c.free_node) {}

    void save() const {
        c_.pos = pos_;
        c_.ahead = ahead_;
        c_.match_len = match_len_;
        c_.match_pos = match_pos_;
        c_.prev_match_len = prev_match_len_;
        c_.prev_match_pos = prev_match_pos_;
        c_.skip_left = skip_left_;
        c_.free_node = free_node_;
    }

    // The roots and the free list of internal nodes; the rest of the
    // block is zero already.
    void init_tree() {
        for (unsigned i = DICT_SIZE; i < DICT_SIZE + 256; ++i) level(i) = 1;
        free_node_ = 1;
        for (unsigned i = 1; i < DICT_SIZE - 1; ++i) next(i) = static_cast<uint16_t>(i + 1);
        next(DICT_SIZE - 1) = NONE;
    }

    void run(Step step) {
        if (step == Step::START) {
            match_len_ = 0;
            pos_ = DICT_SIZE;
            insert();
            cut_match();
        } else {
            const bool in_skip = c_.state == State::REFILL_SKIP || c_.state == State::FLUSH_SKIP;
            pos_ = DICT_SIZE;
            remove();
            insert();
            if (in_skip ? !skip() : !emit_symbol()) return;
        }
        while (ahead_ > 0) {
            prev_match_len_ = match_len_;
            prev_match_pos_ = match_pos_;
            if (!advance()) {
                c_.state = State::REFILL_MAIN;
                return;
            }
            if (!emit_symbol()) return;
        }
        if (!c_.log) end_stream(c_.coder);
        c_.state = State::DONE;
    }

private:
    unsigned child(unsigned q, unsigned ch) const {
        unsigned r = slot(head_slot(q, ch));
        parent(NONE) = static_cast<uint16_t>(q);  // stops the search at "none"
        while (parent(r) != q) r = next(r);
        return r;
    }

    void link_child(unsigned q, unsigned ch, unsigned r) const {
        unsigned h = head_slot(q, ch);
        unsigned t = slot(h);
        slot(h) = static_cast<uint16_t>(r);
        next(r) = static_cast<uint16_t>(t);
        prev(t) = static_cast<uint16_t>(next_slot(r));
        prev(r) = static_cast<uint16_t>(h);
        parent(r) = static_cast<uint16_t>(q);
        ++child_count(q);
    }

    void unlink(unsigned r) const {
        unsigned p = prev(r);
        unsigned n = next(r);
        slot(p) = static_cast<uint16_t>(n);
        prev(n) = static_cast<uint16_t>(p);
    }

    // Puts node to in from's place in from's chain.
    void take_place(unsigned from, unsigned to) const {
        unsigned t = prev(from);
        prev(to) = static_cast<uint16_t>(t);
        slot(t) = static_cast<uint16_t>(to);
        t = next(from);
        next(to) = static_cast<uint16_t>(t);
        prev(t) = static_cast<uint16_t>(next_slot(to));
    }

    void split(unsigned old) {
        unsigned node = free_node_;
        free_node_ = next(node);
        child_count(node) = 0;
        take_place(old, node);
        parent(node) = parent(old);
        level(node) = static_cast<uint8_t>(match_len_);
        position(node) = static_cast<uint16_t>(pos_);
        link_child(node, text_[match_pos_ + match_len_], old);
        link_child(node, text_[pos_ + match_len_], pos_);
    }

    // Finds the longest match for the string at pos and inserts it as a leaf.
    void insert() {
        const unsigned pos = pos_;
        unsigned q, r;
        if (match_len_ >= 4) {
            // The previous position's match, one byte shorter, is where
            // this position's search starts.
            --match_len_;
            r = (match_pos_ + 1) | DICT_SIZE;
            while ((q = parent(r)) == NONE) r = next(r);
            while (level(q) >= match_len_) {
                r = q;
                q = parent(q);
            }
            unsigned t = q;
            while (position(t) & PERCOLATE_FLAG) {
                position(t) = static_cast<uint16_t>(pos);
                t = parent(t);
            }
            if (t < DICT_SIZE) position(t) = static_cast<uint16_t>(pos | PERCOLATE_FLAG);
        } else {
            q = text_[pos] + DICT_SIZE;
            unsigned ch = text_[pos + 1];
            r = child(q, ch);
            if (r == NONE) {
                link_child(q, ch, pos);
                match_len_ = 1;
                return;
            }
            match_len_ = 2;
        }
        unsigned match_len = match_len_;
        const uint8_t* t1 = text_ + pos;
        for (;;) {
            unsigned j, match_pos;
            if (r >= DICT_SIZE) {
                j = MATCH_MAX;
                match_pos = r;
            } else {
                j = level(r);
                match_pos = position(r) & ~unsigned{PERCOLATE_FLAG};
            }
            if (match_pos >= pos) match_pos -= DICT_SIZE;
            match_pos_ = match_pos;
            const uint8_t* t2 = text_ + match_pos;
            while (match_len < j) {
                if (t1[match_len] != t2[match_len]) {
                    match_len_ = match_len;
                    split(r);
                    return;
                }
                ++match_len;
            }
            if (match_len >= MATCH_MAX) break;
            position(r) = static_cast<uint16_t>(pos);
            q = r;
            unsigned ch = t1[match_len];
            r = child(q, ch);
            if (r == NONE) {
                match_len_ = match_len;
                link_child(q, ch, pos);
                return;
            }
            ++match_len;
        }
        match_len_ = match_len;
        // A full-length match: the new leaf replaces the old one, which
        // keeps a pointer to its replacement.
        take_place(r, pos);
        parent(pos) = static_cast<uint16_t>(q);
        parent(r) = NONE;
        next(r) = static_cast<uint16_t>(pos);
    }

    // Removes leaf pos, the string one dictionary back.
    void remove() {
        const unsigned pos = pos_;
        if (parent(pos) == NONE) return;
        unlink(pos);
        unsigned r = parent(pos);
        parent(pos) = NONE;
        if (r >= DICT_SIZE) return;
        if (--child_count(r) > 1) return;

        unsigned t = position(r) & ~unsigned{PERCOLATE_FLAG};
        if (t >= pos) t -= DICT_SIZE;
        unsigned s = t;
        unsigned q = parent(r);
        unsigned u;
        while ((u = position(q)) & PERCOLATE_FLAG) {
            u &= ~unsigned{PERCOLATE_FLAG};
            if (u >= pos) u -= DICT_SIZE;
            if (u > s) s = u;
            position(q) = static_cast<uint16_t>(s | DICT_SIZE);
            q = parent(q);
        }
        if (q < DICT_SIZE) {
            if (u >= pos) u -= DICT_SIZE;
            if (u > s) s = u;
            position(q) = static_cast<uint16_t>(s | DICT_SIZE | PERCOLATE_FLAG);
        }

        // r has one child left: it takes r's place.
        s = child(r, text_[t + level(r)]);
        unlink(s);
        take_place(r, s);
        parent(s) = parent(r);
        parent(r) = NONE;
        next(r) = static_cast<uint16_t>(free_node_);
        free_node_ = r;
    }

    // One position further. False when the window had to slide and the
    // caller must collect more input; the tree update then waits for it.
    bool advance() {
        --ahead_;
        if (++pos_ == 2 * DICT_SIZE) {
            std::memmove(text_, text_ + DICT_SIZE, DICT_SIZE + MATCH_MAX);
            refill_point(c_);
            return false;
        }
        remove();
        insert();
        return true;
    }

    void cut_match() {
        if (static_cast<int>(match_len_) > ahead_) match_len_ = static_cast<unsigned>(ahead_);
    }

    // The rest of a match's positions; false when it stopped for input.
    bool skip() {
        while (skip_left_ > 0) {
            --skip_left_;
            if (!advance()) {
                c_.state = State::REFILL_SKIP;
                return false;
            }
        }
        cut_match();
        return true;
    }

    // Decides between the previous position's match and a literal (lazy
    // matching), once the current position's match is known.
    bool emit_symbol() {
        cut_match();
        if (match_len_ > prev_match_len_ || prev_match_len_ < MATCH_MIN) {
            if (c_.log) c_.log->push_back(text_[pos_ - 1]);
            else c_.coder.output_literal(text_[pos_ - 1]);
            return true;
        }
        const unsigned symbol = prev_match_len_ + (256 - MATCH_MIN);
        const unsigned dist = (pos_ - prev_match_pos_ - 2) & (DICT_SIZE - 1);
        if (c_.log) c_.log->push_back(symbol | dist << 9);
        else c_.coder.output_match(symbol, dist);
        skip_left_ = prev_match_len_ - 1;
        return skip();
    }

    static void refill_point(Compressor& c) {
        c.put_next = c.text + DICT_SIZE + MATCH_MAX;
        c.put_end = c.text + 2 * DICT_SIZE + MATCH_MAX;
    }

    Compressor& c_;
    uint8_t* const text_;
    unsigned pos_;
    int ahead_;
    unsigned match_len_;
    unsigned match_pos_;
    unsigned prev_match_len_;
    unsigned prev_match_pos_;
    unsigned skip_left_;
    unsigned free_node_;
};

template <unsigned BITS>
void run_step(Compressor& c, Step step) {
    Encoder<BITS> e(c);
    e.run(step);
    e.save();
}

void run(Compressor& c, Step step) {
    with_bits(c.dict_bits, [&](auto bits) { run_step<bits>(c, step); });
}

template <unsigned BITS>
void init_tree_for(Compressor& c) {
    Encoder<BITS> e(c);
    e.init_tree();
    e.save();
}

size_t node_bytes(unsigned bits) {
    return with_bits(bits, [](auto b) { return Encoder<b>::NODE_BYTES; });
}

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

void idle_point(Compressor& c) {
    c.put_next = c.scratch;
    c.put_end = c.scratch + 1;
}

void run_start(Compressor& c, int ahead) {
    c.state = State::START;
    c.ahead = ahead;
    c.given += static_cast<uint32_t>(ahead);
    idle_point(c);
    run(c, Step::START);
}

void run_refill(Compressor& c, unsigned refill) {
    c.ahead += static_cast<int>(refill);
    c.given += refill;
    idle_point(c);
    run(c, Step::REFILL);
}

void release(Compressor& c) {
    block_coder_release(c.coder);
    c.text_block = platform::Block();
    c.node_block = platform::Block();
    c.text = c.nodes = nullptr;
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
    auto text = memory.near_heap.allocate(2 * dict_size + MATCH_MAX);
    if (!text) return false;
    auto nodes = memory.far_heap.allocate(node_bytes(bits));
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
    c.nodes = c.node_block.data();
    with_bits(bits, [&](auto b) { init_tree_for<b>(c); });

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

void code_logged_symbols(BlockCoder& coder, std::span<const uint32_t> symbols) {
    for (uint32_t s : symbols) {
        if (logged_literal(s)) coder.output_literal(static_cast<uint8_t>(s));
        else coder.output_match(s & 511, s >> 9);
    }
}

void compressor_code_logged(Compressor& c, std::span<const uint32_t> symbols) {
    if (c.state == State::IDLE || c.state == State::DONE) return;
    code_logged_symbols(c.coder, symbols);
}

namespace {

// Frees everything and reports what reached the stream.
CompressResult close_stream(Compressor& c, uint32_t given) {
    CompressResult result;
    result.stored_size = c.coder.writer.written() + 1;
    result.given = given;
    result.output_ok = !c.coder.writer.failed();
    release(c);
    c.state = State::IDLE;
    return result;
}

// No stream runs: frees whatever a failed start left and reports nothing.
CompressResult no_stream(Compressor& c) {
    release(c);
    c.state = State::IDLE;
    return {};
}

}  // namespace

CompressResult compressor_finish_logged(Compressor& c, uint32_t given) {
    if (c.state == State::IDLE || c.state == State::DONE) return no_stream(c);
    end_stream(c.coder);
    return close_stream(c, given);
}

CompressResult compressor_finish_appended(Compressor& c, uint32_t given) {
    if (c.state == State::IDLE || c.state == State::DONE) return no_stream(c);
    end_appended_stream(c.coder);
    return close_stream(c, given);
}

CompressResult compressor_finish(Compressor& c) {
    if (c.state == State::IDLE || c.state == State::DONE) return no_stream(c);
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
    return close_stream(c, c.given);
}

}  // namespace image
