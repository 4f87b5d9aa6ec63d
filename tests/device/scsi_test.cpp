// SCSI command blocks as a USB floppy drive takes them, and the replies
// read back: sense, format capacities, capacity, inquiry, mode header;
// the diskette layouts and their names.
#include <gtest/gtest.h>

#include <vector>

#include "platform/device/layouts.h"
#include "platform/device/scsi.h"

using namespace platform::device;

namespace {

using Bytes = std::vector<uint8_t>;

// A vector carries its own length, so the comparison also fails on a block that is too short or
// too long.
Bytes bytes_of(const Cdb& cdb) { return {cdb.begin(), cdb.end()}; }

}  // namespace

// Shorter commands are filled up with zeros to twelve bytes. Numbers go in high byte first:
// write(12) from block 2862 = 0x0B2E has 0, 0, 0x0B, 0x2E in bytes 2-5 and its count in bytes 6-9,
// while read(10) keeps the count in bytes 7-8. In the format command, byte 2 is the track and 0x0C
// the length of the parameter list that the next test checks.
TEST(ScsiCommandBlocks, AreTheTwelveBytesTheDeviceExpects) {
    struct Case {
        const char* what;
        Cdb cdb;
        Bytes expected;
    };
    const Case cases[] = {
        {"test unit ready", test_unit_ready_cdb(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"request sense", request_sense_cdb(18), {0x03, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0}},
        {"inquiry", inquiry_cdb(36), {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}},
        {"read format capacities", read_format_capacities_cdb(0x01FC),
         {0x23, 0, 0, 0, 0, 0, 0, 0x01, 0xFC, 0, 0, 0}},
        {"read capacity", read_capacity_cdb(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mode sense, every page", mode_sense_cdb(0x0120), {0x5A, 0, 0x3F, 0, 0, 0, 0, 0x01, 0x20, 0, 0, 0}},
        {"read(12)", read12_cdb(0x01020304, 0x0A0B0C0D), {0xA8, 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0}},
        {"write(12)", write12_cdb(2862, 18), {0xAA, 0, 0, 0, 0x0B, 0x2E, 0, 0, 0, 18, 0, 0}},
        {"read(10)", read10_cdb(0x00ABCDEF, 0x1234), {0x28, 0, 0, 0xAB, 0xCD, 0xEF, 0, 0x12, 0x34, 0, 0, 0}},
        {"format track 79", format_track_cdb(79), {0x04, 0x17, 79, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes_of(c.cdb), c.expected) << c.what;
}

// The list is a four-byte header, with the descriptor's length 8 in byte 3, and the descriptor.
// The side is the low bit of byte 1. Then come the blocks of the whole diskette and the block
// length, high byte first: 1232 = 0x04D0 and 1024 = 0x0400.
TEST(ScsiCommandBlocks, FormatParametersNameSideAndLayout) {
    struct Case {
        uint8_t side;
        uint32_t blocks, length;
        Bytes expected;
    };
    const Case cases[] = {
        {0, 2880, 512, {0x00, 0xB0, 0x00, 0x08, 0x00, 0x00, 0x0B, 0x40, 0x00, 0x00, 0x02, 0x00}},
        {1, 2880, 512, {0x00, 0xB1, 0x00, 0x08, 0x00, 0x00, 0x0B, 0x40, 0x00, 0x00, 0x02, 0x00}},
        {0, 2400, 512, {0x00, 0xB0, 0x00, 0x08, 0x00, 0x00, 0x09, 0x60, 0x00, 0x00, 0x02, 0x00}},
        {1, 1440, 512, {0x00, 0xB1, 0x00, 0x08, 0x00, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x02, 0x00}},
        {1, 1232, 1024, {0x00, 0xB1, 0x00, 0x08, 0x00, 0x00, 0x04, 0xD0, 0x00, 0x00, 0x04, 0x00}},
    };
    for (const Case& c : cases) {
        const auto list = format_track_parameters(c.side, c.blocks, c.length);
        EXPECT_EQ(Bytes(list.begin(), list.end()), c.expected) << c.blocks << " x " << c.length << " side "
                                                               << int{c.side};
    }
}

TEST(ScsiCommandBlocks, LbaAndBlocksReadBackFromTenAndTwelveByteForms) {
    const Cdb r12 = read12_cdb(0xFEDCBA98, 0x00012345);
    EXPECT_EQ(cdb_lba(r12), 0xFEDCBA98u);
    EXPECT_EQ(cdb_blocks(r12), 0x00012345u);
    // Of the count only byte 6, its top byte, is set; a reader of bytes 7-9 alone would return 0.
    const Cdb w12 = write12_cdb(7, 0x01000000);
    EXPECT_EQ(cdb_blocks(w12), 0x01000000u);
    const Cdb r10 = read10_cdb(0x89ABCDEF, 0xFFFF);
    EXPECT_EQ(cdb_lba(r10), 0x89ABCDEFu);
    EXPECT_EQ(cdb_blocks(r10), 0xFFFFu);
    // WRITE(10) as another host sends it: the count is bytes 7-8 there too.
    const uint8_t w10[] = {0x2A, 0, 0, 0, 0x01, 0x02, 0xEE, 0x00, 0x24, 0};
    // This block is only ten bytes long, and the 0xEE in byte 6 must stay out of the count: 0x00,
    // 0x24 gives 36 blocks.
    EXPECT_EQ(cdb_lba(w10), 0x0102u);
    EXPECT_EQ(cdb_blocks(w10), 0x24u);
    EXPECT_EQ(cdb_blocks(test_unit_ready_cdb()), 0u);
}

// Fixed format (0x70, 0x71) has the key in the low four bits of byte 2, so 0xE6 gives 6, and code
// and qualifier in bytes 12 and 13. Those count only within the additional length in byte 7: with
// 4 the data ends after byte 11, and the 0x24 behind it is ignored. Descriptor format (0x72, 0x73)
// has the three in bytes 1-3. Empty data or another format gives an empty Sense.
TEST(ScsiReplies, SenseInFixedAndDescriptorFormat) {
    struct Case {
        const char* what;
        Bytes data;
        Sense expected;
    };
    const Case cases[] = {
        {"fixed, current", {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0}, {3, 0x11, 0}},
        {"fixed, valid bit and filemark bits around the key",
         {0xF0, 0, 0xE6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0x00, 0, 0, 0, 0},
         {6, 0x28, 0}},
        {"fixed, deferred", {0x71, 0, 0x07, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x27, 0x00, 0, 0, 0, 0}, {7, 0x27, 0}},
        {"fixed, qualifier", {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x02, 0, 0, 0, 0}, {2, 0x3A, 2}},
        {"fixed, additional length ends before the code",
         {0x70, 0, 0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0x24, 0x00},
         {5, 0, 0}},
        {"fixed, cut after the key", {0x70, 0, 0x03}, {3, 0, 0}},
        {"descriptor", {0x72, 0x05, 0x21, 0x00, 0, 0, 0, 0}, {5, 0x21, 0}},
        {"descriptor, deferred", {0x73, 0x03, 0x31, 0x01, 0, 0, 0, 0}, {3, 0x31, 1}},
        {"none", {}, {}},
        {"no sense format", {0x00, 0x05, 0x21, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_sense(c.data), c.expected) << c.what;
}

namespace {

// An answer to READ FORMAT CAPACITIES: the current descriptor, then the
// formattable ones; list_length as the device puts it.
Bytes capacities(uint32_t blocks, uint8_t code, uint32_t length, const std::vector<Capacity>& formattable,
                 int list_length = -1) {
    // Appends one eight-byte descriptor: the blocks in four bytes, the code, then the block length
    // in three. 1232 blocks of 1024 with code 2 become 00 00 04 D0 02 00 04 00.
    auto put = [](Bytes& out, uint32_t b, uint8_t byte4, uint32_t len) {
        out.insert(out.end(), {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                               static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b), byte4,
                               static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8),
                               static_cast<uint8_t>(len)});
    };
    Bytes out = {0, 0, 0, 0};
    put(out, blocks, code, length);
    for (const Capacity& c : formattable) put(out, c.blocks, 0xA0, c.block_length);  // reserved bits set
    // The length leaves out the four-byte header: 8 for the current descriptor alone, 40 with four
    // formattable ones. A list_length of 0 is written as given; only a negative one asks for the
    // count.
    out[3] = static_cast<uint8_t>(list_length >= 0 ? list_length : static_cast<int>(out.size() - 4));
    return out;
}

Bytes cut(Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

}  // namespace

// Only whole descriptors within both the list length and the bytes received are taken. The answer
// cut to 25 bytes ends five bytes into the second formattable descriptor, which is dropped; a list
// length of 16 ends after the first, though 24 more bytes follow. The state is the low two bits of
// the code: 0xFE & 3 = 2, formatted.
TEST(ScsiReplies, FormatCapacitiesGiveTheMediumAndTheFormattableLayouts) {
    const std::vector<Capacity> four = {{2880, 512}, {1232, 1024}, {2400, 512}, {1440, 512}};
    struct Case {
        const char* what;
        Bytes data;
        MediumState state;
        Capacity current;
        std::vector<Capacity> formattable;
    };
    const Case cases[] = {
        {"card reader: one descriptor", capacities(1232, 0x02, 1024, {}), MediumState::FORMATTED, {1232, 1024}, {}},
        {"one formattable", capacities(2880, 0x02, 512, {{2880, 512}}), MediumState::FORMATTED, {2880, 512},
         {{2880, 512}}},
        {"3-mode drive, blank diskette", capacities(2880, 0x01, 512, four), MediumState::UNFORMATTED,
         {2880, 512}, four},
        {"empty drive", capacities(2880, 0x03, 512, {}), MediumState::NO_MEDIUM, {2880, 512}, {}},
        {"reserved bits above the code", capacities(1440, 0xFE, 512, {}), MediumState::FORMATTED, {1440, 512}, {}},
        // Truncated by the allocation length: the list length still says four.
        {"answer cut short", cut(capacities(2880, 0x02, 512, four), 4 + 8 + 8 + 5), MediumState::FORMATTED,
         {2880, 512}, {{2880, 512}}},
        {"list length shorter than the answer", capacities(2880, 0x02, 512, four, 16), MediumState::FORMATTED,
         {2880, 512}, {{2880, 512}}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_format_capacities(c.data);
        // ASSERT rather than EXPECT, since the next lines dereference the optional.
        ASSERT_TRUE(parsed.has_value()) << c.what;
        EXPECT_EQ(parsed->state, c.state) << c.what;
        EXPECT_EQ(parsed->current, c.current) << c.what;
        EXPECT_EQ(parsed->formattable, c.formattable) << c.what;
    }
}

// Refused are an empty answer, one with three of the descriptor's eight bytes, one whose list
// length is 0 although a descriptor follows, and one with code 0.
TEST(ScsiReplies, FormatCapacitiesWithoutACurrentDescriptorAreRefused) {
    EXPECT_FALSE(parse_format_capacities(Bytes{}).has_value());
    EXPECT_FALSE(parse_format_capacities(Bytes{0, 0, 0, 8, 0, 0, 0x0B}).has_value());
    EXPECT_FALSE(parse_format_capacities(capacities(2880, 0x02, 512, {}, 0)).has_value());
    EXPECT_FALSE(parse_format_capacities(capacities(2880, 0x00, 512, {})).has_value()) << "code 0 is reserved";
}

// The reply holds the address of the last block, so 0x0B3F = 2879 means 2880 blocks and 0x04CF =
// 1231 means 1232. Seven bytes are too few for both fields.
TEST(ScsiReplies, ReadCapacityIsLastBlockPlusOne) {
    EXPECT_EQ(parse_read_capacity(Bytes{0, 0, 0x0B, 0x3F, 0, 0, 0x02, 0}), (Capacity{2880, 512}));
    EXPECT_EQ(parse_read_capacity(Bytes{0, 0, 0x04, 0xCF, 0, 0, 0x04, 0}), (Capacity{1232, 1024}));
    EXPECT_FALSE(parse_read_capacity(Bytes{0, 0, 0x0B, 0x3F, 0, 0, 0x02}).has_value());
    // 0xFFFFFFFF plus one would wrap to 0 blocks in 32 bits, so it gives no capacity.
    EXPECT_FALSE(parse_read_capacity(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x02, 0}).has_value());
}

TEST(ScsiReplies, InquiryNamesVendorAndProductWithoutPadding) {
    // Nothing is padded here: the arguments must be exactly 8 and 16 characters, or the fields
    // shift. Byte 4 counts the bytes after the first five, 36 - 5 = 31.
    auto inquiry = [](const std::string& vendor8, const std::string& product16) {
        Bytes out = {0x00, 0x80, 0x00, 0x01, 31, 0, 0, 0};
        out.insert(out.end(), vendor8.begin(), vendor8.end());
        out.insert(out.end(), product16.begin(), product16.end());
        out.insert(out.end(), {'1', '.', '0', '0'});
        return out;
    };
    Identity id = parse_inquiry(inquiry("ZEB LAB ", "FLOPPY DRIVE    "));
    EXPECT_EQ(id.vendor, "ZEB LAB");
    EXPECT_EQ(id.product, "FLOPPY DRIVE");
    id = parse_inquiry(inquiry("FULLNAME", "SIXTEEN  CHARS X"));
    EXPECT_EQ(id.vendor, "FULLNAME");
    EXPECT_EQ(id.product, "SIXTEEN  CHARS X");
    // The explicit length 16 keeps the NULs, at which a string made from the bare literal would
    // end. They are trimmed like spaces.
    id = parse_inquiry(inquiry("        ", std::string("DRV\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)));
    EXPECT_EQ(id.vendor, "");
    EXPECT_EQ(id.product, "DRV");
    // A short answer: what it holds.
    const Bytes cut = {0, 0x80, 0, 1, 31, 0, 0, 0, 'A', 'B', 'C', ' ', ' ', ' ', ' ', ' ', 'D', 'R'};
    id = parse_inquiry(cut);
    EXPECT_EQ(id.vendor, "ABC");
    EXPECT_EQ(id.product, "DR");
    // Bytes that are no ASCII text never reach the status line as they are.
    id = parse_inquiry(inquiry(std::string("A\x1b[2J\x01\xff", 8), std::string("MODEL\x9b") + std::string(10, ' ')));
    // Seven characters come back, as the eighth byte given is the literal's closing NUL. Escape,
    // 0x01 and 0xFF each become a question mark; the printable [2J stays.
    EXPECT_EQ(id.vendor, "A?[2J??");
    EXPECT_EQ(id.product, "MODEL?");
}

// Write protection is bit 7 of byte 3 alone, so 0x7F is false. An answer too short to hold that
// byte also counts as not protected.
TEST(ScsiReplies, ModeSenseHeaderWriteProtectBit) {
    EXPECT_TRUE(mode_sense_write_protected(Bytes{0, 6, 0x94, 0x80, 0, 0, 0, 0}));
    EXPECT_FALSE(mode_sense_write_protected(Bytes{0, 6, 0x94, 0x7F, 0, 0, 0, 0}));
    EXPECT_FALSE(mode_sense_write_protected(Bytes{0, 6, 0x94}));
}

// The size alone does not decide: 1261568 bytes are a diskette in blocks of 1024 but not in blocks
// of 512.
TEST(Layouts, SizesAndTracksNameTheDisketteLayouts) {
    struct Case {
        uint64_t bytes;
        uint32_t block;
        const char* name;  // nullptr: no diskette
    };
    const Case cases[] = {
        {1474560, 512, "1.44 MB"}, {1228800, 512, "1.2 MB"}, {737280, 512, "720 KB"},
        {1261568, 1024, "1232 KB"}, {1261568, 512, nullptr},  {1474560, 1024, nullptr},
        {1474560 * 2, 512, nullptr}, {0, 512, nullptr},       {10485760, 512, nullptr},
    };
    for (const Case& c : cases) {
        const Layout* layout = layout_of(c.bytes, c.block);
        if (!c.name) {
            EXPECT_EQ(layout, nullptr) << c.bytes << "/" << c.block;
            continue;
        }
        ASSERT_NE(layout, nullptr) << c.bytes << "/" << c.block;
        EXPECT_STREQ(layout->name, c.name);
        // Compares pointers: both lookups must give the same table entry, not just an equal one.
        EXPECT_EQ(layout_of_track(layout->sectors_per_track, c.block), layout);
        EXPECT_EQ(uint64_t{layout->blocks} * layout->block_size, c.bytes);
        // tracks() counts both sides: 160 tracks of 18 x 512 = 9216 bytes make 1474560.
        EXPECT_EQ(static_cast<uint64_t>(layout->tracks()) * layout->track_bytes(), c.bytes);
    }
    // Eight sectors are known with blocks of 1024 and eighteen with blocks of 512, not the other
    // way round.
    EXPECT_EQ(layout_of_track(8, 512), nullptr);
    EXPECT_EQ(layout_of_track(18, 1024), nullptr);
}

// The indexes rest on the order of LAYOUTS: 1.44 MB, 1.2 MB, 720 KB, 1232 KB.
TEST(Layouts, TextNamesSectorsSizeAndName) {
    EXPECT_EQ(layout_text(LAYOUTS[0]), "18 x 512 (1.44 MB)");
    EXPECT_EQ(layout_text(LAYOUTS[3]), "8 x 1024 (1232 KB)");
    EXPECT_EQ(layouts_text({LAYOUTS[0], LAYOUTS[2]}), "18 x 512 (1.44 MB), 9 x 512 (720 KB)");
    EXPECT_EQ(layouts_text({LAYOUTS[1]}), "15 x 512 (1.2 MB)");
    EXPECT_EQ(layouts_text({}), "");
}
