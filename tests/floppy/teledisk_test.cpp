// TeleDisk files made here from the layout, plain ("TD") and compressed
// ("td"), in every data method: read as floptool and libdsk read them,
// with every sector mark, and malformed ones refused.
#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/teledisk_image.h"
#include "platform/floppy/teledisk_lzss.h"
#include "tests/fixtures/teledisk_file.h"

using namespace platform::floppy;
using namespace archive_fixtures;
using floppy_test::ScratchDir;
using namespace teledisk_file;

namespace {

// The layout's diskette with every third sector a repeated 2-byte
// pattern (method 1) and every third half runs, half noise (method 2).
Bytes sector_of(const Layout& layout, int c, int h, int r, Method& method) {
    Bytes data = sector_data(layout, c, h, r);
    // Sector numbers choose the method in turn: sector 1 gives 1, sector 2 gives 2, sector 3 gives
    // 0 and keeps its data as it is. The caller gets the method back because the data is shaped to
    // suit it.
    method = static_cast<Method>(r % 3);
    for (size_t i = 0; i < data.size(); ++i) {
        // The whole sector has to repeat the same two bytes, here the cylinder and 0xF6, since one
        // pattern must stand for all of it.
        if (method == PATTERN) data[i] = i % 2 ? 0xF6 : static_cast<uint8_t>(c);
        // The first quarter repeats every four bytes; sector 2 gives 02 02 50 51. The next quarter
        // repeats every eight, and the second half stays as the layout made it, so one sector
        // mixes runs of two lengths with literal bytes.
        if (method == RUNS && i < data.size() / 4) data[i] = static_cast<uint8_t>(i % 4 < 2 ? r : 0x4E + i % 4);
        if (method == RUNS && i >= data.size() / 4 && i < data.size() / 2) data[i] = static_cast<uint8_t>(i % 8 * 3 + c);
    }
    return data;
}

std::vector<TdTrack> layout_tracks(const Layout& layout) {
    std::vector<TdTrack> tracks;
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            TdTrack t{static_cast<uint8_t>(c), static_cast<uint8_t>(h), {}};
            for (int r = 1; r <= layout.sectors; ++r) {
                Method method;
                Bytes data = sector_of(layout, c, h, r, method);
                t.sectors.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r),
                                     layout.size_code, 0, method, data});
            }
            tracks.push_back(std::move(t));
        }
    return tracks;
}

// The expected bytes come from the reshaped sectors, not from raw_of, because sector_of overwrites
// part of the layout's data.
Bytes layout_raw(const Layout& layout) {
    Bytes out;
    for (const TdTrack& t : layout_tracks(layout))
        for (const TdSector& s : t.sectors) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

// A failed read gives an empty diskette after recording the failure, since a function that returns
// a value cannot use gtest's ASSERT macros.
Diskette loaded(const Bytes& file) {
    EXPECT_EQ(container_of_bytes(file), Container::TELEDISK);
    Loaded<Diskette> d = decode_image(file, Container::TELEDISK, "fixture");
    EXPECT_TRUE(d.ok()) << d.error;
    return d.ok() ? std::move(*d.value) : Diskette();
}

TEST(TeleDisk, EveryLayoutPlainAndCompressedReadsAsFloptoolAndLibdskReadIt) {
    ScratchDir dir;
    // These three arrays run parallel to LAYOUTS; entry i belongs to layout i.
    const uint8_t rates[] = {0, 2, 2, 2};
    const uint8_t drive_types[] = {3, 2, 4, 2};
    const char* const libdsk_formats[] = {"pcw720", "pcw1200", "pcw1440", nullptr};  // libdsk knows no PC-98 layout
    for (size_t i = 0; i < std::size(LAYOUTS); ++i) {
        const Layout& layout = LAYOUTS[i];
        const Bytes raw = layout_raw(layout);
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (packed ? " td" : " TD"));
            TdOptions options;
            options.rate = rates[i];
            options.drive_type = drive_types[i];
            options.packed = packed;
            const Bytes file = td_file(layout_tracks(layout), options);
            Loaded<std::vector<uint8_t>> ours = encode_image(loaded(file), Container::RAW);
            ASSERT_TRUE(ours.ok()) << ours.error;
            EXPECT_TRUE(*ours.value == raw) << "our reading differs from the layout";
            const bool pc98 = layout.size_code == 3;
            EXPECT_TRUE(floptool_raw(dir, file, "td0", pc98 ? "pc98" : "pc", "td0") == raw) << "floptool";
            if (libdsk_formats[i] == nullptr) continue;
            const std::string in = dir.file("libdsk.td0");
            const std::string out = dir.file("libdsk.img");
            floppy_test::write_bytes(in, file);
            // The plain and compressed passes share this output name. Without the removal, an
            // image left by the first could pass for the result of a failed second conversion.
            std::remove(out.c_str());
            EXPECT_EQ(floppy_test::run("dsktrans -itype tele " + in + " -otype raw -format " + libdsk_formats[i] + " " + out), 0);
            EXPECT_TRUE(floppy_test::read_bytes(out) == raw) << "libdsk";
        }
    }
}

