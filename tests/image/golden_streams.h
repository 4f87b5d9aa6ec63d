/*
 * Makes repeatable inputs, names the cases that use them and keeps the expected digest of each
 * stream. A seeded generator drives the builders for text, program code, random bytes, runs and a
 * FAT12 diskette, and golden_cases pairs these inputs with a dictionary size and, at times, a
 * smaller block buffer. A test calls start_case, compresses the case's input and looks its digest
 * up by name. The builders draw from the generator in a fixed order, so an added, dropped or moved
 * draw changes the bytes that follow and with them the digests.
 */
#pragma once
// Expected streams of the compressor, kept as SHA-256 digests. Round trips
// and comparisons between the compressor's own paths cannot see a change
// that moves every path alike (a tie-break of the Huffman heap, say); these
// can. The inputs are made here with a generator of our own, so they are
// the same with any standard library.
//
// A changed stream fails the golden tests. When the change is deliberate,
//   ZEB_PRINT_GOLDEN=1 build/test_image --gtest_filter='GoldenStreams.*'
// prints the new tables of digests for GOLDEN_DIGESTS and
// FAST_GOLDEN_DIGESTS below.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/compressor.h"
#include "platform/memory.h"

namespace codec_test::golden {

using Bytes = std::vector<uint8_t>;

// splitmix64: a fixed sequence for a seed, whatever the library.
class Prng {
public:
    explicit Prng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // Steps the state first and then mixes a copy of it, so the state itself stays a plain
        // counter. The sums and products wrap at 64 bits, as unsigned arithmetic allows.
        uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uses one draw and gives 0 to n - 1; n must not be 0.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    // Takes the top eight bits of a draw, so a byte costs as much of the sequence as a call of
    // below.
    uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }

private:
    uint64_t state_;
};

inline void add_text(Bytes& out, size_t n, Prng& rng) {
    // A word is picked by its index, so the order and number of the words are part of the expected
    // streams.
    static constexpr std::string_view WORDS[] = {
        "the", "disk", "track", "sector", "copy", "format", "image", "file", "of", "and", "a",
        "to", "in", "is", "drive", "write", "read", "error", "retry", "buffer", "memory", "stream",
        "block", "table", "code", "length", "window", "volume", "label", "boot", "cluster", "FAT"};
    const size_t end = out.size() + n;
    while (out.size() < end) {
        std::string_view w = WORDS[rng.below(std::size(WORDS))];
        out.insert(out.end(), w.begin(), w.end());
        // Of sixteen values, one ends a sentence and line, one gives a comma and the other
        // fourteen a space.
        unsigned r = rng.below(16);
        std::string_view sep = r == 0 ? ".\r\n" : r == 1 ? ", " : " ";
        out.insert(out.end(), sep.begin(), sep.end());
    }
    // The last word or separator usually runs past the end; cutting it makes the addition exactly
    // n bytes.
    out.resize(end);
}

// Small opcodes, repeated instruction patterns and stray bytes.
inline void add_program(Bytes& out, size_t n, Prng& rng) {
    static constexpr uint8_t PATTERNS[][4] = {{0x55, 0x8b, 0xec, 0x83}, {0xb8, 0x00, 0x4c, 0xcd},
                                              {0xe8, 0x00, 0x00, 0x5d}, {0x89, 0x46, 0xfe, 0xeb},
                                              {0x26, 0x8b, 0x07, 0x50}};
    const size_t end = out.size() + n;
    while (out.size() < end) {
        // Half the draws add a four-byte pattern, three in ten a byte below 64, and two in ten a
        // byte of any value.
        unsigned r = rng.below(10);
        if (r < 5) {
            // The 5 must match the number of rows in PATTERNS.
            const auto& p = PATTERNS[rng.below(5)];
            out.insert(out.end(), p, p + 4);
        } else if (r < 8) {
            out.push_back(static_cast<uint8_t>(rng.below(64)));
        } else {
            out.push_back(rng.byte());
        }
    }
    out.resize(end);
}

inline void add_random(Bytes& out, size_t n, Prng& rng) {
    for (size_t i = 0; i < n; ++i) out.push_back(rng.byte());
}

