/*
 * Feeds terminal bytes to the decoder at invented millisecond times and compares the 16-bit keys
 * that come out. The table gives each input whole and reads it late; the other tests cut input
 * into pieces to check when bytes are held, released or dropped. Time passes only through the
 * numbers given to feed and next_key, so nothing here sleeps.
 */
#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::host::KeyDecoder;

namespace {

// Takes keys until the decoder has none ready at this time. An empty result may therefore mean
// that bytes are still held, not that they were used up.
std::vector<uint16_t> keys_at(KeyDecoder& decoder, uint64_t now) {
    std::vector<uint16_t> keys;
    while (auto key = decoder.next_key(now)) keys.push_back(*key);
    return keys;
}

// A fresh decoder for each input keeps one case from affecting the next. Reading at 1000 is far
// beyond the ESC wait, so a lone ESC at the end is released as a key.
std::vector<uint16_t> decode(const std::string& bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes, 0);
    return keys_at(decoder, 1000);
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> keys;
};

// A key holds the scan code in its high byte and the character in its low byte: 0x1E61 is scan
// code 1Eh with 'a' (61h). Input-method text gives one key for each CP932 byte, so one kanji makes
// two keys. In the invalid UTF-8 row FFh, C3h and the stray 80h vanish, but the '(' after C3h is
// no continuation byte and must survive as 0x0A28.
const Case CASES[] = {
    // Cursor keys in CSI and SS3 form.
    {"up", "\x1b[A", {0x4800}},           {"down", "\x1b[B", {0x5000}},
    {"right", "\x1b[C", {0x4D00}},        {"left", "\x1b[D", {0x4B00}},
    {"ss3 up", "\x1bOA", {0x4800}},       {"ss3 left", "\x1bOD", {0x4B00}},
    {"home", "\x1b[H", {0x4700}},         {"end", "\x1b[F", {0x4F00}},
    {"ss3 home", "\x1bOH", {0x4700}},     {"ss3 end", "\x1bOF", {0x4F00}},
    {"vt home", "\x1b[1~", {0x4700}},     {"vt end", "\x1b[4~", {0x4F00}},
    {"rxvt home", "\x1b[7~", {0x4700}},   {"rxvt end", "\x1b[8~", {0x4F00}},
    {"insert", "\x1b[2~", {0x5200}},      {"delete", "\x1b[3~", {0x5300}},
    {"page up", "\x1b[5~", {0x4900}},     {"page down", "\x1b[6~", {0x5100}},
    // Ctrl-Home in xterm, rxvt and SS3 forms.
    {"ctrl home", "\x1b[1;5H", {0x7700}}, {"ctrl home vt", "\x1b[1;5~", {0x7700}},
    {"ctrl home rxvt", "\x1b[7^", {0x7700}}, {"ctrl home ss3", "\x1bO5H", {0x7700}},
    {"shift up", "\x1b[1;2A", {0x4800}},  {"ctrl left", "\x1b[1;5D", {0x7300}},
    // Function keys: xterm SS3, vt220/rxvt, linux console.
    {"f1", "\x1bOP", {0x3B00}},   {"f2", "\x1bOQ", {0x3C00}},   {"f3", "\x1bOR", {0x3D00}},
    {"f4", "\x1bOS", {0x3E00}},   {"f5", "\x1b[15~", {0x3F00}}, {"f6", "\x1b[17~", {0x4000}},
    {"f7", "\x1b[18~", {0x4100}}, {"f8", "\x1b[19~", {0x4200}}, {"f9", "\x1b[20~", {0x4300}},
    {"f10", "\x1b[21~", {0x4400}}, {"f11", "\x1b[23~", {0x8500}}, {"f12", "\x1b[24~", {0x8600}},
    {"f1 vt", "\x1b[11~", {0x3B00}}, {"f4 vt", "\x1b[14~", {0x3E00}},
    {"f1 linux", "\x1b[[A", {0x3B00}}, {"f5 linux", "\x1b[[E", {0x3F00}},
    {"shift f1", "\x1b[1;2P", {0x5400}}, {"ctrl f5", "\x1b[15;5~", {0x6200}},
    {"shift tab", "\x1b[Z", {0x0F00}},
    // Control keys.
    {"enter", "\r", {0x1C0D}},  {"backspace", "\x7f", {0x0E08}}, {"ctrl h", "\x08", {0x0E08}},
    {"tab", "\t", {0x0F09}},    {"ctrl a", "\x01", {0x1E01}},    {"ctrl c", "\x03", {0x2E03}},
    {"ctrl s", "\x13", {0x1F13}}, {"ctrl x", "\x18", {0x2D18}},  {"ctrl z", "\x1a", {0x2C1A}},
    // Printable ASCII with its scan code.
    {"letters", "aZ", {0x1E61, 0x2C5A}}, {"digits", "10", {0x0231, 0x0B30}},
    {"space", " ", {0x3920}},    {"symbols", "/~", {0x352F, 0x297E}},
    // Input-method text: CP932 bytes with scan code 0.
    {"kanji", "日本", {0x93, 0xFA, 0x96, 0x7B}},
    {"half-width katakana", "ｱ", {0xB1}},
    {"wave dash", "〜", {0x81, 0x60}},
    {"mixed", "a漢", {0x1E61, 0x8A, 0xBF}},
    // Noise is dropped, what follows survives.
    {"no cp932 form", "é😀x", {0x2D78}},
    {"invalid utf-8", "\xff\xc3(\x80y", {0x0A28, 0x1579}},
    {"unknown csi", "\x1b[99~\x1b[?1;2cq", {0x1071}},
    {"broken csi", "\x1b[1;\x01", {0x1E01}},
    {"over-long csi", "\x1b[" + std::string(40, '1') + "~z", {0x2C7A}},
    {"alt letter", "\x1bx", {0x2D00}},
    {"esc esc", "\x1b\x1b", {0x011B, 0x011B}},
};

}  // namespace

