// FDI and DIM files: made here from their layouts and read, FDI written
// and read back, both checked against floptool's reading of the same file.
#include <gtest/gtest.h>

#include <cstdio>

#include "archive_fixtures.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/image_file.h"

using namespace platform::floppy;
using namespace archive_fixtures;
using floppy_test::ScratchDir;

namespace {

Diskette loaded(const Bytes& file, Container container) {
    EXPECT_EQ(container_of_bytes(file), container);
    Loaded<Diskette> d = decode_image(file, container, "fixture");
    EXPECT_TRUE(d.ok()) << d.error;
    return d.ok() ? std::move(*d.value) : Diskette();
}

// Stops at the first differing track, so a shifted image gives one failure instead of one per
// track. A difference in density alone returns false without a message.
bool same_tracks(const Diskette& a, const Diskette& b) {
    for (int i = 0; i < MAX_TRACKS; ++i) {
        if (!(a.track(i) == b.track(i))) {
            ADD_FAILURE() << "track " << i << " differs";
            return false;
        }
    }
    return a.density() == b.density();
}

struct FdiCase {
    const Layout& layout;
    unsigned type;
    bool oracle;  // floptool reads FDI of the 360-rpm layouts only
};

const FdiCase FDI_CASES[] = {
    {LAYOUTS[0], 0x10, false},
    {LAYOUTS[1], 0x90, true},
    {LAYOUTS[2], 0x30, false},
    {LAYOUTS[3], 0x90, true},
};

TEST(Fdi, EveryLayoutReadsAndWritesTheSameBytesFloptoolReads) {
    ScratchDir dir;
    for (const FdiCase& c : FDI_CASES) {
        SCOPED_TRACE(c.layout.name);
        const Bytes file = fdi_file(c.layout, c.type);
        EXPECT_TRUE(same_tracks(loaded(file, Container::FDI), layout_diskette(c.layout)));
        // Encodes the layout's own diskette rather than the one just loaded, so a mistake in
        // reading cannot be cancelled by the same mistake in writing.
        Loaded<std::vector<uint8_t>> written = encode_image(layout_diskette(c.layout), Container::FDI);
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_TRUE(*written.value == file) << "the FDI written differs from the layout's";
        if (c.oracle) {
            EXPECT_TRUE(floptool_raw(dir, *written.value, "pc98_fdi", "pc98", "fdi") == raw_of(c.layout));
        }
    }
}

TEST(Fdi, HeaderSizeIsAFieldAndAHeaderThatMisfitsIsNoFdi) {
    const Layout& jpn = LAYOUTS[3];
    // The data begins where the header's size field says. A 256-byte header must give the same
    // tracks as the fixture's default one.
    EXPECT_TRUE(same_tracks(loaded(fdi_file(jpn, 0x90, 256), Container::FDI), layout_diskette(jpn)));

    Bytes short_data = fdi_file(jpn, 0x90);
    short_data.pop_back();
    Bytes wrong_cylinders = fdi_file(jpn, 0x90);
    // The field at 0x1C holds the cylinder count. Saying 76 while 77 cylinders are stored leaves
    // 16384 bytes unaccounted for.
    put32(wrong_cylinders, 0x1C, 76);
    Bytes reserved = fdi_file(jpn, 0x90);
    reserved[0] = 1;
    Bytes odd_sector = fdi_file(jpn, 0x90);
    // The sector size at 0x10 must be one a size code can express, 128 doubled some number of
    // times; 1000 is not.
    put32(odd_sector, 0x10, 1000);
    for (const Bytes* bad : {&short_data, &wrong_cylinders, &reserved, &odd_sector}) {
        EXPECT_EQ(container_of_bytes(*bad), std::nullopt);
    }
}

TEST(Fdi, OnlyAPlainLayoutIsStorable) {
    Diskette gap = layout_diskette(LAYOUTS[2]);
    // A hole with formatted tracks after it. FDI has no map to record it, unlike the missing tail
    // of the shorter diskette below.
    gap.unformat_track(40, 1);
    Diskette marked = layout_diskette(LAYOUTS[2]);
    marked.track_for_change(3, 0).sectors[4].error = SectorError::DATA_CRC;
    Diskette mixed = layout_diskette(LAYOUTS[2]);
    mixed.set_track(7, 0, make_track(7, 0, 9, 2, 0));
    for (const Diskette* d : {&gap, &marked, &mixed}) {
        // The reason given beforehand and the encoder's refusal must agree: a diskette with a
        // storage problem is never encoded.
        EXPECT_NE(storage_problem(*d, Container::FDI), "");
        EXPECT_FALSE(encode_image(*d, Container::FDI).ok());
    }
    // A shorter diskette ends where its tracks end.
    Diskette shorter = layout_diskette(LAYOUTS[2]);
    // Both heads go, cylinder by cylinder, so what remains is a full run of cylinders 0 to 59 that
    // a smaller cylinder count can describe.
    for (int c = 60; c < 80; ++c) {
        shorter.unformat_track(c, 0);
        shorter.unformat_track(c, 1);
    }
    Loaded<std::vector<uint8_t>> bytes = encode_image(shorter, Container::FDI);
    ASSERT_TRUE(bytes.ok()) << bytes.error;
    EXPECT_TRUE(same_tracks(loaded(*bytes.value, Container::FDI), shorter));
}

struct DimCase {
    const Layout& layout;
    uint8_t media;
    int oracle_cylinders;  // floptool reads 77 cylinders of 2HD and 2HC, no 2HS or 2HQ
};

TEST(Dim, EveryMediaTypeReadsAsFloptoolReadsIt) {
    // Its 80 * 2 * 9 * 1024 = 1474560 bytes equal those of 80 cylinders of 18 x 512, so the size
    // of the data alone cannot tell the two apart; the media byte has to.
    const Layout two_hs{"2HS", 80, 9, 3, DataRate::KBPS_500};
    const DimCase cases[] = {{LAYOUTS[3], 0x00, 77}, {two_hs, 0x01, 0}, {LAYOUTS[1], 0x02, 77}, {LAYOUTS[2], 0x09, 0}};
    ScratchDir dir;
    for (const DimCase& c : cases) {
        SCOPED_TRACE(c.layout.name);
        const Bytes file = dim_file(c.layout, c.media);
        EXPECT_TRUE(same_tracks(loaded(file, Container::DIM), layout_diskette(c.layout)));
        // Zero cylinders means floptool offers no reading to compare with; the check against the
        // layout above still applies.
        if (c.oracle_cylinders == 0) continue;
        Bytes oracle = floptool_raw(dir, file, "dim", "pc98", "dim");
        Bytes raw = raw_of(c.layout);
        // For the 8 x 1024 layout this is 8192 * 2 * 77 = 1261568 bytes. Only this leading part is
        // compared, as a layout may have more cylinders than floptool reads.
        size_t compared = c.layout.track_bytes() * 2 * static_cast<size_t>(c.oracle_cylinders);
        // Must be fatal: the comparison below walks this many bytes of floptool's output and would
        // read past a shorter one.
        ASSERT_GE(oracle.size(), compared);
        EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(compared), oracle.begin()));
    }
}