TEST(TeleDisk, SectorFlagsTrackFmAndTheCommentAreKept) {
    const Bytes data(256, 0x5A);
    // Each sector lists its address bytes, size code, flags, method and data. The expectations
    // below show the flags at work: 0x02 a data CRC error, 0x04 deleted data, 0x20 no data mark,
    // 0x40 no address mark, and 0x06 the first two together. Head 0x81 is head 1 with the high bit
    // marking an FM track.
    const std::vector<TdTrack> tracks = {
        {0, 0,
         {{0, 0, 1, 1, 0x00, RAW, data},
          {0, 0, 2, 1, 0x02, RAW, data},
          {0, 0, 3, 1, 0x04, PATTERN, data},
          {0, 0, 4, 1, 0x20, NO_BLOCK, data},
          {0, 0, 5, 1, 0x10, NO_BLOCK, data},
          {0, 0, 6, 1, 0x40, RUNS, data},
          {7, 9, 0xF1, 1, 0x06, RAW, data}}},
        {1, 0x81, {{1, 1, 1, 0, 0, RAW, Bytes(128, 1)}}},
    };
    TdOptions options;
    options.rate = 1;
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: 10 + 1 + 11 + 1 = 23. The zeros separate the lines, so the fact read back has a newline
    // between them and nothing after the last.
    options.comment = std::string("first line\0second line\0", 23);
    for (bool packed : {false, true}) {
        options.packed = packed;
        Diskette d = loaded(td_file(tracks, options));
        const Track& t = d.track(0, 0);
        ASSERT_EQ(t.sectors.size(), 7u);
        EXPECT_EQ(t.rate, DataRate::KBPS_300);
        EXPECT_EQ(t.sectors[0].error, SectorError::NONE);
        EXPECT_EQ(t.sectors[0].data, data);
        EXPECT_EQ(t.sectors[1].error, SectorError::DATA_CRC);
        EXPECT_TRUE(t.sectors[2].deleted);
        EXPECT_EQ(t.sectors[2].data, data);
        EXPECT_EQ(t.sectors[3].error, SectorError::NO_DATA_MARK);
        // Two sectors come without a data block but read differently. Flag 0x20 leaves the data
        // empty, while 0x10 gives 256 zero bytes, a length that can only come from the size code.
        EXPECT_TRUE(t.sectors[3].data.empty());
        EXPECT_EQ(t.sectors[4].error, SectorError::NONE);
        EXPECT_EQ(t.sectors[4].data, Bytes(256, 0));
        EXPECT_EQ(t.sectors[5].error, SectorError::NO_ADDRESS_MARK);
        EXPECT_EQ(t.sectors[5].data, data);
        EXPECT_EQ(t.sectors[6].c, 7);
        EXPECT_EQ(t.sectors[6].r, 0xF1);
        EXPECT_TRUE(t.sectors[6].deleted);
        EXPECT_EQ(t.sectors[6].error, SectorError::DATA_CRC);
        EXPECT_FALSE(t.sectors[0].fm);
        EXPECT_TRUE(d.track(1, 1).sectors.at(0).fm);
        EXPECT_FALSE(d.track(0, 1).formatted);
        const auto& facts = d.extras.file_facts;
        // The fallback is spelled as a std::string because both returns must deduce the same type;
        // a bare literal would not compile.
        auto fact = [&](const std::string& name) {
            for (const auto& [n, text] : facts)
                if (n == name) return text;
            return std::string("(none)");
        };
        EXPECT_EQ(fact("teledisk_comment"), "first line\nsecond line");
        EXPECT_EQ(fact("teledisk_date"), "2024-12-31 23:59:58");
        EXPECT_EQ(fact("teledisk_compression"), packed ? "advanced (td)" : "none (TD)");
    }
}

