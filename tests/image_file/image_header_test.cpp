// Header and map records of image files: byte layout, writer steps and the
// cases every reader takes as "Unknown file type".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_file.h"

namespace {

using image::decode_header;
using image::encode_header;
using image::HeaderBytes;
using image::ImageHeader;
using image::TrackMap;

// Marks count tracks from first on with value and leaves the rest at 0. The bound of 160 cuts a
// range that runs past the map, so map_of(150, 10) fills entries 150 to 159 and a larger count
// would fill no more.
TrackMap map_of(int first, int count, uint8_t value = 1) {
    TrackMap map{};
    for (int t = first; t < first + count && t < 160; ++t) map[t] = value;
    return map;
}

TEST(ImageHeader, LayoutIsLittleEndianAtFixedOffsets) {
    ImageHeader h = image::make_header(1, 146, true, map_of(0, 80), "disk one");
    // The stored size in the header comes out one above the size passed here: 0x0A0B0C0C goes in
    // and 0x0A0B0C0D is encoded and decoded below. The raw size is kept as given.
    image::finish_compressed_header(h, 0x01020304, 0x0A0B0C0C);
    HeaderBytes b = encode_header(h);
    // Magic in bytes 0 to 4, then drive, format kind and compression flag in bytes 5, 6 and 7, raw
    // size at 8, stored size at 12, comment from 16. The list holds 24 bytes; the resize pads the
    // comment field with zeros up to the 48-byte record.
    std::vector<uint8_t> expected = {'K', 'W', 'O', 'C', 'P', 1, 146, 1, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A,
                                     'd', 'i', 's', 'k', ' ', 'o', 'n', 'e'};
    expected.resize(48, 0);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), expected);

    auto back = decode_header(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->drive, 1);
    EXPECT_EQ(back->format_kind, 146);
    EXPECT_TRUE(image::is_compressed(*back));
    EXPECT_EQ(back->raw_size, 0x01020304u);
    EXPECT_EQ(back->stored_size, 0x0A0B0C0Du);
    EXPECT_EQ(image::comment_text(*back), "disk one");
}

TEST(ImageHeader, WriterSizesCountOnlyEntriesOfOneUpToTheLastTrack) {
    struct Case {
        int kind;
        TrackMap map;
        uint32_t expected_size;
    };
    TrackMap mixed = map_of(0, 10);
    mixed[10] = 2;  // never written by us; the writer does not count it
    // The map is cut at the format's own track count before its entries are counted. Kind 150 has
    // 154 tracks, so of the marked 150 to 159 only 150 to 153 count, which gives 4 * 8192. An
    // empty map gives size 0.
    const Case cases[] = {
        {144, map_of(0, 160), 160u * 4608},
        {147, map_of(0, 160), 154u * 8192},  // ALL on a 77-cylinder format
        {150, map_of(150, 10), 4u * 8192},
        {146, mixed, 10u * 9216},
        {146, TrackMap{}, 0},
    };
    for (const Case& c : cases) {
        ImageHeader h = image::make_header(0, c.kind, false, c.map, "");
        // Without compression the two sizes are equal from the start, so a raw header needs no
        // later correction.
        EXPECT_EQ(h.raw_size, c.expected_size) << c.kind;
        EXPECT_EQ(h.stored_size, c.expected_size) << c.kind;
        EXPECT_FALSE(image::is_compressed(h));
    }
}

TEST(ImageHeader, CommentIsBoundedAt32Bytes) {
    std::string exactly32(32, 'c');
    ImageHeader full = image::make_header(0, 144, false, TrackMap{}, exactly32);
    // Comment bytes fill 16 to 47, so a full comment ends on the last byte of the header and the
    // reader has to stop at the field's length, not at a zero.
    HeaderBytes b = encode_header(full);
    EXPECT_EQ(b[47], 'c');  // no terminator
    EXPECT_EQ(image::comment_text(*decode_header(b)), exactly32);

    // A double-byte character straddling the end keeps its first byte.
    std::string straddling = std::string(31, 'a') + "\x93\xfa" + "tail";
    // 31 letters and the byte 0x93 make 32; 0xFA and the tail fall outside. The cut counts bytes
    // and does not look at character boundaries.
    ImageHeader cut = image::make_header(0, 144, false, TrackMap{}, straddling);
    EXPECT_EQ(image::comment_text(cut), std::string(31, 'a') + "\x93");

    ImageHeader empty = image::make_header(0, 144, false, TrackMap{}, "");
    HeaderBytes e = encode_header(empty);
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 16, e.end()), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(image::comment_text(empty), "");
}

