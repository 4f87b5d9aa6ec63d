// The coder of TeleDisk's "td" files. LZSS: a 4096-byte ring buffer preset
// with spaces, output starting at position 4036; a match is 3 to 60 bytes
// copied from `offset + 1` bytes back. Symbols 0-255 are literals, 256-313
// match lengths 3-60, coded with an adaptive Huffman tree (the tree of 627
// nodes, frequencies halved when the root reaches 8000h). A match's offset
// follows its length: the upper 6 bits in a fixed prefix code of 3 to 8
// bits, the lower 6 bits plain. Bits are taken most significant first.
#include "platform/floppy/teledisk_lzss.h"

#include <algorithm>
#include <array>

namespace platform::floppy {

namespace {

constexpr int WINDOW = 4096;
constexpr int LONGEST = 60;
constexpr int SHORTEST = 3;
constexpr int SYMBOLS = 256 + LONGEST - SHORTEST + 1;  // 314
constexpr int NODES = 2 * SYMBOLS - 1;                  // 627
constexpr int ROOT = NODES - 1;
constexpr uint32_t MAX_FREQUENCY = 0x8000;

// The prefix code of an offset's upper 6 bits: how many of the 64 values
// take 3, 4, ... 8 bits, assigned in ascending order.
constexpr std::array<int, 6> CODES_OF_LENGTH{1, 3, 8, 12, 24, 16};

struct OffsetCode {
    std::array<uint8_t, 64> length{};
    std::array<uint8_t, 64> code{};  // left-aligned in 8 bits
    std::array<uint8_t, 256> value_of{};   // by the next 8 bits
    std::array<uint8_t, 256> length_of{};
};

constexpr OffsetCode make_offset_code() {
    OffsetCode table{};
    int value = 0;
    unsigned code = 0;
    for (int i = 0; i < 6; ++i) {
        int bits = 3 + i;
        for (int n = 0; n < CODES_OF_LENGTH[i]; ++n, ++value) {
            table.length[value] = static_cast<uint8_t>(bits);
            table.code[value] = static_cast<uint8_t>(code << (8 - bits));
            for (unsigned rest = 0; rest < (1u << (8 - bits)); ++rest) {
                table.value_of[(code << (8 - bits)) | rest] = static_cast<uint8_t>(value);
                table.length_of[(code << (8 - bits)) | rest] = static_cast<uint8_t>(bits);
            }
            ++code;
        }
        code <<= 1;
    }
    return table;
}

constexpr OffsetCode OFFSET_CODE = make_offset_code();

// The adaptive tree both directions keep in step. Nodes 0..ROOT, sorted by
// frequency; son[] of an inner node is its 0 child (the 1 child follows
// it), of a leaf the symbol + NODES; parent[] of symbol s is at s + NODES.
class AdaptiveTree {
public:
    AdaptiveTree() {
        for (int i = 0; i < SYMBOLS; ++i) {
            freq_[i] = 1;
            son_[i] = i + NODES;
            parent_[i + NODES] = i;
        }
        for (int i = 0, j = SYMBOLS; j <= ROOT; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        freq_[NODES] = 0xFFFF;
        parent_[ROOT] = 0;
    }

    int child(int node, int bit) const { return son_[node + bit]; }
    int first_child_of_root() const { return son_[ROOT]; }
    static bool is_leaf(int son) { return son >= NODES; }

    // The symbol's code, root first.
    std::vector<int> code_of(int symbol) const {
        std::vector<int> bits;
        for (int k = parent_[symbol + NODES]; k != ROOT; k = parent_[k]) bits.push_back(k - son_[parent_[k]]);
        std::reverse(bits.begin(), bits.end());
        return bits;
    }

    void update(int symbol) {
        if (freq_[ROOT] == MAX_FREQUENCY) rebuild();
        int c = parent_[symbol + NODES];
        do {
            uint32_t k = ++freq_[c];
            // Keep the frequencies sorted: swap the node past those it now outweighs.
            int l = c + 1;
            if (k > freq_[l]) {
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                int i = son_[c];
                parent_[i] = l;
                if (i < NODES) parent_[i + 1] = l;
                int j = son_[l];
                son_[l] = i;
                parent_[j] = c;
                if (j < NODES) parent_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
            c = parent_[c];
        } while (c != 0);
    }

private:
    // Halves every leaf's frequency and builds the tree again.
    void rebuild() {
        int j = 0;
        for (int i = 0; i < NODES; ++i) {
            if (son_[i] >= NODES) {
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        }
        for (int i = 0, n = SYMBOLS; n < NODES; i += 2, ++n) {
            uint32_t f = freq_[i] + freq_[i + 1];
            freq_[n] = f;
            int k = n - 1;
            while (f < freq_[k]) --k;
            ++k;
            std::copy_backward(freq_.begin() + k, freq_.begin() + n, freq_.begin() + n + 1);
            freq_[k] = f;
            std::copy_backward(son_.begin() + k, son_.begin() + n, son_.begin() + n + 1);
            son_[k] = i;
        }
        for (int i = 0; i < NODES; ++i) {
            int k = son_[i];
            if (k >= NODES) {
                parent_[k] = i;
            } else {
                parent_[k] = parent_[k + 1] = i;
            }
        }
    }

    std::array<uint32_t, NODES + 1> freq_{};
    std::array<int, NODES + SYMBOLS> parent_{};
    std::array<int, NODES> son_{};
};

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(size_t bits) const { return bytes_.size() * 8 - at_ >= bits; }
    bool exhausted() const { return at_ >= bytes_.size() * 8; }
    // Past the end the stream reads as zeros; the caller checks has().
    int bit() {
        size_t byte = at_ / 8;
        int value = byte < bytes_.size() ? (bytes_[byte] >> (7 - at_ % 8)) & 1 : 0;
        ++at_;
        return value;
    }
    unsigned bits(int n) {
        unsigned value = 0;
        for (int i = 0; i < n; ++i) value = (value << 1) | static_cast<unsigned>(bit());
        return value;
    }
    bool overrun() const { return at_ > bytes_.size() * 8; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

class BitWriter {
public:
    void bit(int value) {
        if (count_ % 8 == 0) out_.push_back(0);
        if (value) out_.back() = static_cast<uint8_t>(out_.back() | (0x80 >> (count_ % 8)));
        ++count_;
    }
    void bits(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) bit(static_cast<int>((value >> i) & 1));
    }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
    size_t count_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> teledisk_expand(std::span<const uint8_t> packed, size_t limit) {
    AdaptiveTree tree;
    BitReader in(packed);
    std::array<uint8_t, WINDOW> window;
    window.fill(' ');
    int r = WINDOW - LONGEST;
    std::vector<uint8_t> out;
    auto put = [&](uint8_t byte) {
        out.push_back(byte);
        window[static_cast<size_t>(r)] = byte;
        r = (r + 1) & (WINDOW - 1);
    };
    while (!in.exhausted()) {
        int c = tree.first_child_of_root();
        while (!AdaptiveTree::is_leaf(c)) c = tree.child(c, in.bit());
        if (in.overrun()) break;
        int symbol = c - NODES;
        tree.update(symbol);
        if (symbol < 256) {
            if (out.size() >= limit) return std::nullopt;
            put(static_cast<uint8_t>(symbol));
            continue;
        }
        unsigned first = in.bits(8);
        int upper = OFFSET_CODE.value_of[first];
        unsigned low = first;
        low = (low << (OFFSET_CODE.length_of[first] - 2)) | in.bits(OFFSET_CODE.length_of[first] - 2);
        if (in.overrun()) break;
        int offset = (upper << 6) | static_cast<int>(low & 0x3F);
        int from = (r - offset - 1) & (WINDOW - 1);
        int length = symbol - 256 + SHORTEST;
        if (out.size() + static_cast<size_t>(length) > limit) return std::nullopt;
        for (int k = 0; k < length; ++k) put(window[static_cast<size_t>((from + k) & (WINDOW - 1))]);
    }
    return out;
}

std::vector<uint8_t> teledisk_pack(std::span<const uint8_t> plain) {
    AdaptiveTree tree;
    BitWriter out;
    auto emit = [&](int symbol) {
        for (int bit : tree.code_of(symbol)) out.bit(bit);
        tree.update(symbol);
    };
    // Candidates by their first three bytes, newest last; a few are tried.
    std::vector<std::vector<size_t>> chains(1 << 15);
    auto key = [&](size_t at) {
        return ((plain[at] << 10) ^ (plain[at + 1] << 5) ^ plain[at + 2]) & ((1 << 15) - 1);
    };
    size_t at = 0;
    while (at < plain.size()) {
        size_t best = 0;
        size_t best_from = 0;
        if (at + SHORTEST <= plain.size()) {
            const std::vector<size_t>& chain = chains[static_cast<size_t>(key(at))];
            size_t tried = 0;
            for (auto it = chain.rbegin(); it != chain.rend() && tried < 32; ++it, ++tried) {
                size_t from = *it;
                if (at - from >= WINDOW) break;
                size_t n = 0;
                while (n < LONGEST && at + n < plain.size() && plain[from + n] == plain[at + n]) ++n;
                if (n > best) {
                    best = n;
                    best_from = from;
                }
            }
        }
        size_t step = best >= SHORTEST ? best : 1;
        if (best >= SHORTEST) {
            emit(256 + static_cast<int>(best) - SHORTEST);
            unsigned offset = static_cast<unsigned>(at - best_from - 1);
            unsigned upper = offset >> 6;
            out.bits(OFFSET_CODE.code[upper] >> (8 - OFFSET_CODE.length[upper]), OFFSET_CODE.length[upper]);
            out.bits(offset & 0x3F, 6);
        } else {
            emit(plain[at]);
        }
        for (size_t i = 0; i < step; ++i, ++at) {
            if (at + SHORTEST <= plain.size()) chains[static_cast<size_t>(key(at))].push_back(at);
        }
    }
    // Some readers stop a byte short of the end of the stream: padding
    // keeps its last symbols within their reach.
    std::vector<uint8_t> packed = out.take();
    packed.insert(packed.end(), 2, 0);
    return packed;
}

}  // namespace platform::floppy
