#pragma once
// The compressor's encoder: LZ77 with lazy matching over the search tree,
// one burst of work per dictionary's worth of input. It is a template on
// where its symbols go, a sink with
//   void literal(uint8_t byte);
//   void match(unsigned length_symbol, unsigned dist);  // 256-509; distance - 1
//   void end();                                         // the input is over
// compressor.cpp instantiates it with the stream's block coder only. A
// caller that wants the symbols elsewhere (the threaded compressor logs
// them) instantiates it in a file of its own, so the coder's path carries
// no test for that caller. Use a sink type local to the file (an unnamed
// namespace): the instantiation is then local too, and optimized as such.
#include <cstdint>
#include <cstring>

#include "image/block_coder.h"
#include "image/compressor.h"
#include "image/search_tree.h"

namespace image {

enum class EncodeStep { START, REFILL };

// The encoder for one dictionary size. The state lives in locals while a
// burst runs, where stores through the byte tables cannot force it to be
// reloaded.
template <unsigned BITS, class Sink>
class Encoder : NodeTables<BITS> {
    using T = NodeTables<BITS>;
    using T::parent, T::next, T::next_slot, T::prev, T::position, T::level, T::child_count,
        T::slot, T::head_slot;
    using State = Compressor::State;

public:
    static constexpr unsigned DICT_SIZE = T::DICT_SIZE;

    Encoder(Compressor& c, Sink sink)
        : T{c.nodes}, c_(c), sink_(sink), text_(c.text), pos_(c.pos), ahead_(c.ahead),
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

    void run(EncodeStep step) {
        if (step == EncodeStep::START) {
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
        sink_.end();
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
    // insert and remove take most of the time; they start on a cache line,
    // so that their loops' speed does not hang on where the linker happens
    // to place them (a few per cent either way).
    [[gnu::aligned(64)]] void insert() {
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
    [[gnu::aligned(64)]] void remove() {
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
            sink_.literal(text_[pos_ - 1]);
            return true;
        }
        const unsigned symbol = prev_match_len_ + (256 - MATCH_MIN);
        const unsigned dist = (pos_ - prev_match_pos_ - 2) & (DICT_SIZE - 1);
        sink_.match(symbol, dist);
        skip_left_ = prev_match_len_ - 1;
        return skip();
    }

    static void refill_point(Compressor& c) {
        c.put_next = c.text + DICT_SIZE + MATCH_MAX;
        c.put_end = c.text + 2 * DICT_SIZE + MATCH_MAX;
    }

    Compressor& c_;
    Sink sink_;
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


// Where the next input goes while the encoder works: a scratch byte.
inline void idle_point(Compressor& c) {
    c.put_next = c.scratch;
    c.put_end = c.scratch + 1;
}

template <class Sink>
void encode_burst(Compressor& c, EncodeStep step, Sink sink) {
    with_bits(c.dict_bits, [&](auto bits) {
        Encoder<bits, Sink> e(c, sink);
        e.run(step);
        e.save();
    });
}

template <class Sink>
void run_start(Compressor& c, int ahead, Sink sink) {
    c.state = Compressor::State::START;
    c.ahead = ahead;
    c.given += static_cast<uint32_t>(ahead);
    idle_point(c);
    encode_burst(c, EncodeStep::START, sink);
}

template <class Sink>
void run_refill(Compressor& c, unsigned refill, Sink sink) {
    c.ahead += static_cast<int>(refill);
    c.given += refill;
    idle_point(c);
    encode_burst(c, EncodeStep::REFILL, sink);
}

// compressor_take_input with the symbols going to sink: encodes when the
// look-ahead or the refill is complete.
template <class Sink>
void encode_input(Compressor& c, Sink sink) {
    using State = Compressor::State;
    switch (c.state) {
        case State::FILL:
            run_start(c, static_cast<int>(c.dict_size + MATCH_MAX), sink);
            break;
        case State::REFILL_MAIN:
        case State::REFILL_SKIP:
            run_refill(c, c.dict_size, sink);
            break;
        default:
            idle_point(c);  // no stream running: the byte is dropped
            break;
    }
}

// Ends the input of a running stream and encodes the rest of it, up to the
// sink's end.
template <class Sink>
void encode_rest(Compressor& c, Sink sink) {
    using State = Compressor::State;
    while (c.state != State::DONE) {
        switch (c.state) {
            case State::FILL:
                run_start(c, static_cast<int>(c.put_next - (c.text + c.dict_size)), sink);
                break;
            case State::REFILL_MAIN:
            case State::REFILL_SKIP: {
                unsigned refill = static_cast<unsigned>(c.put_next - (c.text + c.dict_size + MATCH_MAX));
                c.state = c.state == State::REFILL_MAIN ? State::FLUSH_MAIN : State::FLUSH_SKIP;
                run_refill(c, refill, sink);
                break;
            }
            default:
                c.state = State::DONE;  // not reached: the passing states end inside one call
                break;
        }
    }
}

}  // namespace image
