/*
 * Turns literals and matches into Huffman-coded blocks. Symbols gather in the block buffer in
 * groups of eight behind a flag byte while their frequencies are counted. When another group might
 * not fit, or a caller ends the block, emit_block builds codes from the counts, writes their
 * length tables and replays the buffer through them. The small length and code arrays serve two
 * alphabets in turn, so the order of steps within a block matters. Tables and buffer must both be
 * allocated before block_coder_start.
 */
#include "image/block_coder.h"

#include <cstring>

namespace image {

namespace {

// Drops trailing zeros: lengths 3, 0, 2, 0, 0 give 3, and all zeros give 0.
unsigned trimmed_length(const uint8_t* lengths, unsigned n) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

template <typename T>
T* carve(uint8_t*& cursor, size_t count) {
    T* p = reinterpret_cast<T*>(cursor);
    cursor += count * sizeof(T);
    return p;
}

// Must add up to what the carve calls below take. The 16-bit arrays are carved before the byte
// arrays, which keeps them at even offsets.
constexpr size_t tables_bytes(unsigned dist_symbols) {
    return (2 * LITLEN_SYMBOLS - 1) * 2 * 3       // litlen_freq, left, right
           + LITLEN_SYMBOLS * 2                   // litlen_code
           + (2 * dist_symbols - 1) * 2           // dist_freq
           + (2 * LENCODE_SYMBOLS - 1) * 2        // lencode_freq
           + SMALL_TABLE_SYMBOLS * 2              // small_code
           + LITLEN_SYMBOLS + SMALL_TABLE_SYMBOLS;  // litlen_len, small_len
}

}  // namespace

bool block_coder_allocate_tables(BlockCoder& coder, unsigned dist_symbols, platform::Memory& memory) {
    auto tables = memory.near_heap.allocate(tables_bytes(dist_symbols));
    if (!tables) return false;
    // Both blocks stay in locals until the second allocation has succeeded, so a failure leaves
    // the coder unchanged.
    auto heap = memory.far_heap.allocate((LITLEN_SYMBOLS + 1) * 2);
    if (!heap) return false;
    coder.tables = std::move(*tables);
    coder.heap_table = std::move(*heap);
    coder.dist_symbols = dist_symbols;

    uint8_t* cursor = coder.tables.data();
    coder.litlen_freq = carve<uint16_t>(cursor, 2 * LITLEN_SYMBOLS - 1);
    coder.left = carve<uint16_t>(cursor, 2 * LITLEN_SYMBOLS - 1);
    coder.right = carve<uint16_t>(cursor, 2 * LITLEN_SYMBOLS - 1);
    coder.litlen_code = carve<uint16_t>(cursor, LITLEN_SYMBOLS);
    coder.dist_freq = carve<uint16_t>(cursor, 2 * dist_symbols - 1);
    coder.lencode_freq = carve<uint16_t>(cursor, 2 * LENCODE_SYMBOLS - 1);
    coder.small_code = carve<uint16_t>(cursor, SMALL_TABLE_SYMBOLS);
    coder.litlen_len = carve<uint8_t>(cursor, LITLEN_SYMBOLS);
    coder.small_len = carve<uint8_t>(cursor, SMALL_TABLE_SYMBOLS);
    coder.heap = reinterpret_cast<uint16_t*>(coder.heap_table.data());
    return true;
}

bool block_coder_allocate_buffer(BlockCoder& coder, platform::Heap& near_heap) {
    size_t size = BLOCK_BUFFER_SIZE;
    for (;;) {
        if (auto block = near_heap.allocate(size)) {
            coder.buffer = std::move(*block);
            coder.block = coder.buffer.data();
            coder.block_size = size;
            return true;
        }
        // Dividing first rounds down to a multiple of 9: 16384, 14742, 13266 and so on to 4131;
        // the next size, 3717, is under the minimum and ends the search.
        size = size / 10 * 9;
        if (size < BLOCK_BUFFER_MIN) return false;
    }
}

void block_coder_start(BlockCoder& coder, OutputSink& sink) {
    coder.block[0] = 0;
    // Only the entries of real symbols are cleared here; the arrays are nearly twice as long.
    std::memset(coder.litlen_freq, 0, LITLEN_SYMBOLS * 2);
    std::memset(coder.dist_freq, 0, coder.dist_symbols * 2);
    coder.block_pos = 0;
    coder.flag_pos = 0;
    // With an empty mask the first symbol opens a group through new_group, which sets up the flag
    // byte.
    coder.flag_mask = 0;
    coder.writer.start(sink);
}

void block_coder_release(BlockCoder& coder) {
    coder.tables = platform::Block();
    coder.heap_table = platform::Block();
    coder.buffer = platform::Block();
    coder.litlen_freq = coder.litlen_code = coder.dist_freq = coder.lencode_freq = nullptr;
    coder.small_code = coder.left = coder.right = coder.heap = nullptr;
    coder.litlen_len = coder.small_len = coder.block = nullptr;
    coder.block_size = coder.block_pos = coder.flag_pos = 0;
    coder.flag_mask = coder.dist_symbols = 0;
}

void BlockCoder::new_group() {
    flag_mask = 0x80;
    // A group takes at most 25 bytes, one of flags and eight matches of 3, so one starting at
    // block_size - 25 just fits. BlockCutter uses the same limit and has to change with this one.
    // The symbol being added is not counted yet, so the block holds whole groups only.
    if (block_pos >= block_size - 24) {
        emit_block(*this);
        block_pos = 0;
    }
    flag_pos = block_pos;
    block[flag_pos] = 0;
    ++block_pos;
}

void write_length_table(BitWriter& writer, const uint8_t* lengths, unsigned n_all,
                        unsigned count_bits, int special) {
    const unsigned n = trimmed_length(lengths, n_all);
    writer.write_bits(count_bits, n);
    unsigned i = 0;
    while (i < n) {
        unsigned k = lengths[i++];
        if (k <= 6) {
            writer.write_bits(3, k);
        } else {
            // Lengths from 7 up are written as k - 4 ones and a zero: 7 gives 1110, 8 gives 11110.
            writer.write_bits(k - 3, (1u << (k - 3)) - 2);
        }
        // After the third length, a 2-bit field tells how many of entries 3 to 5 are zero and
        // skipped: if 3 and 4 are zero and 5 is not, it holds 2. With n below 3 the field is not
        // written.
        if (static_cast<int>(i) == special) {
            // Zeros at 3 to 5 are counted also past n: the table behind
            // the lengths is all zeros.
            while (i < 6 && lengths[i] == 0) ++i;
            writer.write_bits(2, i - 3);
        }
    }
}

// Must split zero runs exactly as write_litlen_lengths does, since the code for its symbols is
// built from these counts.
void count_lencode_freq(const uint8_t* litlen_len, uint16_t* lencode_freq) {
    for (unsigned i = 0; i < LENCODE_SYMBOLS; ++i) lencode_freq[i] = 0;
    const unsigned n = trimmed_length(litlen_len, LITLEN_SYMBOLS);
    unsigned i = 0;
    while (i < n) {
        unsigned k = litlen_len[i++];
        if (k != 0) {
            ++lencode_freq[k + 2];
            continue;
        }
        unsigned run = 1;
        while (i < n && litlen_len[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            lencode_freq[0] = static_cast<uint16_t>(lencode_freq[0] + run);
        } else if (run <= 18) {
            // Symbol 1 covers runs of 3 to 18 with its 4 extra bits, and symbol 2 starts at 20, so
            // a run of 19 is split into a single zero and a run of 18.
            ++lencode_freq[1];
        } else if (run == 19) {
            ++lencode_freq[0];
            ++lencode_freq[1];
        } else {
            ++lencode_freq[2];
        }
    }
}

void write_litlen_lengths(BitWriter& writer, const uint8_t* litlen_len, const uint8_t* lencode_len,
                          const uint16_t* lencode_code) {
    const unsigned n = trimmed_length(litlen_len, LITLEN_SYMBOLS);
    writer.write_bits(LITLEN_COUNT_BITS, n);
    auto put = [&](unsigned symbol) { writer.write_bits(lencode_len[symbol], lencode_code[symbol]); };
    unsigned i = 0;
    while (i < n) {
        unsigned k = litlen_len[i++];
        if (k != 0) {
            put(k + 2);
            continue;
        }
        unsigned run = 1;
        while (i < n && litlen_len[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (unsigned r = 0; r < run; ++r) put(0);
        } else if (run <= 18) {
            put(1);
            writer.write_bits(4, run - 3);
        } else if (run == 19) {
            put(0);
            put(1);
            writer.write_bits(4, 15);
        } else {
            put(2);
            // Trimming leaves a nonzero length after every run, so a run is at most 509 and run -
            // 20 fits the 9 bits.
            writer.write_bits(LITLEN_COUNT_BITS, run - 20);
        }
    }
}

void emit_block(BlockCoder& coder) {
    BitWriter& w = coder.writer;
    const HuffmanWork work{coder.left, coder.right, coder.heap};

    unsigned root = build_code(LITLEN_SYMBOLS, coder.litlen_freq, coder.litlen_len, coder.litlen_code, work);
    // The root's frequency is the number of symbols in the buffer, also when the root is itself
    // the only symbol used.
    const unsigned size = coder.litlen_freq[root];
    w.write_bits(16, size);
    if (root >= LITLEN_SYMBOLS) {
        count_lencode_freq(coder.litlen_len, coder.lencode_freq);
        unsigned lroot = build_code(LENCODE_SYMBOLS, coder.lencode_freq, coder.small_len, coder.small_code, work);
        if (lroot >= LENCODE_SYMBOLS) {
            write_length_table(w, coder.small_len, LENCODE_SYMBOLS, LENCODE_COUNT_BITS, LENCODE_SPECIAL);
        } else {
            // A count of zero followed by a symbol stands for a code with that one symbol, so no
            // lengths are sent.
            w.write_bits(LENCODE_COUNT_BITS, 0);
            w.write_bits(LENCODE_COUNT_BITS, lroot);
        }
        write_litlen_lengths(w, coder.litlen_len, coder.small_len, coder.small_code);
    } else {
        // A root below LITLEN_SYMBOLS is a symbol, not a tree node: both tables are sent as empty,
        // with root as the symbol, 28 bits in all.
        w.write_bits(LENCODE_COUNT_BITS, 0);
        w.write_bits(LENCODE_COUNT_BITS, 0);
        w.write_bits(LITLEN_COUNT_BITS, 0);
        w.write_bits(LITLEN_COUNT_BITS, root);
    }

    // This overwrites small_len and small_code, so the literal/length lengths coded with them must
    // be written by now.
    root = build_code(coder.dist_symbols, coder.dist_freq, coder.small_len, coder.small_code, work);
    if (root >= coder.dist_symbols) {
        write_length_table(w, coder.small_len, coder.dist_symbols, DIST_COUNT_BITS, NO_SPECIAL);
    } else {
        w.write_bits(DIST_COUNT_BITS, 0);
        w.write_bits(DIST_COUNT_BITS, root);
    }

    const uint8_t* buf = coder.block;
    const uint8_t* litlen_len = coder.litlen_len;
    const uint16_t* litlen_code = coder.litlen_code;
    const uint8_t* dist_len = coder.small_len;
    const uint16_t* dist_code = coder.small_code;
    size_t pos = 0;
    unsigned flags = 0;
    for (unsigned i = 0; i < size; ++i) {
        // Flag bytes sit where new_group put them, one ahead of every eight symbols, with the
        // first symbol's flag in the top bit.
        if (i % 8 == 0) {
            flags = buf[pos++];
        } else {
            flags <<= 1;
        }
        if (flags & 0x80) {
            unsigned c = buf[pos] + 256u;
            unsigned p = (unsigned{buf[pos + 1]} << 8) | buf[pos + 2];
            pos += 3;
            w.write_bits(litlen_len[c], litlen_code[c]);
            unsigned q = static_cast<unsigned>(std::bit_width(p));
            w.write_bits(dist_len[q], dist_code[q]);
            // The class q implies the top bit, so only the bits below it follow, and write_bits
            // masks off the rest: p = 5 has q = 3 and sends 01. Classes 0 and 1 need no extra
            // bits.
            if (q > 1) w.write_bits(q - 1, p);
        } else {
            unsigned c = buf[pos++];
            w.write_bits(litlen_len[c], litlen_code[c]);
        }
    }
    // block_pos is left as it is; new_group and end_block reset it themselves.
    std::memset(coder.litlen_freq, 0, LITLEN_SYMBOLS * 2);
    std::memset(coder.dist_freq, 0, coder.dist_symbols * 2);
}

void end_block(BlockCoder& coder) {
    emit_block(coder);
    coder.block_pos = 0;
    coder.flag_mask = 0;  // the next symbol starts a group at the buffer's start
}

void end_stream(BlockCoder& coder) {
    // Neither the buffer position nor the flag mask is reset here, so block_coder_start must come
    // before any further symbols.
    emit_block(coder);
    end_appended_stream(coder);
}

void end_appended_stream(BlockCoder& coder) {
    // Seven zeros complete any partly filled byte: 3 pending bits become 10, the flush writes one
    // byte, and the 2 bits of padding left over stay behind.
    coder.writer.write_bits(7, 0);
    coder.writer.flush();
}

}  // namespace image