TEST(TeleDisk, MalformedFilesAreRefusedWithAReason) {
    const std::vector<TdTrack> tracks = {{0, 0, {{0, 0, 1, 1, 0, RAW, Bytes(256, 3)}}}};
    const Bytes good = td_file(tracks);
    Bytes bad_crc = good;
    // Changes a header byte without renewing the header's checksum, so the file is not even
    // recognized as TeleDisk. The cases below keep a valid header and must be refused by the
    // decoder with a reason.
    bad_crc[4] ^= 1;
    EXPECT_EQ(container_of_bytes(bad_crc), std::nullopt);

    Bytes no_end = good;
    no_end.pop_back();
    Bytes cut = good;
    // Goes past the end of the track list into the 256-byte sector's raw data.
    cut.resize(cut.size() - 20);
    Bytes method = good;
    // Offset 24 is the first sector's method byte: 12 bytes of file header, 4 of track header, 6
    // of sector header and 2 of block length. This holds only while the fixture carries no
    // comment, which would push the track further on.
    method[12 + 4 + 6 + 2] = 7;
    Bytes twice = td_file({tracks[0], tracks[0]});
    Bytes wide_run = good;  // a run block whose pattern would be 2^124 bytes
    wide_run[12 + 4 + 6 + 2] = 2;
    wide_run[12 + 4 + 6 + 3] = 124;
    wide_run[12 + 4 + 6 + 4] = 1;
    TdOptions old;
    old.packed = true;
    Bytes old_method = td_file(tracks, old);
    old_method[4] = 15;
    // Renews the checksum over the first ten bytes after the version byte is changed. Otherwise
    // the file would fail on its checksum and never reach the check for the older method.
    teledisk_file::put16(old_method, 10, teledisk_crc(std::span(old_method).first(10)));
    EXPECT_NE(decode_image(old_method, Container::TELEDISK, "x.td0").error.find("older method"), std::string::npos);
    for (const Bytes* bad : {&no_end, &cut, &method, &twice, &wide_run, &old_method}) {
        Loaded<Diskette> d = decode_image(*bad, Container::TELEDISK, "x.td0");
        EXPECT_FALSE(d.ok());
        // Searching backwards from position 0 can match only at the start, so this requires every
        // message to begin with the file's name.
        EXPECT_EQ(d.error.rfind("x.td0: ", 0), 0u) << d.error;
    }
}

TEST(TeleDiskCompression, ExpandsWhatItPackedAcrossTheWindowAndTreeRebuilds) {
    Bytes plain = floppy_test::pattern_bytes(70000, 3);
    // Mostly a single value, broken every seventh byte, so this stretch packs well, unlike the
    // pattern around it. The copy below brings the first 5000 bytes back at 60000, long after they
    // were first seen.
    for (size_t i = 20000; i < 40000; ++i) plain[i] = static_cast<uint8_t>(i % 7 == 0 ? i : 0xE5);
    std::copy(plain.begin(), plain.begin() + 5000, plain.begin() + 60000);
    Bytes packed = teledisk_pack(plain);
    EXPECT_LT(packed.size(), plain.size() / 2);
    // The limit leaves 64 bytes of slack, and the checks below accept output longer than the
    // input, comparing only the first 70000 bytes.
    std::optional<Bytes> back = teledisk_expand(packed, plain.size() + 64);
    ASSERT_TRUE(back.has_value());
    ASSERT_GE(back->size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back->begin()));
    // Output that would exceed the limit gives no result at all, not the first 1000 bytes.
    EXPECT_FALSE(teledisk_expand(packed, 1000).has_value()) << "the limit holds";
}

}  // namespace