// Stretches of text, program, random bytes and runs, as files hold them.
inline Bytes mixed(size_t n, uint64_t seed) {
    Prng rng(seed);
    Bytes out;
    while (out.size() < n) {
        // Pieces are 500 to 12499 bytes long, and the last is cut to what is left, so the result
        // has exactly n bytes.
        size_t len = std::min<size_t>(500 + rng.below(12000), n - out.size());
        switch (rng.below(6)) {
            case 0: case 1: add_text(out, len, rng); break;
            case 2: case 3: add_program(out, len, rng); break;
            case 4: add_random(out, len, rng); break;
            // A run of a single byte: zero two times in three, otherwise a byte drawn once for the
            // whole run.
            default: out.insert(out.end(), len, rng.below(3) == 0 ? rng.byte() : 0); break;
        }
    }
    return out;
}

// Runs of one byte, of short patterns, and match lengths around the
// longest, between islands of other bytes.
inline Bytes long_runs() {
    Prng rng(7);
    Bytes out;
    // One to 40 random bytes, which keep neighbouring runs from merging into a longer one or
    // matching across the border.
    auto island = [&] { add_random(out, 1 + rng.below(40), rng); };
    out.insert(out.end(), 100000, 0xf6);
    // The byte follows from the length, so near lengths use different letters: 255 gives 'V', 256
    // 'W' and 257 'X'.
    for (size_t n : {2, 3, 4, 255, 256, 257, 258, 259, 511, 512, 513, 767, 769}) {
        island();
        out.insert(out.end(), n, static_cast<uint8_t>('A' + n % 26));
    }
    // A repeat at 3000 or 6000 bytes lies beyond a dictionary of 2^10 but within one of 2^13, so
    // the two long-runs cases find different matches.
    for (size_t period : {2, 3, 5, 7, 64, 1000, 3000, 6000}) {
        island();
        Bytes unit;
        add_text(unit, period, rng);
        // Enough copies to pass 30000 bytes: a period of 7 gives 4286 copies or 30002 bytes, and
        // 6000 gives 6 copies or 36000.
        for (size_t i = 0; i < 30000 / period + 1; ++i) out.insert(out.end(), unit.begin(), unit.end());
    }
    island();
    // Three times the largest dictionary and one byte more.
    out.insert(out.end(), 3 * 8192 + 1, 0x00);
    island();
    out.insert(out.end(), 60000, 0xe5);
    return out;
}

// Low byte first, as DOS structures hold numbers. Bits of v above the sixteenth are dropped.
inline void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

// Two 12-bit entries share three bytes, so each write must keep the neighbour's half of the middle
// byte. Setting entry 2 to 003h and entry 3 to FFFh gives bytes 3 to 5 the values 03 F0 FF.
inline void fat12_set(uint8_t* fat, unsigned n, unsigned v) {
    uint8_t* p = fat + n * 3 / 2;
    if (n & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0f) | (v << 4 & 0xf0));
        p[1] = static_cast<uint8_t>(v >> 4);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>((p[1] & 0xf0) | (v >> 8 & 0x0f));
    }
}