TEST(Dim, ATrackTheMapLeavesOutKeepsItsPlaceAndIsUnformatted) {
    const Layout& jpn = LAYOUTS[3];
    std::vector<bool> present(154, true);
    present[3] = false;
    // In DIM the left-out track still takes up its bytes, so track 4 starts at the same offset as
    // in a full file. A DCP file without its all-tracks flag closes the gap instead.
    Diskette d = loaded(dim_file(jpn, 0x00, present), Container::DIM);
    EXPECT_FALSE(d.track(1, 1).formatted);
    Diskette expected = layout_diskette(jpn);
    expected.unformat_track(1, 1);
    EXPECT_TRUE(same_tracks(d, expected));

    // The file may end after its last listed track, not before.
    std::vector<bool> first_only(154, false);
    first_only[0] = true;
    Bytes file = dim_file(jpn, 0x00, first_only);
    // Header plus one track, 256 + 8192 = 8448 bytes, is the shortest valid file for this map.
    // Taking one more byte away cuts into the listed track, and the file is no longer recognized.
    file.resize(256 + jpn.track_bytes());
    EXPECT_TRUE(loaded(file, Container::DIM).track(0, 0).formatted);
    file.pop_back();
    EXPECT_EQ(container_of_bytes(file), std::nullopt);
}

TEST(ReadOnlyContainer, ChangesGoToAnotherFileAndTheOriginalStays) {
    ScratchDir dir;
    const std::string path = dir.file("disk.dim");
    const Bytes file = dim_file(LAYOUTS[3], 0x00);
    floppy_test::write_bytes(path, file);
    Drive drive;
    ASSERT_TRUE(drive.insert_file(path).ok());
    ASSERT_TRUE(drive.save().ok()) << "an unchanged diskette has nothing to save";

    // The XOR guarantees a byte different from the one in the file, so the unchanged file checked
    // below proves that nothing was written.
    drive.diskette()->track_for_change(0, 0).sectors[0].data[0] ^= 0xFF;
    EXPECT_EQ(drive.storage_problem(), "DIM files are read only");
    Outcome saved = drive.save();
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.error.find("DIM files are read only"), std::string::npos) << saved.error;
    // A new file takes its container from its name, so saving under another .dim name is refused
    // just as saving in place is.
    EXPECT_EQ(drive.save_as(dir.file("other.dim")).error, dir.file("other.dim") + ": DIM files are read only");
    EXPECT_TRUE(floppy_test::read_bytes(path) == file);

    // Saving as D88 moves the drive to the new file: its container changes and the diskette counts
    // as unmodified, while the DIM file keeps its bytes.
    ASSERT_TRUE(drive.save_as(dir.file("disk.d88")).ok());
    EXPECT_TRUE(floppy_test::read_bytes(path) == file);
    EXPECT_EQ(drive.container(), Container::D88);
    EXPECT_FALSE(drive.modified());
    Loaded<OpenedImage> again = open_image_file(dir.file("disk.d88"));
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_TRUE(same_tracks(again.value->diskette, *drive.diskette()));
}

}  // namespace
