/*
 * Decodes the image stream one window at a time. decompressor_start takes the memory, lays out the
 * tables and fills the bit buffer; decompressor_read then runs decode_piece, which reads a block
 * header when the symbol count runs out and writes literals and matches into the window from
 * offset 0. The window is also the match history, so the caller must leave its bytes unchanged
 * between reads. A match cut off by the window's end waits in pending_len and pending_src for the
 * next call. The input's end is found by comparing the bits used with the bytes delivered.
 */
#include "image/decompressor.h"

#include <array>
#include <cstring>

#include "image/block_coder.h"

namespace image {

namespace {

// In the tables and trees an index below the symbol count is a symbol, and one from there up is a
// tree node. A full binary tree with N leaves has N - 1 inner nodes, hence 2N - 1 indices.
constexpr unsigned NODE_SLOTS = 2 * LITLEN_SYMBOLS - 1;

// FULL means the window is filled and more may follow. ENDED still delivers the bytes decoded
// before it; CORRUPT drops those of the current piece.
enum class Status { OK, FULL, ENDED, CORRUPT };

void fill_input(Decompressor& d, BitReader& br) {
    size_t n = d.source != nullptr ? d.source->read({d.input, sizeof d.input}) : 0;
    if (n > sizeof d.input) n = sizeof d.input;
    br.in_next = d.input;
    br.in_end = d.input + n;
    // A read of no bytes counts as the end for good: once end_met is set, refill does not ask the
    // source again.
    if (n == 0) {
        br.end_met = true;
    } else {
        br.real_bytes += n;
    }
}

// Keeps at least 57 bits in the buffer; past the end of the input the bits
// are zeros.
void refill(Decompressor& d, BitReader& br) {
    while (br.avail <= 56) {
        if (br.in_next == br.in_end && !br.end_met) fill_input(d, br);
        // The new byte goes right below the valid bits: with avail 56 the shift is 0 and the
        // buffer is full. Zeros past the end raise fed_bytes but not real_bytes, and past_end
        // relies on that difference.
        uint64_t b = br.in_next != br.in_end ? *br.in_next++ : 0;
        br.buffer |= b << (56 - br.avail);
        br.avail += 8;
        ++br.fed_bytes;
    }
}

inline unsigned peek16(const BitReader& br) { return static_cast<unsigned>(br.buffer >> 48); }

inline void consume(Decompressor& d, BitReader& br, unsigned n) {
    br.buffer <<= n;
    br.avail -= n;
    // At least 32 bits are left after any consume, so a 16-bit peek or a walk through the longest
    // code needs no check of its own.
    if (br.avail < 32) refill(d, br);
}

inline unsigned read_bits(Decompressor& d, BitReader& br, unsigned n) {
    // Without this the shift below would be by 64, which is undefined for a 64-bit value.
    if (n == 0) return 0;
    unsigned x = static_cast<unsigned>(br.buffer >> (64 - n));
    consume(d, br, n);
    return x;
}

// Walks an overflow tree from node j with the bits after the first
// table_bits of the buffer.
inline unsigned walk(const Decompressor& d, const BitReader& br, unsigned j, unsigned nchar,
                     unsigned table_bits) {
    // With table_bits 12 this is bit 51, the 13th from the top.
    uint64_t mask = uint64_t{1} << (63 - table_bits);
    do {
        j = (br.buffer & mask) ? d.right[j] : d.left[j];
        mask >>= 1;
    } while (j >= nchar);
    return j;
}

// Builds the lookup table of a canonical code with the given lengths (each
// at most 16). False unless the lengths form a complete prefix code; all
// lengths zero is taken as a code whose only symbol is 0, taking no bits.
bool build_decode_table(Decompressor& d, unsigned nchar, const uint8_t* lengths, unsigned table_bits,
                        uint16_t* table) {
    std::array<uint32_t, 18> count{};
    std::array<uint32_t, 18> start{};
    std::array<uint32_t, 18> weight{};
    for (unsigned i = 0; i < nchar; ++i) ++count[lengths[i]];
    // start[k] is the first code of length k, left-aligned in 16 bits. Lengths 1, 2, 2 give
    // start[2] = 32768 and start[3] = 65536; that total, carried up to start[17], shows that the
    // code space is exactly used up.
    for (unsigned k = 1; k <= 16; ++k) start[k + 1] = start[k] + (count[k] << (16 - k));
    if (start[17] != (1u << 16) && start[17] != 0) return false;

    const unsigned jut = 16 - table_bits;
    const uint32_t table_size = 1u << table_bits;
    // Codes that fit the table are rescaled from 16-bit codes to table indices. With 8 table bits
    // a code of length 3 fills 1 << 5 = 32 entries in a row.
    for (unsigned k = 1; k <= table_bits; ++k) {
        start[k] >>= jut;
        weight[k] = 1u << (table_bits - k);
    }
    for (unsigned k = table_bits + 1; k <= 16; ++k) weight[k] = 1u << (16 - k);
    // Entries that begin longer codes are cleared, since 0 means "no node yet" below. When all
    // lengths are zero this clears the whole table, so each lookup gives symbol 0.
    for (uint32_t i = start[table_bits + 1] >> jut; i < table_size; ++i) table[i] = 0;

    // Nodes are numbered from nchar up, which keeps two trees apart in left and right: a distance
    // code of 16 symbols uses nodes 16 to 30, far below the first literal/length node.
    unsigned next_node = nchar;
    const uint32_t bit = 1u << (15 - table_bits);
    for (unsigned ch = 0; ch < nchar; ++ch) {
        unsigned len = lengths[ch];
        if (len == 0) continue;
        uint32_t next_code = start[len] + weight[len];
        if (len <= table_bits) {
            for (uint32_t i = start[len]; i < next_code; ++i) table[i] = static_cast<uint16_t>(ch);
        } else {
            uint32_t k = start[len];
            uint16_t* p = &table[k >> jut];
            // One tree level for each bit beyond the table. With 8 table bits a code of length 10
            // passes two nodes, and the symbol goes into the child slot of the second.
            for (unsigned i = len - table_bits; i > 0; --i) {
                if (*p == 0) {
                    if (next_node >= NODE_SLOTS) return false;
                    // The arrays still hold the trees of earlier blocks, so a new node's children
                    // must be cleared before they are tested for 0.
                    d.left[next_node] = d.right[next_node] = 0;
                    *p = static_cast<uint16_t>(next_node++);
                }
                p = (k & bit) ? &d.right[*p] : &d.left[*p];
                k <<= 1;
            }
            *p = static_cast<uint16_t>(ch);
        }
        start[len] = next_code;
    }
    return true;
}

// The code-length code (19, 5 bits, special 3) or the distance code
// (dist_symbols, 4 bits, no special position) into small_len/small_table.
bool read_small_code(Decompressor& d, BitReader& br, unsigned nn, unsigned count_bits, int special) {
    unsigned n = read_bits(d, br, count_bits);
    // A count of 0 announces a code with a single symbol. Its length stays 0, so decoding it takes
    // no bits, and each table entry names it.
    if (n == 0) {
        unsigned c = read_bits(d, br, count_bits);
        if (c >= nn) return false;
        std::memset(d.small_len, 0, nn);
        for (unsigned i = 0; i < (1u << SMALL_TABLE_BITS); ++i) d.small_table[i] = static_cast<uint16_t>(c);
        return true;
    }
    if (n > nn) return false;
    unsigned i = 0;
    while (i < n) {
        unsigned bits = peek16(br);
        unsigned c = bits >> 13;
        // Lengths 0 to 6 are plain 3-bit numbers; from 7 on, each further 1 bit adds one and a 0
        // ends the run. So 1110 is 7 and 11110 is 8, which is c - 3 bits. A length above 16 is
        // refused because the table builder's arrays stop there.
        if (c == 7) {
            for (unsigned mask = 1u << 12; mask != 0 && (bits & mask); mask >>= 1) ++c;
            if (c > 16) return false;
        }
        consume(d, br, c < 7 ? 3 : c - 3);
        d.small_len[i++] = static_cast<uint8_t>(c);
        // Once the special number of lengths has been read, a 2-bit count gives 0 to 3 further
        // lengths of zero.
        if (static_cast<int>(i) == special) {
            for (unsigned z = read_bits(d, br, 2); z > 0 && i < nn; --z) d.small_len[i++] = 0;
        }
    }
    while (i < nn) d.small_len[i++] = 0;
    return build_decode_table(d, nn, d.small_len, SMALL_TABLE_BITS, d.small_table);
}

// Reads the literal/length code's own lengths through the code in small_table. It must therefore
// run after the code-length code is read and before the distance code replaces it there.
bool read_litlen_code(Decompressor& d, BitReader& br) {
    unsigned n = read_bits(d, br, LITLEN_COUNT_BITS);
    if (n == 0) {
        unsigned c = read_bits(d, br, LITLEN_COUNT_BITS);
        if (c >= LITLEN_SYMBOLS) return false;
        std::memset(d.litlen_len, 0, LITLEN_SYMBOLS);
        for (unsigned i = 0; i < (1u << LITLEN_TABLE_BITS); ++i) d.litlen_table[i] = static_cast<uint16_t>(c);
        return true;
    }
    if (n > LITLEN_SYMBOLS) return false;
    unsigned i = 0;
    while (i < n) {
        unsigned c = d.small_table[peek16(br) >> 8];
        if (c >= LENCODE_SYMBOLS) c = walk(d, br, c, LENCODE_SYMBOLS, SMALL_TABLE_BITS);
        consume(d, br, d.small_len[c]);
        if (c >= 3) {
            d.litlen_len[i++] = static_cast<uint8_t>(c - 2);
            continue;
        }
        // Symbols 0 to 2 stand for runs of zero lengths: one, 3 to 18, or 20 and more. Symbol 1
        // followed by the bits 0101 gives 5 + 3 = 8 zeros. Higher symbols are a length plus 2.
        unsigned run = c == 0 ? 1 : c == 1 ? read_bits(d, br, 4) + 3 : read_bits(d, br, LITLEN_COUNT_BITS) + 20;
        // A run may go past n but not past the array.
        if (i + run > LITLEN_SYMBOLS) return false;
        std::memset(d.litlen_len + i, 0, run);
        i += run;
    }
    std::memset(d.litlen_len + i, 0, LITLEN_SYMBOLS - i);
    return build_decode_table(d, LITLEN_SYMBOLS, d.litlen_len, LITLEN_TABLE_BITS, d.litlen_table);
}

Status read_block_header(Decompressor& d, BitReader& br) {
    // A block of no symbols leaves the count at 0, so the next header is read at once.
    while (d.block_symbols == 0) {
        // The header's first bit, for the end test below. With 100 real bytes, a start at bit 793
        // leaves 7 bits and can be the stream's end; a start at 792 means the data was cut.
        const uint64_t at = br.consumed_bits();
        d.block_symbols = read_bits(d, br, 16);
        bool ok = read_small_code(d, br, LENCODE_SYMBOLS, LENCODE_COUNT_BITS, LENCODE_SPECIAL) &&
                  read_litlen_code(d, br) &&
                  read_small_code(d, br, d.dist_symbols, DIST_COUNT_BITS, NO_SPECIAL);
        // Bits past the end of the input are not part of the stream, so a
        // header that needs them ends the data rather than failing it.
        if (br.past_end()) {
            // After its last block a stream holds at most the 7 zero bits
            // of its end, which read as a block of no symbols; there is
            // always a block before them.
            d.cut_short = d.block_symbols != 0 || at == 0 || at + 7 < br.real_bytes * 8;
            return Status::ENDED;
        }
        if (!ok) return Status::CORRUPT;
    }
    return Status::OK;
}

// Fills the window from offset 0 again on each call. Another piece follows only after a full
// window, so the bytes from r on are still the previous piece and matches can reach back into
// them.
Status decode_piece(Decompressor& d, BitReader& br, size_t& produced) {
    uint8_t* const window = d.window;
    const size_t size = size_t{1} << d.window_bits;
    const unsigned mask = static_cast<unsigned>(size - 1);
    size_t r = 0;

    // The rest of a match that did not fit the last window comes before any new symbol.
    while (d.pending_len > 0) {
        window[r++] = window[d.pending_src];
        d.pending_src = (d.pending_src + 1) & mask;
        --d.pending_len;
        if (r == size) {
            produced = r;
            return Status::FULL;
        }
    }

    const uint16_t* litlen_table = d.litlen_table;
    const uint8_t* litlen_len = d.litlen_len;
    Status status = Status::OK;
    for (;;) {
        if (d.block_symbols == 0) {
            status = read_block_header(d, br);
            if (status != Status::OK) break;
            litlen_table = d.litlen_table;
            litlen_len = d.litlen_len;
        }
        --d.block_symbols;
        unsigned c = litlen_table[peek16(br) >> (16 - LITLEN_TABLE_BITS)];
        if (c >= LITLEN_SYMBOLS) c = walk(d, br, c, LITLEN_SYMBOLS, LITLEN_TABLE_BITS);
        consume(d, br, litlen_len[c]);
        if (c < 256) {
            // Checked after the bits are consumed: a symbol that needed bits past the end was
            // partly made of filler zeros and is not delivered.
            if (br.end_met && br.past_end()) {
                d.cut_short = true;
                status = Status::ENDED;
                break;
            }
            window[r++] = static_cast<uint8_t>(c);
            if (r == size) {
                status = Status::FULL;
                break;
            }
            continue;
        }

        unsigned q = d.small_table[peek16(br) >> (16 - SMALL_TABLE_BITS)];
        if (q >= d.dist_symbols) q = walk(d, br, q, d.dist_symbols, SMALL_TABLE_BITS);
        consume(d, br, d.small_len[q]);
        // Symbol q gives the distance minus 1: 0 for q = 0, otherwise 2^(q-1) plus q - 1 extra
        // bits. For q = 5 that is 16 to 31.
        unsigned dist = q == 0 ? 0 : (1u << (q - 1)) + read_bits(d, br, q - 1);
        if (br.end_met && br.past_end()) {
            d.cut_short = true;
            status = Status::ENDED;
            break;
        }
        // total_out excludes the current piece, so r is added. A match reaching back before the
        // first output byte is corrupt.
        if (dist + 1 > d.total_out + r) {
            status = Status::CORRUPT;
            break;
        }
        unsigned length = c - (256 - MATCH_MIN);
        // Wraps into the previous piece: in a window of 32768 bytes, r = 10 and dist = 19 give
        // 32758.
        unsigned src = static_cast<unsigned>(r - dist - 1) & mask;
        size_t room = size - r;
        unsigned now = length <= room ? length : static_cast<unsigned>(room);
        // Copied byte by byte because source and target may overlap: a distance of 1 repeats the
        // last byte, which a block copy would not do.
        for (unsigned k = 0; k < now; ++k) {
            window[r++] = window[src];
            src = (src + 1) & mask;
        }
        // With length 10 and 4 bytes of room, 6 bytes stay pending. A match that ends exactly at
        // the window's end leaves 0.
        if (r == size) {
            d.pending_len = length - now;
            d.pending_src = src;
            status = Status::FULL;
            break;
        }
    }
    produced = r;
    return status;
}

}  // namespace

std::optional<std::span<const uint8_t>> decompressor_start(Decompressor& d, InputSource& source,
                                                           platform::Memory& memory) {
    if (!d.window) {
        auto tables = memory.far_heap.allocate(((1u << LITLEN_TABLE_BITS) + (1u << SMALL_TABLE_BITS)) * 2);
        if (!tables) return std::nullopt;
        unsigned bits = WINDOW_BITS_MAX;
        const size_t work_bytes = LITLEN_SYMBOLS + SMALL_TABLE_SYMBOLS + NODE_SLOTS * 2 * 2 + 1;
        std::optional<platform::Block> work, window;
        // Each try needs both blocks. If either is refused, both are given back before the window
        // is halved, and d is not touched until a try succeeds.
        for (;; --bits) {
            work = memory.far_heap.allocate(work_bytes);
            window = work ? memory.far_heap.allocate(size_t{1} << bits) : std::nullopt;
            if (work && window) break;
            work.reset();
            window.reset();
            if (bits == WINDOW_BITS_MIN) return std::nullopt;
        }
        d.table_block = std::move(*tables);
        d.work_block = std::move(*work);
        d.window_block = std::move(*window);
        d.window_bits = bits;
        // Symbols 0 to bits cover each distance up to the window size.
        d.dist_symbols = bits + 1;
        d.litlen_table = reinterpret_cast<uint16_t*>(d.table_block.data());
        d.small_table = d.litlen_table + (1u << LITLEN_TABLE_BITS);
        // The 16-bit arrays come first and the byte arrays after them, so an odd symbol count
        // cannot misalign left or right.
        d.left = reinterpret_cast<uint16_t*>(d.work_block.data());
        d.right = d.left + NODE_SLOTS;
        d.litlen_len = reinterpret_cast<uint8_t*>(d.right + NODE_SLOTS);
        d.small_len = d.litlen_len + LITLEN_SYMBOLS;
        d.window = d.window_block.data();
    } else {
        // Reused memory: nothing of the earlier run may show through.
        std::memset(d.window, 0, d.window_block.size());
        std::memset(d.table_block.data(), 0, d.table_block.size());
        std::memset(d.work_block.data(), 0, d.work_block.size());
    }
    d.source = &source;
    d.reader = BitReader{};
    d.reader.in_next = d.reader.in_end = d.input;
    // Decoding peeks before it consumes, so the buffer must be filled first, and that needs source
    // and the empty input range set above. The reader points into d.input, so d must stay at its
    // address during a run.
    refill(d, d.reader);
    d.block_symbols = 0;
    d.pending_len = 0;
    d.pending_src = 0;
    d.total_out = 0;
    d.ended = false;
    d.cut_short = false;
    return std::span<const uint8_t>(d.window, d.window_block.size());
}

size_t decompressor_read(Decompressor& d, const DecodeErrorHandler& on_error) {
    if (d.ended || d.window == nullptr) return 0;
    BitReader br = d.reader;
    size_t produced = 0;
    Status status = decode_piece(d, br, produced);
    // Stored back before the status is looked at, so the next call goes on at the right bit.
    d.reader = br;
    switch (status) {
        case Status::FULL:
            break;
        case Status::ENDED:
            d.ended = true;
            break;
        case Status::CORRUPT:
        default:
            // Set before the handler is called, so later reads return 0 even if it returns.
            d.ended = true;
            if (on_error) on_error();
            return 0;
    }
    d.total_out += produced;
    return produced;
}

// Clearing window is what makes decompressor_read return 0 and the next decompressor_start
// allocate again.
void decompressor_end(Decompressor& d) {
    d.table_block = platform::Block();
    d.work_block = platform::Block();
    d.window_block = platform::Block();
    d.litlen_table = d.small_table = d.left = d.right = nullptr;
    d.litlen_len = d.small_len = d.window = nullptr;
    d.window_bits = d.dist_symbols = 0;
    d.source = nullptr;
    d.reader = BitReader{};
    d.block_symbols = d.pending_len = d.pending_src = 0;
    d.total_out = 0;
    d.ended = false;
    d.cut_short = false;
}

}  // namespace image