// A 1.44 MB DOS diskette: formatted sectors hold F6h; the files are text,
// programs and archives, most at the front and one at the end.
inline Bytes fat12_diskette() {
    constexpr size_t SECTOR = 512, SECTORS = 2880;
    // Sector 0 is the boot sector, 1 to 18 hold two FATs of 9 sectors, and 19 to 32 the root
    // directory, whose 224 entries of 32 bytes fill 14 sectors. Data starts at 33.
    constexpr size_t FAT_AT = SECTOR, ROOT_AT = 19 * SECTOR, DATA_SECTOR = 33;
    Prng rng(1440);
    Bytes img(SECTORS * SECTOR, 0xf6);
    // The system area is cleared because a zero FAT entry means a free cluster and a zero first
    // byte ends the directory; F6h would read as used entries.
    std::fill(img.begin(), img.begin() + DATA_SECTOR * SECTOR, 0);

    // The short jump EB 3C lands at 2 + 3Ch = 62, where the boot code is copied below.
    const uint8_t jump[] = {0xeb, 0x3c, 0x90, 'Z', 'E', 'B', 'F', 'M', 'T', '1', '0'};
    std::copy(std::begin(jump), std::end(jump), img.begin());
    put16(img, 11, SECTOR);
    img[13] = 1;                  // sectors per cluster
    put16(img, 14, 1);            // reserved
    img[16] = 2;                  // FATs
    put16(img, 17, 224);          // root entries
    put16(img, 19, SECTORS);
    img[21] = 0xf0;
    put16(img, 22, 9);            // sectors per FAT
    // 18 sectors per track and 2 heads; 2880 sectors then make 80 cylinders.
    put16(img, 24, 18);
    put16(img, 26, 2);
    img[38] = 0x29;
    put32(img, 39, 0x1234abcd);
    // An 11-character volume label and an 8-character file system name, so the spaces count: the
    // second field must start at byte 54.
    const std::string_view names = "NO NAME    FAT12   ";
    std::copy(names.begin(), names.end(), img.begin() + 43);
    Bytes code;
    add_program(code, 300, rng);
    const std::string_view message = "Non-system disk or disk error\r\nReplace and press any key\r\n";
    code.insert(code.end(), message.begin(), message.end());
    // The 300 bytes of code and 58 of message end at byte 420, short of the signature at 510.
    std::copy(code.begin(), code.end(), img.begin() + 62);
    img[510] = 0x55;
    img[511] = 0xaa;

    uint8_t* fat = img.data() + FAT_AT;
    // The first two FAT entries are reserved and start with the media byte, F0h as in the boot
    // sector. Files therefore begin at cluster 2.
    fat[0] = 0xf0;
    fat[1] = fat[2] = 0xff;
    unsigned next_cluster = 2;
    for (unsigned f = 0; f < 40; ++f) {
        // Sizes run from 200 to 30199 bytes, and for every fourth file up to 90199.
        const size_t size = 200 + rng.below(f % 4 == 3 ? 90000 : 30000);
        Bytes body;
        switch (f % 4) {
            case 0: add_text(body, size, rng); break;
            case 1: case 3: add_program(body, size, rng); break;
            default: add_random(body, size, rng); break;
        }
        const unsigned clusters = static_cast<unsigned>((size + SECTOR - 1) / SECTOR);
        // File 39 is placed by its end instead of its start: its last cluster is 2846, behind a
        // stretch of free clusters that still hold F6h.
        const unsigned first = f == 39 ? 2847 - clusters : next_cluster;
        // The 2847 data sectors are clusters 2 to 2848, so first + clusters may be at most 2849. A
        // file that does not fit ends the loop, which keeps the copy below inside the image.
        if (first + clusters > SECTORS - DATA_SECTOR + 2) break;
        next_cluster = f == 39 ? next_cluster : first + clusters;
        for (unsigned k = 0; k < clusters; ++k) {
            // Each entry names the next cluster and the last holds FFFh: a file of three clusters
            // from 2 gets 3, 4 and FFFh.
            fat12_set(fat, first + k, k + 1 == clusters ? 0xfff : first + k + 1);
        }
        // Cluster 2 is sector 33, hence the - 2. Bytes after the file's end in its last cluster
        // stay F6h.
        std::copy(body.begin(), body.end(), img.begin() + static_cast<long>((DATA_SECTOR + first - 2) * SECTOR));

        const size_t entry = ROOT_AT + 32 * f;
        // Adding 1000 and dropping the first digit pads the number to three places: file 7 becomes
        // "FILE007 EXE", exactly the 11 bytes of a directory name without its dot.
        const std::string name = "FILE" + std::to_string(1000 + f).substr(1) + " " + (f % 4 == 0 ? "TXT" : "EXE");
        std::copy(name.begin(), name.end(), img.begin() + static_cast<long>(entry));
        img[entry + 11] = 0x20;
        // DOS times hold the hour from bit 11 and the minute from bit 5, so 6000h is 12:00 and
        // each file is one minute later.
        put16(img, entry + 22, 0x6000 + 32 * f);  // time
        put16(img, entry + 24, 0x2a21 + f);       // date
        put16(img, entry + 26, first);
        put32(img, entry + 28, static_cast<uint32_t>(size));
    }
    // The second FAT is a copy of the first, so this has to wait until the chains are complete.
    std::copy(fat, fat + 9 * SECTOR, fat + 9 * SECTOR);
    return img;
}

// The data part of a saved diskette: the tracks in use, in order (those
// left as formatted are not stored).
inline Bytes fat12_data_part() {
    constexpr size_t TRACK = 18 * 512;
    const Bytes img = fat12_diskette();
    Bytes data;
    // The image is exactly 160 tracks of 9216 bytes, so the iterator lands on the end and does not
    // step over it. One byte other than F6h is enough to keep the whole track.
    for (auto t = img.begin(); t != img.end(); t += TRACK)
        if (std::find_if(t, t + TRACK, [](uint8_t b) { return b != 0xf6; }) != t + TRACK)
            data.insert(data.end(), t, t + TRACK);
    return data;
}