TEST(ImageHeader, UnknownFileTypeCases) {
    HeaderBytes good = encode_header(image::make_header(0, 146, false, TrackMap{}, "ok"));
    // Works on a copy of the valid header, so each case built with it differs from an accepted one
    // in a single byte: offset 5 is the drive, 6 the format kind, 7 the compression flag.
    auto with = [&](int offset, uint8_t value) {
        HeaderBytes b = good;
        b[offset] = value;
        return std::vector<uint8_t>(b.begin(), b.end());
    };
    std::vector<uint8_t> whole(good.begin(), good.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool known;
    };
    // The accepted kinds are probed on both sides of their limits: 143 and 151 fail, 144 and 150
    // pass. Drives 0 and 1 pass, 2 does not. Length counts too: with a correct magic, 47 bytes are
    // still one short of a header.
    const Case cases[] = {
        {"valid", whole, true},
        {"empty file", {}, false},
        {"shorter than the magic", {'K', 'W', 'O', 'C'}, false},
        {"magic but 47 bytes", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false},
        {"magic only", std::vector<uint8_t>(whole.begin(), whole.begin() + 5), false},
        {"wrong magic byte", with(4, 'Q'), false},
        {"lower-case magic", with(0, 'k'), false},
        {"format 143", with(6, 143), false},
        {"format 151", with(6, 151), false},
        {"format 0", with(6, 0), false},
        {"format 144", with(6, 144), true},
        {"format 150", with(6, 150), true},
        {"drive 1", with(5, 1), true},
        {"drive 2", with(5, 2), false},
        {"drive 255", with(5, 255), false},
        {"compressed 2 reads as raw", with(7, 2), true},
    };
    for (const Case& c : cases) {
        auto header = decode_header(c.bytes);
        EXPECT_EQ(header.has_value(), c.known) << c.what;
    }
    // Compression is on for the flag value 1 alone; 2 is accepted by the decoder but treated as
    // raw data.
    EXPECT_FALSE(image::is_compressed(*decode_header(with(7, 2))));
    // The magic test is content with the five magic bytes, while decode_header refuses the same
    // five. A true answer here therefore does not promise a readable header.
    EXPECT_TRUE(image::has_image_magic(std::vector<uint8_t>(whole.begin(), whole.begin() + 5)));
}

TEST(ImageHeader, ReaderDerivedValues) {
    ImageHeader h;
    h.format_kind = 146;
    // 80 * 9216 + 9215 is one byte short of 81 tracks, so the division yields 80.
    h.raw_size = 80 * 9216 + 9215;  // a remainder is dropped
    EXPECT_EQ(image::track_count(h), 80u);
    h.format_kind = 147;
    h.raw_size = 154 * 8192;
    EXPECT_EQ(image::track_count(h), 154u);

    // Readers take every nonzero entry up to the last track.
    TrackMap map = map_of(150, 10, 7);
    // Kind 147 ends at track 153, so entry 154 is ignored although it holds 7. Kind 146 reaches
    // 159, and its track 149 is not stored because the entry is 0.
    EXPECT_TRUE(image::is_stored_track(map, 147, 153));
    EXPECT_FALSE(image::is_stored_track(map, 147, 154));
    EXPECT_TRUE(image::is_stored_track(map, 146, 159));
    EXPECT_FALSE(image::is_stored_track(map, 146, 149));
    // 208 is the 48-byte header plus the 160-byte map. Index 3 of kind 147 then lies at 208 +
    // 24576 = 24784.
    EXPECT_EQ(image::raw_track_offset(146, 0), 208u);
    EXPECT_EQ(image::raw_track_offset(147, 3), 208u + 3 * 8192);
}

}  // namespace
