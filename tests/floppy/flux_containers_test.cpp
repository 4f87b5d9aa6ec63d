// SCP and HFE files: HFE v1 as we write it reads in floptool as the same
// raw image, HFE v3's opcodes change no sector, SCP files made from
// floptool's own flux read as the diskette it was made from, and the
// read-only ones refuse to be written.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

#include "floppy_test_support.h"
#include "platform/byte_order.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/hfe_image.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/mfm_encoder.h"
#include "platform/floppy/raw_image.h"
#include "platform/floppy/scp_image.h"

namespace {

using namespace platform::floppy;
using floppy_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

// Checks the HFE and SCP code by sending known sectors through a container and comparing the
// diskette that comes out with the one that went in. Two tests set floptool against our code, one
// reading our HFE files and one supplying the flux for SCP files, and both skip when it is not
// installed. The others build their input in memory: as_v3 rewrites the tracks of a v1 file, and
// flux_of turns encoded cells into the flux that make_scp wraps. Files on disk live in a
// ScratchDir that each test makes for itself.
struct RawFormat {
    const char* name;
    size_t size;
    const char* floptool_format;  // the raw format floptool writes for it
};
// Tests pick rows by position, so a new row belongs at the end. Sizes must stay distinct, because
// HfeOracle names its cases by them.
constexpr RawFormat RAW_FORMATS[] = {
    {"720 KB", 737280, "pc"},
    {"1.2 MB", 1228800, "pc"},
    {"1.44 MB", 1474560, "pc"},
    {"JPN2HD", 1261568, "pc98"},
};

// The standard fixes the output of mt19937, so one size and seed give the same bytes on every
// platform and a failure can be repeated.
Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// EXPECT_TRUE records a failed load without ending the test, so an empty Diskette goes back
// instead of a value that is not there.
Diskette raw_diskette(const Bytes& raw) {
    Loaded<Diskette> diskette = load_raw(raw, "raw");
    EXPECT_TRUE(diskette.ok()) << diskette.error;
    return diskette.ok() ? *diskette.value : Diskette();
}

// Goes through all MAX_TRACKS indexes, not just those the format uses, so a track that appears
// where none was written fails too.
void expect_same_tracks(const Diskette& read, const Diskette& expected) {
    EXPECT_EQ(read.density(), expected.density());
    for (int index = 0; index < MAX_TRACKS; ++index)
        EXPECT_EQ(read.track(index), expected.track(index)) << "track " << index;
}

bool have_floptool() { return floppy_test::run("command -v floptool") == 0; }

// floptool's raw image of the file; empty when it failed.
Bytes floptool_raw(const ScratchDir& dir, const std::string& in, const char* from, const char* to) {
    std::string out = dir.file(std::string("floptool-") + to + ".img");
    // An output left by an earlier call with the same target format would otherwise pass for the
    // result of this one.
    std::remove(out.c_str());
    if (floppy_test::run("floptool flopconvert " + std::string(from) + " " + to + " '" + in + "' '" + out + "'") != 0)
        return {};
    return floppy_test::read_bytes(out);
}

// One test per format: floptool takes a minute or two over a 360-rpm one.
class HfeOracle : public testing::TestWithParam<RawFormat> {};

TEST_P(HfeOracle, WrittenFileReadsInFloptoolAndHereAsTheRawImage) {
    if (!have_floptool()) GTEST_SKIP() << "floptool (mame-tools) not installed";
    ScratchDir dir;
    const RawFormat& f = GetParam();
    // The size doubles as the seed, which gives each format different data.
    Bytes raw = random_bytes(f.size, static_cast<uint32_t>(f.size));
    Diskette diskette = raw_diskette(raw);
    Loaded<Bytes> hfe = encode_image(diskette, Container::HFE);
    ASSERT_TRUE(hfe.ok()) << hfe.error;
    EXPECT_EQ(container_of_bytes(*hfe.value), Container::HFE);
    std::string path = dir.file("disk.hfe");
    floppy_test::write_bytes(path, *hfe.value);
    Bytes converted = floptool_raw(dir, path, "hfe", f.floptool_format);
    // The sizes are compared first so that a short or empty conversion shows its length; the
    // comparison of contents reports only true or false.
    EXPECT_EQ(converted.size(), raw.size());
    EXPECT_TRUE(converted == raw);
    Loaded<Diskette> back = load_hfe(*hfe.value, "disk.hfe");
    ASSERT_TRUE(back.ok()) << back.error;
    expect_same_tracks(*back.value, diskette);
}

INSTANTIATE_TEST_SUITE_P(Formats, HfeOracle, testing::ValuesIn(RAW_FORMATS),
                         [](const testing::TestParamInfo<RawFormat>& info) {
                             // The format names hold spaces and dots, which gtest does not allow
                             // in a test name, so the size in bytes stands in.
                             return std::to_string(info.param.size);
                         });

// The v1 file's tracks again with v3 opcodes among the bytes of each side:
// an index mark, NOPs and a bit rate at the start, a weak byte in gap 4a,
// and a data byte split in two by SKIPBITS.
Bytes as_v3(const Bytes& v1) {
    // Only the header block and the track table are copied. The tracks are appended behind them
    // and each table entry is overwritten on the way.
    Bytes v3(v1.begin(), v1.begin() + 2 * HFE_BLOCK);
    std::memcpy(v3.data(), "HXCHFEV3", 8);
    for (int track = 0; track < v1[HFE_TRACKS]; ++track) {
        // A table entry is four bytes: the track's first block, then its length in bytes over both
        // sides, hence the halving below.
        const uint8_t* entry = v1.data() + HFE_BLOCK + static_cast<size_t>(track) * 4;
        size_t offset = size_t{platform::get_le16(entry)} * HFE_BLOCK;
        size_t length = platform::get_le16(entry + 2) / 2;
        std::array<Bytes, 2> sides;
        for (size_t side = 0; side < 2; ++side) {
            Bytes in;
            // A block holds 256 bytes of side 0, then 256 of side 1. Byte 300 of side 1 is
            // therefore at offset + HFE_BLOCK + 256 + 44.
            for (size_t at = 0; at < length; ++at)
                in.push_back(v1[offset + (at / 256) * HFE_BLOCK + side * 256 + at % 256]);
            Bytes& out = sides[side];
            // The 72 is the operand of HFE_SETBITRATE, so a reader must take it together with the
            // opcode and not as track data.
            out = {HFE_SETINDEX, HFE_NOP, HFE_SETBITRATE, 72, HFE_NOP};
            for (size_t at = 0; at < in.size(); ++at) {
                if (at == 10) {
                    // Takes the place of the byte at 10 and is not added beside it, so the number
                    // of cells on the track stays the same.
                    out.push_back(HFE_RAND);
                } else if (at == 3000) {
                    // Bits go out lowest first, so skipping four drops the low half of the next
                    // byte. A byte 0xA5 becomes 0x50 and 0xA0, which deliver 5 and then A, the
                    // same eight cells in the same order.
                    out.insert(out.end(), {HFE_SKIPBITS, 4, static_cast<uint8_t>(in[at] << 4)});
                    out.insert(out.end(), {HFE_SKIPBITS, 4, static_cast<uint8_t>(in[at] & 0xF0)});
                } else {
                    out.push_back(in[at]);
                }
            }
        }
        size_t side_length = std::max(sides[0].size(), sides[1].size());
        // Both sides share the one length in the table entry. NOP is the filler because it adds no
        // cells.
        sides[0].resize(side_length, HFE_NOP);
        sides[1].resize(side_length, HFE_NOP);
        // The file grows by whole blocks only, so start divides evenly by HFE_BLOCK.
        size_t start = v3.size();
        // This pointer must be used before the resize below, which may move the buffer.
        uint8_t* new_entry = v3.data() + HFE_BLOCK + static_cast<size_t>(track) * 4;
        platform::put_le16(new_entry, static_cast<uint32_t>(start / HFE_BLOCK));
        platform::put_le16(new_entry + 2, static_cast<uint32_t>(side_length * 2));
        // Rounds up to whole blocks of 256 bytes a side: 25010 bytes need 98 blocks. The zeros
        // after the end lie outside the length in the entry.
        v3.resize(start + (side_length + 255) / 256 * HFE_BLOCK, 0);
        for (size_t at = 0; at < side_length; ++at) {
            size_t place = start + (at / 256) * HFE_BLOCK + at % 256;
            v3[place] = sides[0][at];
            v3[place + 256] = sides[1][at];
        }
    }
    return v3;
}

TEST(HfeFile, Version3OpcodesChangeNoSectorAndTheFileIsReadOnly) {
    // One format with 512-byte sectors and one with 1024-byte sectors, so the split byte at 3000
    // falls in two different layouts.
    for (const RawFormat& f : {RAW_FORMATS[2], RAW_FORMATS[3]}) {
        SCOPED_TRACE(f.name);
        Diskette diskette = raw_diskette(random_bytes(f.size, 9));
        Loaded<Bytes> v1 = save_hfe(diskette);
        ASSERT_TRUE(v1.ok()) << v1.error;
        Bytes v3 = as_v3(*v1.value);
        EXPECT_EQ(container_of_bytes(v3), Container::HFE_V3);
        Loaded<Diskette> back = decode_image(v3, Container::HFE_V3, "v3.hfe");
        ASSERT_TRUE(back.ok()) << back.error;
        expect_same_tracks(*back.value, diskette);
        EXPECT_EQ(storage_problem(*back.value, Container::HFE_V3), "HFE v3 files are read only");
        EXPECT_FALSE(encode_image(*back.value, Container::HFE_V3).ok());
    }
}

TEST(HfeFile, TheDrivesTabIsAChangeSavedInTheFile) {
    ScratchDir dir;
    std::string path = dir.file("tab.hfe");
    Loaded<Bytes> hfe = save_hfe(raw_diskette(random_bytes(737280, 13)));
    ASSERT_TRUE(hfe.ok());
    floppy_test::write_bytes(path, *hfe.value);
    Drive drive;
    ASSERT_TRUE(drive.insert_file(path).ok());
    EXPECT_EQ(drive.container(), Container::HFE);
    // A diskette loaded from a raw image starts out writable, so one toggle protects it, and the
    // saved flag must then read 0x00.
    drive.toggle_write_protect();
    EXPECT_TRUE(drive.diskette()->modified());
    ASSERT_TRUE(drive.save().ok());
    EXPECT_EQ(floppy_test::read_bytes(path)[HFE_WRITE_ALLOWED], 0x00);
}

TEST(HfeFile, KeepsTheTabAndMarksAndRefusesWhatItCannotHold) {
    Diskette diskette = raw_diskette(random_bytes(1474560, 10));
    diskette.set_write_protected(true);
    Track& marked = diskette.track_for_change(2, 1);
    marked.sectors[0].deleted = true;
    marked.sectors[1].error = SectorError::DATA_CRC;
    marked.sectors[2].error = SectorError::NO_DATA_MARK;
    // A sector without a data mark has no data to read back, so the expected one must be empty for
    // the comparison to hold.
    marked.sectors[2].data.clear();
    // Only side 1 of the last cylinder is cleared. Side 0 shares its table entry and must still
    // come back whole.
    diskette.unformat_track(79, 1);
    Loaded<Bytes> hfe = save_hfe(diskette);
    ASSERT_TRUE(hfe.ok()) << hfe.error;
    Loaded<Diskette> back = load_hfe(*hfe.value, "marks.hfe");
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(back.value->write_protected());
    expect_same_tracks(*back.value, diskette);

    Diskette mixed = raw_diskette(random_bytes(1474560, 11));
    // A 250 kbps track on a 500 kbps diskette.
    mixed.set_track(5, 0, make_track(5, 0, 9, 2, 0, DataRate::KBPS_250));
    EXPECT_EQ(storage_problem(mixed, Container::HFE), "an HFE file holds tracks of one data rate only");
    Diskette fm = raw_diskette(random_bytes(1474560, 12));
    fm.track_for_change(7, 1).sectors[4].fm = true;
    EXPECT_EQ(storage_problem(fm, Container::HFE), "track 7/1: it holds FM sectors");
    EXPECT_FALSE(encode_image(fm, Container::HFE).ok());
}

// floptool's flux of the raw image, as an SCP file of `revolutions`
// captured at `rpm`.
Bytes scp_from_floptool(const ScratchDir& dir, const Bytes& raw, const char* format, int rpm, int revolutions) {
    std::string img = dir.file("in.img"), mfi = dir.file("in.mfi"), scp = dir.file("in.scp");
    floppy_test::write_bytes(img, raw);
    // A failure in either step gives empty bytes, which the caller asserts against.
    if (floppy_test::run("floptool flopconvert " + std::string(format) + " mfi '" + img + "' '" + mfi + "'") != 0)
        return {};
    if (floppy_test::run(std::string("python3 ") + ZEB_SOURCE_DIR + "/tests/floppy/mfi_to_scp.py '" + mfi + "' '" +
                         scp + "' " + std::to_string(rpm) + " " + std::to_string(revolutions)) != 0)
        return {};
    return floppy_test::read_bytes(scp);
}

TEST(ScpFile, FloptoolFluxOfEveryFormatReadsAsTheRawImage) {
    if (!have_floptool()) GTEST_SKIP() << "floptool (mame-tools) not installed";
    struct Capture {
        RawFormat format;
        int rpm;
        int revolutions;
    };
    // The 360-rpm formats captured at 300 rpm, as a 300-rpm drive reads them.
    const Capture captures[] = {
        {RAW_FORMATS[0], 300, 1}, {RAW_FORMATS[1], 300, 1}, {RAW_FORMATS[2], 300, 2}, {RAW_FORMATS[3], 300, 1}};
    ScratchDir dir;
    for (const Capture& c : captures) {
        SCOPED_TRACE(c.format.name);
        Bytes raw = random_bytes(c.format.size, 20);
        Bytes scp = scp_from_floptool(dir, raw, c.format.floptool_format, c.rpm, c.revolutions);
        ASSERT_FALSE(scp.empty());
        ASSERT_EQ(container_of_bytes(scp), Container::SCP);
        Loaded<Diskette> read = decode_image(scp, Container::SCP, "in.scp");
        ASSERT_TRUE(read.ok()) << read.error;
        // The comparison covers density and data rate too, so a 360-rpm format captured at 300 rpm
        // must still come out with its own rate.
        expect_same_tracks(*read.value, raw_diskette(raw));
        Loaded<Bytes> back = encode_image(*read.value, Container::RAW);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_TRUE(*back.value == raw);
    }
}

// Our own encoder's flux of the track, 25 ns ticks; `flip`: a cell to
// turn over first.
std::vector<uint32_t> flux_of(const Track& track, std::optional<size_t> flip = std::nullopt) {
    Loaded<Cells> cells = encode_mfm_track(track, cells_per_revolution(kbps_of(track.rate), rpm_of(track)));
    EXPECT_TRUE(cells.ok());
    if (flip) (*cells.value)[*flip] ^= 1;
    // A cell lasts 1000 ns at 500 kbps, which is 40 ticks, and 2000 ns or 80 ticks at 250 kbps.
    return flux_of_cells(*cells.value, 1e6 / (2.0 * kbps_of(track.rate)) / 25);
}

TEST(ScpFile, RevolutionsMergeAndTheRateFollowsFromTheCellsOfATurn) {
    Track hd = make_track(0, 0, 18, 2, 0x11);
    Track dd = make_track(0, 1, 9, 2, 0x22, DataRate::KBPS_250);
    std::vector<uint32_t> good = flux_of(hd);
    // Data byte 10 of sector 5: gap 4a to gap 1 take 146 bytes, a sector
    // 682 with its gap 3, its data starts 60 bytes in.
    std::vector<uint32_t> bad = flux_of(hd, (146 + 4 * 682 + 60 + 10) * 16 + 1);
    // The flipped cell is 2944 * 16 + 1 = 47105, the data cell of the byte's top bit, as each bit
    // has its clock cell first. The good turn sits between two bad ones, so neither the first
    // turn, the last nor a majority would give the right sector.
    std::vector<FluxTrack> tracks = {{0, {bad, good, bad}}, {1, {flux_of(dd), flux_of(dd), flux_of(dd)}}};
    Bytes scp = make_scp(tracks, 3);
    Loaded<Diskette> read = load_scp(scp, "two.scp");
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value->track(0, 0), hd);
    EXPECT_EQ(read.value->track(0, 1), dd);
    EXPECT_FALSE(read.value->track(1, 0).formatted);