struct GoldenCase {
    std::string name;
    unsigned bits;
    // A plain pointer, so the lambdas used here must capture nothing. The input is built when a
    // test calls it, not when the list is made.
    Bytes (*input)();
    size_t block_buffer;  // 0: the full buffer; else the smaller size memory leaves it
};

inline std::vector<GoldenCase> golden_cases() {
    auto mixed_input = [] { return mixed(256 * 1024, 10); };
    std::vector<GoldenCase> cases = {
        {"empty", 13, [] { return Bytes(); }, 0},
        {"one byte", 13, [] { return Bytes{'Z'}; }, 0},
        {"one byte many times", 13, [] { return Bytes(70000, 'Z'); }, 0},
    };
    // The mixed input is the same at each size, so these digests differ through the dictionary
    // alone. The names built here must match the tables letter for letter.
    for (unsigned bits = image::DICT_BITS_MIN; bits <= image::DICT_BITS_MAX; ++bits)
        cases.push_back({"mixed, dict " + std::to_string(bits), bits, mixed_input, 0});
    cases.push_back({"long runs, dict 10", 10, long_runs, 0});
    cases.push_back({"long runs, dict 13", 13, long_runs, 0});
    // The block buffer must be a size the compressor can come down to, such as 9657 or 4131; with
    // another number start_case returns false.
    cases.push_back({"mixed, dict 13, block buffer 9657", 13, mixed_input, 9657});
    cases.push_back({"mixed, dict 11, block buffer 4131", 11, mixed_input, 4131});
    cases.push_back({"FAT12 data part, dict 10", 10, fat12_data_part, 0});
    cases.push_back({"FAT12 data part, dict 13", 13, fat12_data_part, 0});
    return cases;
}

struct GoldenDigest {
    const char* name;
    const char* sha256;
};

// The streams' digests, by case name.
inline constexpr GoldenDigest GOLDEN_DIGESTS[] = {
    {"empty", "837885c8f8091aeaeb9ec3c3f85a6ff470a415e610b8ba3e49f9b33c9cf9d619"},
    {"one byte", "a9f420fd62f7667a5db16d79e5e6db0f0a420895a271cab186ca0d0ba795173f"},
    {"one byte many times", "491b22da1307ff0d7bf790a2efd4c469b1bcd3b47271be968c68db22d1fccf01"},
    {"mixed, dict 10", "7093ab2eb601f32b4fc264ad9bf51cc35d02b1a3a2522993638fc986b9585d7a"},
    {"mixed, dict 11", "113ead2f0ddd0e559dc4f5201825a806997941483e54216576b54b9f63960908"},
    {"mixed, dict 12", "575a2e19f89cedb3e21472d87a9662c0e1e1514127a1f86967d5360a36e43c4c"},
    {"mixed, dict 13", "42fc49c28b8e524f346b9338573d28f2f5993b052c077c78393b388c8467dda5"},
    {"long runs, dict 10", "612d0b81e6284b28119c78c372858fc476b79ca1147b355bf87245624d5f12b1"},
    {"long runs, dict 13", "1b343646f7f8f4ec8b7ab4c6989e98d45df2f2fb0b73428834fd88f1d5d835f8"},
    {"mixed, dict 13, block buffer 9657", "280fa1704249072d8705081e4dba9060df9a77a5470be1a8e43abcb8e1559a64"},
    {"mixed, dict 11, block buffer 4131", "48dba278144420e7bc527e8df9f24fdea2c31e9c480f3f245f558d39bb346cf2"},
    {"FAT12 data part, dict 10", "f416efa4c4cf5344eb773deeb35ac2a434c0086847b7944e42b1eedd6308042e"},
    {"FAT12 data part, dict 13", "9da06244d2937c420f91f74dedfc5cafb0867b7966b98c2933a805d00be0d6e0"},
};

