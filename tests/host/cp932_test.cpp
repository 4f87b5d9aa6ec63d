/*
 * Checks the conversions between CP932 and UTF-8 in both directions, for text and for screen
 * cells. Text decoding keeps control bytes and turns bad bytes into U+FFFD, while cell decoding
 * draws low bytes as glyphs. Encoding is strict: one character that cannot be converted refuses
 * the whole string. The round-trip test ties the directions together over the full pair table.
 */
#include "platform/cp932.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

TEST(Cp932, PairsAndSingleBytesDecode) {
    struct Case {
        const char* cp932;
        const char* utf8;
    } cases[] = {
        {"\x82\xa0", "あ"},       {"\x88\x9f", "亜"},       {"\x93\xfa\x96\x7b", "日本"},
        {"\x84\x9f", "─"},       {"\x81\x60", "～"},       {"\x87\x40", "①"},
        {"\xfa\x5c", "纊"},       {"\xb1\xdf", "ｱﾟ"},       {"A\\~", "A\\~"},
        {"\r\n\x1b", "\r\n\x1b"},  // text keeps control bytes
        {"\x82", "\xef\xbf\xbd"},     // lead byte at the end
        {"\x82 x", "\xef\xbf\xbd x"}, // lead byte without a trail
        {"\x80\xa0\xfd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(cp932_to_utf8(c.cp932), c.utf8) << c.utf8;
    EXPECT_FALSE(cp932_pair_to_unicode(0x85, 0x40));  // an empty row of the table
    // 0x20 lies below 0x40, the lowest trail byte.
    EXPECT_FALSE(cp932_pair_to_unicode(0x82, 0x20));
}

TEST(Cp932, CellGlyphsAreTheDosVOnes) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {0x01, U'┌'}, {0x02, U'┐'}, {0x03, U'└'}, {0x04, U'┘'}, {0x05, U'│'}, {0x06, U'─'},
        {0x10, U'┼'}, {0x12, U'↕'}, {0x15, U'┴'}, {0x16, U'┬'}, {0x17, U'┤'}, {0x19, U'├'},
        {0x1B, U'↵'}, {0x1C, U'↑'},
        // code page 437 for the rest
        {0x00, U' '}, {0x07, U'•'}, {0x0D, U'♪'}, {0x11, U'◄'}, {0x1A, U'→'}, {0x1F, U'▼'},
        {0x7F, U'⌂'}, {'A', U'A'}, {0xA1, U'｡'}, {0xDF, U'ﾟ'}, {0x80, REPLACEMENT_CHARACTER},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_glyph(c.byte), c.glyph) << std::hex << int(c.byte);
    // The lone lead byte at the end fills its cell with a space, where text decoding would give
    // U+FFFD.
    EXPECT_EQ(cp932_cells_to_utf8("\x01\x06\x02 \x93\xfa\x82"), "┌─┐ 日 ");
}

TEST(Cp932, EveryCharacterOfTheTableRoundTrips) {
    int characters = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            auto unicode = cp932_pair_to_unicode(uint8_t(lead), uint8_t(trail));
            // The loops also cover pairs with no character, such as those with trail 0x7F; only
            // assigned pairs are counted and tested.
            if (!unicode) continue;
            ++characters;
            std::string utf8;
            append_utf8(utf8, *unicode);
            auto back = utf8_to_cp932(utf8);
            ASSERT_TRUE(back) << std::hex << lead << trail;
            // Duplicates (NEC and IBM rows) come back as one canonical code
            // of the same character.
            ASSERT_EQ(cp932_to_utf8(*back), utf8) << std::hex << lead << trail;
        }
    }
    // Keeps the loop from passing on an empty or mostly empty table.
    EXPECT_GT(characters, 7000);
}

TEST(Cp932, Utf8ToCp932) {
    EXPECT_EQ(utf8_to_cp932("日本語 ABC ｶﾅ"), "\x93\xfa\x96\x7b\x8c\xea ABC \xb6\xc5");
    EXPECT_EQ(utf8_to_cp932("〜"), "\x81\x60");  // the JIS wave dash as input methods type it
    EXPECT_EQ(utf8_to_cp932("¥"), "\x5c");
    EXPECT_EQ(utf8_to_cp932(""), "");
    // Covers characters CP932 lacks, a cut sequence, an overlong form, a surrogate and stray
    // bytes.
    for (const char* bad : {"é", "😀", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xff", "a\x80"})
        EXPECT_FALSE(utf8_to_cp932(bad)) << bad;
}

TEST(Cp932, DecodeUtf8TellsIncompleteFromInvalid) {
    // Length 0 tells the caller to wait for more input, not to report an error.
    EXPECT_EQ(decode_utf8("\xe6\x97").length, 0u);  // needs one more byte
    EXPECT_EQ(decode_utf8("\xe6\x97\xa5").value, U'日');
    EXPECT_EQ(decode_utf8("\xe6\x41").value, REPLACEMENT_CHARACTER);
    // Only the lead byte is consumed, so the 0x41 after it is decoded next as "A".
    EXPECT_EQ(decode_utf8("\xe6\x41").length, 1u);
    EXPECT_EQ(decode_utf8("\xf4\x90\x80\x80").value, REPLACEMENT_CHARACTER);  // past U+10FFFF
}