    // The bad turn alone proves that the flip does damage exactly one sector, without which the
    // merge above would show nothing.
    Loaded<Diskette> one = load_scp(make_scp(std::vector<FluxTrack>{{0, {bad}}}, 1), "bad.scp");
    ASSERT_TRUE(one.ok());
    int errors = 0;
    for (const Sector& sector : one.value->track(0, 0).sectors) errors += sector.error == SectorError::DATA_CRC;
    EXPECT_EQ(errors, 1);

    Loaded<ScpFacts> facts = scp_facts(scp);
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts.value->revolutions, 3);
    EXPECT_EQ(facts.value->tracks, 2);
    EXPECT_TRUE(facts.value->checksum_good);
    EXPECT_EQ(storage_problem(*read.value, Container::SCP), "SCP files are read only");
    EXPECT_FALSE(encode_image(*read.value, Container::SCP).ok());
}

TEST(HfeFile, ACutFileIsRefused) {
    Loaded<Bytes> hfe = save_hfe(raw_diskette(random_bytes(737280, 14)));
    ASSERT_TRUE(hfe.ok());
    // 300 bytes are more than side 1's half of the last block, so track data is lost and not just
    // filler.
    Bytes cut(hfe.value->begin(), hfe.value->end() - 300);
    EXPECT_EQ(container_of_bytes(cut), Container::HFE);
    Loaded<Diskette> read = load_hfe(cut, "cut.hfe");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error, "cut.hfe: the track of cylinder 79 runs past the end of the file");
}

TEST(ScpFile, DamagedFilesAreRefusedNotRead) {
    Bytes scp = make_scp(std::vector<FluxTrack>{{0, {flux_of(make_track(0, 0, 18, 2, 0))}}}, 1);
    // Half the file still has the header and the track table, so it is recognised as SCP and fails
    // only when the flux is read.
    Bytes cut(scp.begin(), scp.begin() + static_cast<std::ptrdiff_t>(scp.size() / 2));
    EXPECT_EQ(container_of_bytes(cut), Container::SCP);
    Loaded<Diskette> read = load_scp(cut, "cut.scp");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error.find("runs past the end of the file"), std::string::npos) << read.error;
    Bytes wide = scp;
    wide[SCP_FLUX_WIDTH] = 8;
    EXPECT_FALSE(load_scp(wide, "wide.scp").ok());
    // 100 bytes end inside the table of track offsets, too early for the file to be recognised at
    // all.
    Bytes no_table(scp.begin(), scp.begin() + 100);
    EXPECT_EQ(container_of_bytes(no_table), std::nullopt);
}

}  // namespace