TEST(KeyDecoder, KeysOfTheTerminal) {
    for (const Case& c : CASES) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Five milliseconds after the ESC it may still begin a sequence, so nothing comes out. The limit
// is inclusive: a read exactly at the deadline gives the key, after which no deadline remains.
TEST(KeyDecoder, EscAloneOnlyAfterTheWait) {
    KeyDecoder decoder;
    decoder.feed("\x1b", 100);
    EXPECT_TRUE(keys_at(decoder, 105).empty());
    EXPECT_EQ(decoder.deadline(), 100 + KeyDecoder::ESC_WAIT_MS);
    EXPECT_EQ(keys_at(decoder, 100 + KeyDecoder::ESC_WAIT_MS), std::vector<uint16_t>{0x011B});
    EXPECT_FALSE(decoder.deadline());
}

// At 130 the ESC is 30 ms old, an age at which a lone ESC is released, yet the sequence is still
// held because "[" arrived at 115.
TEST(KeyDecoder, SequenceInPiecesWithinTheWait) {
    KeyDecoder decoder;
    decoder.feed("\x1b", 100);
    EXPECT_TRUE(keys_at(decoder, 110).empty());
    decoder.feed("[", 115);
    EXPECT_TRUE(keys_at(decoder, 130).empty());
    decoder.feed("1;5H", 131);
    EXPECT_EQ(keys_at(decoder, 131), std::vector<uint16_t>{0x7700});
}

// Once the ESC has been given out it cannot be joined to later bytes: "[A" becomes the keys '['
// (0x1A5B) and 'A' (0x1E41), not cursor up.
TEST(KeyDecoder, EscThenLateBytesAreKeysOfTheirOwn) {
    KeyDecoder decoder;
    decoder.feed("\x1b", 100);
    EXPECT_EQ(keys_at(decoder, 130), std::vector<uint16_t>{0x011B});
    decoder.feed("[A", 200);
    EXPECT_EQ(keys_at(decoder, 200), (std::vector<uint16_t>{0x1A5B, 0x1E41}));
}

// E6 97 A5 is 日 in UTF-8 and 93 FA in CP932. Two of the three bytes yield nothing until the last
// one arrives.
TEST(KeyDecoder, Utf8InPiecesAndCutShort) {
    KeyDecoder decoder;
    decoder.feed("\xe6\x97", 100);
    EXPECT_TRUE(keys_at(decoder, 101).empty());
    decoder.feed("\xa5", 102);
    EXPECT_EQ(keys_at(decoder, 102), (std::vector<uint16_t>{0x93, 0xFA}));
    decoder.feed("\xe6\x97", 200);  // never completed: dropped after the wait
    EXPECT_TRUE(keys_at(decoder, 300).empty());
    decoder.feed("a", 301);
    EXPECT_EQ(keys_at(decoder, 301), std::vector<uint16_t>{0x1E61});
}

// Unlike a lone ESC, a sequence that has begun yields no key when it times out, not even the ESC.
// The Enter that follows must not be taken as its next byte.
TEST(KeyDecoder, UnfinishedSequenceIsDropped) {
    KeyDecoder decoder;
    decoder.feed("\x1b[1;", 100);
    EXPECT_TRUE(keys_at(decoder, 500).empty());
    decoder.feed("\r", 501);
    EXPECT_EQ(keys_at(decoder, 501), std::vector<uint16_t>{0x1C0D});
}

TEST(KeyDecoder, RandomBytesNeverCrash) {
    KeyDecoder decoder;
    // A fixed seed makes a failing run repeatable. The unsigned arithmetic wraps by definition,
    // and the byte is taken from bits 16 to 23 because the low bits of such a generator repeat
    // quickly.
    uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        for (int i = 0; i < 7; ++i) {
            seed = seed * 1103515245 + 12345;
            uint8_t b = static_cast<uint8_t>(seed >> 16);
            // Lean towards the bytes that start and fill sequences.
            if (b % 5 == 0) b = 0x1B;
            else if (b % 7 == 0) b = '[';
            bytes += static_cast<char>(b);
        }
        decoder.feed(bytes, round * 7);
        // Reads run 0, 10 or 20 ms after the feed, so time can also step back: round 2 reads at 34
        // and round 3 feeds at 21.
        keys_at(decoder, round * 7 + (round % 3) * 10);
    }
    // The last feed is at 13993, so by now any held bytes must have been released or dropped,
    // leaving no deadline.
    keys_at(decoder, 1000000);
    EXPECT_FALSE(decoder.deadline());
}