// The fast compressor's streams of the same cases (image/fast_compressor.h).
inline constexpr GoldenDigest FAST_GOLDEN_DIGESTS[] = {
    {"empty", "837885c8f8091aeaeb9ec3c3f85a6ff470a415e610b8ba3e49f9b33c9cf9d619"},
    {"one byte", "a9f420fd62f7667a5db16d79e5e6db0f0a420895a271cab186ca0d0ba795173f"},
    {"one byte many times", "9ebd98be5e9c51b076cc9cf03590f55c5f0ad3cd178868fd7ee8db1139653482"},
    {"mixed, dict 10", "89e36557b36710f89297e81da3e94b70e94048edd2324825ecc3a1a8f278d911"},
    {"mixed, dict 11", "5566251810efac2f3195c09a4bfb64c0338acd7153147e9df573a3a61578857f"},
    {"mixed, dict 12", "b4c756035ec254b7e4486c3f409433bb528dadddd6d6dd8f1ad1f8e80200886e"},
    {"mixed, dict 13", "2cc42ffd344a06e2e3e6c261493b72fe8a83b2f125eb71e8a27fb1c4e383fa78"},
    {"long runs, dict 10", "3e664801ed89983213cc57d636834a886f3e51e76a0c0df714517059ba79ac2c"},
    {"long runs, dict 13", "bec5c5e78bccca63311fa5bda3bc27b4317af74f0fca7064dec5e5dce1780218"},
    {"mixed, dict 13, block buffer 9657", "6f5f9c859f81d2f3f4f237f65c65b05689b01e658fef295310169c4a32d54abf"},
    {"mixed, dict 11, block buffer 4131", "0dcb7c9b4eb1816eddcbb6076da2b1e2aa85c66860a62933a11289c398405ac2"},
    {"FAT12 data part, dict 10", "9a0dec17d7bcd11e584913ec6199dc263ef7a96540f01bf4d46c7da74fac8254"},
    {"FAT12 data part, dict 13", "4b818d02577e0c054e0f6807db064080a2492ee77759c2d125189e8beb2f9351"},
};

template <size_t N>
std::string digest_in(const GoldenDigest (&table)[N], const std::string& name) {
    for (const GoldenDigest& d : table)
        if (name == d.name) return d.sha256;
    // No digest of 64 hex digits can equal this, so a case without an entry fails its comparison.
    return "(none)";
}

inline std::string golden_digest(const std::string& name) { return digest_in(GOLDEN_DIGESTS, name); }
// The two tables agree for "empty" and "one byte" and differ in the other cases, so the paths need
// separate lookups.
inline std::string fast_golden_digest(const std::string& name) { return digest_in(FAST_GOLDEN_DIGESTS, name); }

inline std::string regenerate_hint() {
    return "\nIf the change of the stream is deliberate, ZEB_PRINT_GOLDEN=1 build/test_image "
           "--gtest_filter='GoldenStreams.*' prints the new GOLDEN_DIGESTS and FAST_GOLDEN_DIGESTS of tests/image/golden_streams.h.";
}

inline bool printing_golden() {
    const char* v = std::getenv("ZEB_PRINT_GOLDEN");
    // The null test has to come first, since a string_view cannot be made from a null pointer. An
    // empty value and "0" count as off.
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

// Starts c as the case says: its dictionary and, where it asks for one, a
// near heap that leaves the block buffer its smaller size.
inline bool start_case(image::Compressor& c, image::OutputSink& sink, platform::Memory& memory,
                       const GoldenCase& k) {
    // A trial start with default memory shows what this dictionary takes from the near heap
    // besides the block buffer. The trial uses c itself, so it is finished before the real start.
    if (k.block_buffer != 0) {
        platform::Memory probe;
        Bytes unused;
        image::VectorSink unused_sink(unused);
        if (!image::compressor_start(c, unused_sink, k.bits, probe)) return false;
        const size_t others = platform::Memory::DEFAULT_NEAR_FREE - probe.near_heap.free_bytes() -
                              image::compressor_block_buffer_size(c);
        (void)image::compressor_finish(c);
        // Leaves room for exactly the wanted buffer, so a larger step cannot fit. This replaces
        // the near heap's free size, so the caller should pass memory that nothing has used yet.
        memory.near_heap.set_free_bytes(others + k.block_buffer);
    }
    // The buffer size is asked for only after a successful start, and a different size counts as
    // failure, so a digest is not compared for the wrong setup.
    return image::compressor_start(c, sink, k.bits, memory) &&
           (k.block_buffer == 0 || image::compressor_block_buffer_size(c) == k.block_buffer);
}

}  // namespace codec_test::golden
