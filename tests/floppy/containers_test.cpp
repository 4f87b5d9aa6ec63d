// Raw, D88 and IMD containers: round trips, foreign files built here byte
// by byte, and malformed files refused with a reason.
#include <gtest/gtest.h>

#include <functional>

#include "floppy_test_support.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/raw_image.h"

using namespace platform::floppy;
using floppy_test::pattern_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first: 5000 (0x1388) becomes 88 13. It overwrites bytes that must already
// exist and never grows the buffer, so at + 2 must not exceed b.size(). Bits above the low 16 are
// dropped.
void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Same rules as put16 over four bytes: 672 (0x2A0) becomes A0 02 00 00. The caller makes sure that
// at + 4 is within the buffer.
void put32(Bytes& b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A D88 sector as a foreign writer lays it out.
struct D88Sector {
    // n is a size code, with 1 for 256 bytes, 2 for 512 and 3 for 1024. It is written
    // independently of the real data length, so a sector can claim one size and hold another.
    uint8_t c, h, r, n, deleted, status;
    // May be empty: the header then records a length of 0 and the next sector header follows at
    // once.
    Bytes data;
};

// A D88 disk built by hand: entries is 164 or 160 (the older header).
Bytes d88_disk(const std::vector<std::pair<int, std::vector<D88Sector>>>& tracks,
               uint8_t media = 0x20, uint8_t protect = 0, size_t entries = 164) {
    // Zero filling matters: a track left out of the list keeps offset 0 in the table, which stands
    // for an unformatted track. The table ends at 0x20 + 4 * 164 = 688 bytes, or 0x20 + 4 * 160 =
    // 672 for the older header.
    Bytes out(0x20 + 4 * entries, 0);
    const char name[] = "FOREIGN";
    // Copies the seven letters without the terminator; the zeros already there end the name.
    std::copy(name, name + 7, out.begin());
    out[0x1A] = protect;
    out[0x1B] = media;
    for (const auto& [index, sectors] : tracks) {
        // Must run before the sectors are appended, because out.size() is the start of the track
        // only at this point. Offsets count from the start of this disk, not of the file, so a
        // disk appended behind another needs no adjustment. index must be below entries, or the
        // write lands behind the table.
        put32(out, 0x20 + 4 * index, static_cast<unsigned>(out.size()));
        for (const D88Sector& s : sectors) {
            // An index rather than a pointer, since the resize below may move the buffer.
            size_t at = out.size();
            // Header bytes not set below (6 and 9 to 13) stay zero. The byte-for-byte comparisons
            // with save_d88 depend on that too.
            out.resize(at + 16, 0);
            out[at] = s.c;
            out[at + 1] = s.h;
            out[at + 2] = s.r;
            out[at + 3] = s.n;
            // The sector count belongs to the track but is repeated in each of its sector headers.
            put16(out, at + 4, static_cast<unsigned>(sectors.size()));
            out[at + 7] = s.deleted;
            out[at + 8] = s.status;
            // The actual number of data bytes, which tells a reader where the next sector header
            // starts whatever n says.
            put16(out, at + 14, static_cast<unsigned>(s.data.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
    }
    // The total is known only once all tracks are in. It covers this disk alone, which is how a
    // reader finds a second disk behind it.
    put32(out, 0x1C, static_cast<unsigned>(out.size()));
    return out;
}

// The pairs hold a track index, cylinder * 2 + head, so index 3 is cylinder 1 head 1. With the
// 164-entry header, track 0 starts at 688 and takes 6 * 16 + 4 * 512 = 2144 bytes, track 3 starts
// at 2832 and takes 16 + 300, and the disk ends at 3148. Tests below patch fixed offsets and
// expect these sizes, so a change here must be carried through to them. Each data field has its
// own pattern seed, so mixed-up sectors show.
std::vector<std::pair<int, std::vector<D88Sector>>> foreign_tracks() {
    return {
        {0,
         {{0, 0, 1, 2, 0, 0x00, pattern_bytes(512, 1)},
          {0, 0, 3, 2, 0x10, 0x10, pattern_bytes(512, 2)},   // deleted
          {0, 0, 2, 2, 0, 0xB0, pattern_bytes(512, 3)},      // data CRC error
          {0, 0, 4, 2, 0, 0xF0, {}},                         // no data mark
          {0, 0, 5, 2, 0, 0xA0, pattern_bytes(512, 4)},      // ID CRC error
          {0, 0, 6, 2, 0, 0xE0, {}}}},                       // no address mark
        {3, {{9, 9, 0xF1, 3, 0, 0x00, pattern_bytes(300, 5)}}},  // foreign address, short data
    };
}

}  // namespace

TEST(RawImage, EveryGeometryRoundTripsByteForByte) {
    for (const RawGeometry& geometry : RAW_GEOMETRIES) {
        SCOPED_TRACE(geometry.file_size);
        // Patterned rather than constant data, so a sector read from the wrong place can be
        // noticed.
        Bytes bytes = pattern_bytes(geometry.file_size);
        Loaded<Diskette> loaded = load_raw(bytes, "x.img");
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        const Diskette& diskette = *loaded.value;
        EXPECT_EQ(diskette.density(), geometry.density);
        EXPECT_EQ(diskette.formatted_cylinders(), geometry.cylinders);
        EXPECT_FALSE(diskette.modified());
        // The last track on head 1 is the far end of the layout. An error in the cylinder, head or
        // sector arithmetic adds up to its largest offset there.
        const Track& last = diskette.track(geometry.cylinders - 1, 1);
        ASSERT_EQ(static_cast<int>(last.sectors.size()), geometry.sectors);
        const Sector& sector = last.sectors.back();
        EXPECT_EQ(sector.r, geometry.sectors);
        EXPECT_EQ(sector.n, geometry.size_code);
        EXPECT_EQ(sector.c, geometry.cylinders - 1);
        EXPECT_EQ(sector.h, 1);
        // The last sector must equal the tail of the file, which ties the order of cylinders,
        // heads and sectors to file positions. The round trip below could not show this alone, as
        // a loader and a writer sharing one wrong order would cancel out.
        EXPECT_TRUE(std::equal(sector.data.begin(), sector.data.end(),
                               bytes.end() - static_cast<long>(sector.data.size())));
        Loaded<Bytes> saved = save_raw(diskette);
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_EQ(*saved.value, bytes);
    }
}

TEST(RawImage, OtherSizesAreRefusedNamingFileAndSize) {
    // One byte more than the 1,474,560-byte raw size: sizes must match exactly, not merely be
    // large enough.
    Loaded<Diskette> loaded = load_raw(Bytes(1474561), "odd.img");
    ASSERT_FALSE(loaded.ok());
    // rfind with position 0 tests for a prefix: it returns 0 only if the message starts with this
    // text.
    EXPECT_EQ(loaded.error.rfind("odd.img: 1474561 bytes", 0), 0u) << loaded.error;
}

TEST(RawImage, LayoutsRawCannotHoldAreReportedNotDropped) {
    Bytes bytes = pattern_bytes(1474560);
    struct Case {
        const char* what;
        // Applied to a freshly loaded diskette that is storable as raw, so the change alone
        // decides the outcome.
        std::function<void(Diskette&)> change;
        const char* reason;  // empty: still storable
    };
    // The expected texts also fix what a track is measured against. With 8 sectors of 1024 bytes
    // put on cylinder 0 head 0, the complaint is about head 1 having 18 sectors, not 8: the first
    // track sets the layout and the others have to follow it.
    const std::vector<Case> cases = {
        {"blank", [](Diskette& d) { d = Diskette(); }, "unformatted"},
        {"one unformatted track", [](Diskette& d) { d.unformat_track(1, 1); },
         "cylinder 1 head 1 is unformatted"},
        {"CRC mark",
         [](Diskette& d) { d.track_for_change(2, 0).sectors[4].error = SectorError::DATA_CRC; },
         "error mark"},
        {"deleted mark", [](Diskette& d) { d.track_for_change(2, 0).sectors[4].deleted = true; },
         "deleted"},
        {"ten sectors", [](Diskette& d) { d.set_track(7, 0, make_track(7, 0, 10, 2, 0)); },
         "has 10 sectors"},
        {"1024-byte track 0", [](Diskette& d) { d.set_track(0, 0, make_track(0, 0, 8, 3, 0)); },
         "cylinder 0 head 1 has 18 sectors, not 8"},
        {"extra cylinder", [](Diskette& d) { d.set_track(80, 0, make_track(80, 0, 18, 2, 0)); },
         "beyond the layout"},
        {"foreign address field",
         [](Diskette& d) { d.track_for_change(4, 1).sectors[0].c = 9; }, "foreign address"},
        {"interleaved order is fine",
         [](Diskette& d) {
             // Only the order within the track changes, while each sector keeps its number and
             // data. The saved file must still equal the original, so the writer has to place
             // sectors by number and not by position in the vector.
             auto& sectors = d.track_for_change(3, 0).sectors;
             std::swap(sectors[0], sectors[9]);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded anew for each case, so one change cannot leak into the next.
        Diskette diskette = *load_raw(bytes, "x.img").value;
        c.change(diskette);
        // The reason text, raw_compatible and save_raw are three views of one rule and must agree:
        // a reason goes with a refused save, and an empty reason with a successful one.
        std::string reason = raw_incompatibility(diskette);
        Loaded<Bytes> saved = save_raw(diskette);
        if (*c.reason == '\0') {
            EXPECT_EQ(reason, "");
            ASSERT_TRUE(saved.ok());
            // Being accepted is not enough; the bytes must come out in the original order.
            EXPECT_EQ(*saved.value, bytes);
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_FALSE(raw_compatible(diskette));
            EXPECT_FALSE(saved.ok());
        }
    }
}

TEST(D88Image, ForeignDiskKeepsEverySectorMarkAndTheDisksBehindIt) {
    // The third argument is the write-protect byte; 0x10 must come back as write_protected().
    Bytes first = d88_disk(foreign_tracks(), 0x20, 0x10);
    // A disk of 688 + 16 + 256 = 960 bytes with another media byte. The loaded diskette must still
    // report HD from the first disk, and the saved file must still contain this one.
    Bytes second = d88_disk({{0, {{0, 0, 1, 1, 0, 0, pattern_bytes(256, 9)}}}}, 0x10);
    Bytes file = first;
    file.insert(file.end(), second.begin(), second.end());

    Loaded<Diskette> loaded = load_d88(file, "two.d88");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const Diskette& diskette = *loaded.value;
    EXPECT_EQ(diskette.density(), Density::HD);
    EXPECT_TRUE(diskette.write_protected());
    // Index 1 has a zero table entry and therefore no track.
    EXPECT_FALSE(diskette.track(0, 1).formatted);
    const auto& sectors = diskette.track(0, 0).sectors;
    ASSERT_EQ(sectors.size(), 6u);
    EXPECT_EQ(sectors[1].r, 3);  // track order kept
    EXPECT_TRUE(sectors[1].deleted);
    EXPECT_EQ(sectors[2].error, SectorError::DATA_CRC);
    // A data CRC error marks the data as bad but does not discard it; the bytes remain readable.
    EXPECT_EQ(sectors[2].data, pattern_bytes(512, 3));
    EXPECT_EQ(sectors[3].error, SectorError::NO_DATA_MARK);
    EXPECT_TRUE(sectors[3].data.empty());
    EXPECT_EQ(sectors[4].error, SectorError::ID_CRC);
    EXPECT_EQ(sectors[5].error, SectorError::NO_ADDRESS_MARK);
    // Table index 3. The address field says cylinder 9, head 9, and must be kept as recorded
    // instead of being replaced by the track's physical position.
    const Sector& odd = diskette.track(1, 1).sectors.at(0);
    EXPECT_EQ(odd.c, 9);
    EXPECT_EQ(odd.r, 0xF1);
    // Size code 3 would mean 1024 bytes; the stored length of 300 wins.
    EXPECT_EQ(odd.data.size(), 300u);

    // This file follows the usual writer conventions, so ours gives it back
    // unchanged, the second disk included.
    Loaded<Bytes> saved = save_d88(diskette);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(*saved.value, file);

    // IMD has no record for a sector its address field does not find: such a
    // diskette is refused, never written with other marks.
    for (const auto& [error, says] : {std::pair{SectorError::ID_CRC, "has an ID CRC error"},
                                      std::pair{SectorError::NO_ADDRESS_MARK, "has no address mark"}}) {
        // A copy, so that each pass starts from the marks as loaded.
        Diskette one = diskette;
        // The track holds one sector of each of the two kinds. Giving both the mark under test
        // leaves just one possible complaint, so the expected text does not depend on which sector
        // is looked at first.
        for (Sector& sector : one.track_for_change(0, 0).sectors)
            if (sector.error == SectorError::ID_CRC || sector.error == SectorError::NO_ADDRESS_MARK)
                sector.error = error;
        const Loaded<Bytes> as_imd = save_imd(one, imd_header_now());
        ASSERT_FALSE(as_imd.ok());
        EXPECT_NE(as_imd.error.find(std::string(says) + ", which IMD cannot record"), std::string::npos)
            << as_imd.error;
        // The advance check must give the same reason as the failed save.
        EXPECT_NE(storage_problem(one, Container::IMD).find(says), std::string::npos);
    }
}

TEST(D88Image, OlderHeaderWith160EntriesLoadsAndIsKept) {
    Bytes file = d88_disk(foreign_tracks(), 0x10, 0, 160);
    // Checks the fixture itself: 672 is 0x2A0, whose low byte is A0. The 164-entry header would
    // give B0 here.
    ASSERT_EQ(file[0x20], 0xA0);  // first track at 672
    Loaded<Diskette> loaded = load_d88(file, "old.d88");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.value->density(), Density::DD);
    EXPECT_EQ(loaded.value->track(0, 0).sectors.size(), 6u);
    EXPECT_EQ(loaded.value->track(1, 1).sectors.size(), 1u);
    // Byte equality needs the 160-entry header to be kept; writing 164 entries would shift all
    // tracks by 16 bytes.
    EXPECT_EQ(*save_d88(*loaded.value).value, file);
}

TEST(D88Image, OurOwnWriterRoundTripsAModifiedDiskette) {
    // Starts from a plain raw layout and adds things raw cannot hold: an error mark, a gap between
    // tracks and an extra cylinder.
    Diskette diskette = *load_raw(pattern_bytes(1261568), "x.hdm").value;
    diskette.track_for_change(5, 1).sectors[2].error = SectorError::DATA_CRC;
    diskette.unformat_track(10, 0);
    // 81 * 2 + 1 = 163, the last entry of a 164-entry table, so this covers its upper edge.
    diskette.set_track(81, 1, make_track(81, 1, 3, 1, 0x5A));
    Bytes once = *save_d88(diskette).value;
    Loaded<Diskette> again = load_d88(once, "x.d88");
    ASSERT_TRUE(again.ok()) << again.error;
    // Compares unformatted tracks too, so a track that appears from nowhere fails just like a lost
    // one.
    for (int index = 0; index < MAX_TRACKS; ++index) {
        ASSERT_EQ(again.value->track(index), diskette.track(index)) << "track " << index;
    }
    // Saving the reloaded diskette must give the same bytes, so nothing drifts over repeated
    // saves.
    EXPECT_EQ(*save_d88(*again.value).value, once);
}

namespace {

// An IMD file as a foreign writer lays it out (uniform sectors compressed).
Bytes imd_file() {
    // Free text that runs up to the 1Ah byte pushed below. It must not contain 1Ah itself, since
    // the first one found marks the start of the track data.
    std::string head = "IMD 1.18: 01/02/2024 10:00:00\r\nsample comment\r\n";
    Bytes out(head.begin(), head.end());
    out.push_back(0x1A);
    // Appends literal bytes. A track is written as mode, cylinder, head, sector count and size
    // code, then the sector numbers, then any optional maps, then one record per sector in the
    // order of those numbers.
    auto add = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    };
    auto add_data = [&](const Bytes& data) { out.insert(out.end(), data.begin(), data.end()); };
    // Cylinder 0 head 0: MFM 500 kbps, three 512-byte sectors in the order 1, 3, 2.
    add({3, 0, 0, 3, 2, 1, 3, 2});
    // Record type 1 is followed by the full data. Type 2 below stores a single fill byte that
    // stands for the whole sector.
    add({1});
    add_data(pattern_bytes(512, 1));
    add({2, 0xE5});  // compressed fill
    add({5});        // data error
    add_data(pattern_bytes(512, 2));
    // Cylinder 0 head 1 with cylinder and head maps; records 0, 3, 4, 6, 7, 8.
    add({3, 0, 1 | 0x80 | 0x40, 6, 2, 1, 2, 3, 4, 5, 6});
    // Present because of the 0x80 flag in the head byte, with one cylinder per sector. The fourth
    // sector claims cylinder 7 although the track is cylinder 0.
    add({0, 0, 0, 7, 0, 0});  // cylinder map
    // Present because of the 0x40 flag, and placed after the cylinder map. The fifth sector claims
    // head 0.
    add({1, 1, 1, 1, 0, 1});  // head map
    // Type 0 means no data, so the next record type follows directly.
    add({0});
    // Types 3 and 4 are deleted data, 5 and 6 data with an error, 7 and 8 both at once. The even
    // type of each pair carries one fill byte in place of the full data.
    add({3});
    add_data(pattern_bytes(512, 3));
    add({4, 0x11});
    add({6, 0x22});
    add({7});
    add_data(pattern_bytes(512, 4));
    add({8, 0x33});
    // Cylinder 2 head 0 with a size table (mixed sizes).
    add({3, 2, 0, 2, 0xFF, 1, 2, 0x00, 0x01, 0x00, 0x04, 1});
    // Size code FFh above announces 16-bit sizes, low byte first: 00 01 is 256 and 00 04 is 1024.
    // The closing 1 of that line is already the record type for these 256 bytes.
    add_data(pattern_bytes(256, 5));
    add({2, 0x44});
    return out;
}

}  // namespace

TEST(ImdImage, ForeignFileKeepsMapsRecordsAndMarks) {
    Bytes file = imd_file();
    Loaded<Diskette> loaded = load_imd(file, "s.imd");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const Diskette& diskette = *loaded.value;
    EXPECT_EQ(diskette.density(), Density::HD);
    const auto& t0 = diskette.track(0, 0).sectors;
    ASSERT_EQ(t0.size(), 3u);
    EXPECT_EQ(t0[1].r, 3);
    // The compressed record is expanded to the full sector size on loading.
    EXPECT_EQ(t0[1].data, Bytes(512, 0xE5));
    EXPECT_EQ(t0[2].error, SectorError::DATA_CRC);
    EXPECT_EQ(t0[2].data, pattern_bytes(512, 2));
    const auto& t1 = diskette.track(0, 1).sectors;
    ASSERT_EQ(t1.size(), 6u);
    // Indexes follow the records 0, 3, 4, 6, 7, 8 in file order, so t1[0] is the sector without
    // data and t1[5] the compressed one with both marks.
    EXPECT_EQ(t1[0].error, SectorError::NO_DATA_MARK);
    EXPECT_TRUE(t1[1].deleted);
    EXPECT_TRUE(t1[2].deleted);
    EXPECT_EQ(t1[2].data, Bytes(512, 0x11));
    EXPECT_EQ(t1[3].c, 7);
    EXPECT_EQ(t1[3].error, SectorError::DATA_CRC);
    // Type 6 is an error without the deleted mark; the two flags are decoded separately.
    EXPECT_FALSE(t1[3].deleted);
    EXPECT_EQ(t1[4].h, 0);
    EXPECT_TRUE(t1[4].deleted && t1[4].error == SectorError::DATA_CRC);
    EXPECT_EQ(t1[5].data, Bytes(512, 0x33));
    const auto& t4 = diskette.track(2, 0).sectors;
    ASSERT_EQ(t4.size(), 2u);
    // Sizes from the table are turned back into size codes, 256 to 1 and 1024 to 3.
    EXPECT_EQ(t4[0].n, 1);
    EXPECT_EQ(t4[1].n, 3);
    EXPECT_EQ(t4[1].data, Bytes(1024, 0x44));

    // The text passed here must not show up: the loaded diskette brings its own header and
    // comment, and equality with the file needs them to win. It also needs uniform sectors to be
    // compressed again.
    Loaded<Bytes> saved = save_imd(diskette, "unused");
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(*saved.value, file);
}

TEST(ImdImage, OurOwnWriterRoundTripsADoubleDensityDiskette) {
    Diskette diskette = *load_raw(pattern_bytes(737280), "x.img").value;
    // A sector of equal bytes, so a compressed record stands among full ones.
    diskette.track_for_change(0, 0).sectors[3].data.assign(512, 0);
    diskette.track_for_change(1, 0).sectors[0].deleted = true;
    // Drops the last track of the layout, which must come back unformatted and not as an empty or
    // filled track.
    diskette.unformat_track(79, 1);
    Bytes once = *save_imd(diskette, imd_header_now()).value;
    EXPECT_EQ(once[0], 'I');
    Loaded<Diskette> again = load_imd(once, "x.imd");
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.value->density(), Density::DD);
    for (int index = 0; index < MAX_TRACKS; ++index) {
        ASSERT_EQ(again.value->track(index), diskette.track(index)) << "track " << index;
    }
    // The header text of the first save is kept with the diskette, so "other" must have no effect.
    EXPECT_EQ(*save_imd(*again.value, "other").value, once);
}

TEST(Containers, MalformedFilesAreRefusedWithNameAndReason) {
    Bytes d88 = d88_disk(foreign_tracks());
    Bytes imd = imd_file();
    // Index of the first byte after 1Ah, the mode of the first track. From there +1 is the
    // cylinder, +3 the sector count, +4 the size code, +5 to +7 the sector numbers and +8 the
    // first record type. The patches below rely on this.
    size_t imd_body = static_cast<size_t>(std::find(imd.begin(), imd.end(), 0x1A) - imd.begin()) + 1;
    struct Case {
        const char* name;
        Container container;
        // Builds the damaged file on a copy, so the shared d88 and imd stay intact for the other
        // cases.
        std::function<Bytes()> make;
        const char* reason;
    };
    // In the D88 cases 0x2B0 (688) is the first sector header, with its count at +4, status at +8
    // and data length at +14. The case cut by 5 bytes also corrects the disk size field, otherwise
    // that check would answer first. The last IMD case appends a second copy of track 0 without
    // its third record (8 + 513 + 2 bytes), so the repetition must be noticed before the missing
    // data.
    const std::vector<Case> cases = {
        {"bad.img", Container::RAW, [] { return Bytes(1000); }, "not the size"},
        {"bad.d88", Container::D88, [] { return Bytes(100); }, "truncated D88 header"},
        {"bad.d88", Container::D88, [&] { Bytes b = d88; put32(b, 0x1C, 1u << 30); return b; },
         "its disk size field says 1,073,741,824 bytes, the file has"},
        {"bad.d88", Container::D88, [&] { Bytes b = d88; put32(b, 0x20 + 4 * 7, 9999999); return b; },
         "track 7's offset 0x98967F lies past the end of the disk"},
        {"bad.d88", Container::D88, [&] { Bytes b = d88; put16(b, 0x2B0 + 4, 5000); return b; },
         "claims 5000 sectors"},
        {"bad.d88", Container::D88, [&] { Bytes b = d88; put16(b, 0x2B0 + 14, 16000); return b; },
         "runs past the end"},
        {"bad.d88", Container::D88, [&] { Bytes b = d88; b[0x1B] = 0x77; return b; },
         "unknown media type 77h"},
        {"bad.d88", Container::D88, [&] { Bytes b = d88; b[0x2B0 + 8] = 0x42; return b; },
         "unknown status 42h"},
        {"bad.d88", Container::D88,
         [&] { Bytes b = d88; b.resize(b.size() - 5); put32(b, 0x1C, static_cast<unsigned>(b.size())); return b; },
         "runs past the end"},
        {"bad.imd", Container::IMD, [] { return Bytes{'X', 'Y', 'Z', 0x1A}; }, "not an IMD"},
        {"bad.imd", Container::IMD, [] { return Bytes{'I', 'M', 'D', ' ', '1'}; }, "no 1Ah"},
        {"bad.imd", Container::IMD, [&] { return Bytes(imd.begin(), imd.begin() + imd_body + 3); },
         "is truncated"},
        {"bad.imd", Container::IMD, [&] { Bytes b = imd; b[imd_body] = 9; return b; }, "unknown mode 9"},
        {"bad.imd", Container::IMD, [&] { Bytes b = imd; b[imd_body + 1] = 200; return b; },
         "names cylinder 200"},
        {"bad.imd", Container::IMD,
         [&] { Bytes b(imd.begin(), imd.begin() + imd_body + 20); b[imd_body + 3] = 250; return b; },
         "truncated in its sector maps"},
        {"bad.imd", Container::IMD, [&] { Bytes b = imd; b[imd_body + 8] = 9; return b; },
         "unknown type 9"},
        {"bad.imd", Container::IMD, [&] { Bytes b = imd; b[imd_body + 4] = 7; return b; },
         "size code 7"},
        {"bad.imd", Container::IMD,
         [&] { Bytes b = imd; b.insert(b.end(), imd.begin() + imd_body, imd.begin() + imd_body + 8 + 513 + 2); return b; },
         "recorded twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Loaded<Diskette> loaded = decode_image(c.make(), c.container, c.name);
        ASSERT_FALSE(loaded.ok());
        // Messages start with the file name handed to decode_image.
        EXPECT_EQ(loaded.error.rfind(std::string(c.name) + ": ", 0), 0u) << loaded.error;
        EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << loaded.error;
    }
}

// A file that begins as a D88 does but whose sizes do not fit is named by
// the field that is wrong; a file that is plainly no image still says so.
TEST(Containers, AD88WithABadFieldIsToldByThatField) {
    const Bytes d88 = d88_disk(foreign_tracks());
    // Guards the fixture: 688 + 2144 + 316. The figures 3,148 in the expected texts depend on it.
    ASSERT_EQ(d88.size(), 3148u);
    auto changed = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = d88;
        change(b);
        return b;
    };
    // The general answer, expected when the content does not even resemble a D88 header.
    const char* const NONE =
        "neither a D88, IMD, TeleDisk, FDI, NFD, DCP/DCU, DIM, SCP or HFE file nor a raw diskette image";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;  // after "x.d88: "
    };
    // The last three cases are also cut to 3000 bytes, like the first, which earns a message about
    // the size field. Their one changed byte (name, media or write protect) makes the header
    // implausible, so the general answer is expected. The 600-byte case is measured against 672,
    // the shorter header, as anything below that fits neither form.
    const std::vector<Case> cases = {
        {"cut short", Bytes(d88.begin(), d88.begin() + 3000),
         "not a D88 image: its disk size field says 3,148 bytes, the file has 3,000"},
        {"header only", Bytes(d88.begin(), d88.begin() + 600),
         "not a D88 image: truncated D88 header (the file has 600 bytes, a header 672)"},
        {"size inside the header", changed([](Bytes& b) { put32(b, 0x1C, 680); }),
         "not a D88 image: its disk size field says 680 bytes, less than its 688-byte header"},
        {"track past the end", changed([](Bytes& b) { put32(b, 0x20 + 4 * 3, 0x4F2B0); }),
         "not a D88 image: track 3's offset 0x4F2B0 lies past the end of the disk (3,148 bytes)"},
        {"track inside the header", changed([](Bytes& b) { put32(b, 0x20 + 4 * 7, 0x100); }),
         "not a D88 image: track 7's offset 0x100 lies inside the 688-byte header"},
        {"bytes behind the disk", changed([](Bytes& b) { b.resize(b.size() + 100); }),
         "not a D88 image: the 100 bytes from offset 3,148 are not a D88 disk"},
        {"zeros", Bytes(5000, 0), std::string("5000 bytes, ") + NONE},
        {"noise", pattern_bytes(5000), std::string("5000 bytes, ") + NONE},
        {"a name with control bytes", changed([](Bytes& b) { b[2] = 0x07; b.resize(3000); }),
         std::string("3000 bytes, ") + NONE},
        {"no known media", changed([](Bytes& b) { b[0x1B] = 0x77; b.resize(3000); }),
         std::string("3000 bytes, ") + NONE},
        {"an odd write-protect byte", changed([](Bytes& b) { b[0x1A] = 0x02; b.resize(3000); }),
         std::string("3000 bytes, ") + NONE},
    };
    floppy_test::ScratchDir dir;
    const std::string path = dir.file("x.d88");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is overwritten for each case; the .d88 ending stays, so the differences in
        // the answers come from the content.
        floppy_test::write_bytes(path, c.bytes);
        Loaded<OpenedImage> opened = open_image_file(path);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error.rfind(path + ": " + c.error, 0), 0u) << opened.error;
    }
}

TEST(Containers, EveryTruncationOfAValidFileIsHandled) {
    const std::vector<std::pair<Container, Bytes>> files = {
        {Container::D88, d88_disk(foreign_tracks())}, {Container::IMD, imd_file()}};
    for (const auto& [container, file] : files) {
        // Runs from the empty file up to one byte short of the whole.
        for (size_t length = 0; length < file.size(); ++length) {
            Bytes cut(file.begin(), file.begin() + static_cast<long>(length));
            // The size field occupies 0x1C to 0x1F, so it can be patched only from 0x20 bytes on.
            // Without the patch the size check could refuse each cut, and the track and sector
            // parsing behind it would go untested.
            if (container == Container::D88 && cut.size() >= 0x20) {
                put32(cut, 0x1C, static_cast<unsigned>(cut.size()));
            }
            Loaded<Diskette> loaded = decode_image(cut, container, "cut");
            // Loading is allowed to succeed, since a cut may fall where the remainder is complete,
            // such as between two IMD tracks. A refusal must still carry the name.
            if (!loaded.ok()) {
                EXPECT_EQ(loaded.error.rfind("cut: ", 0), 0u);
            }
        }
    }
}

TEST(Containers, TheContentTellsTheContainer) {
    using Found = std::optional<Container>;
    Bytes d88 = d88_disk(foreign_tracks());
    Bytes two_disks = d88;
    Bytes second = d88_disk({{0, {{0, 0, 1, 1, 0, 0, pattern_bytes(256, 9)}}}}, 0x10);
    two_disks.insert(two_disks.end(), second.begin(), second.end());
    // Takes the bytes by value, so the caller's buffer is not altered.
    auto changed = [](Bytes b, const std::function<void(Bytes&)>& change) {
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        // Empty when the content must not be assigned to any container.
        Found container;
    };
    // The disk named "IMD disk" opens with the same letters as an IMD file, yet its D88 structure
    // must decide. Offset 680 lies past a 672-byte header but inside a 688-byte one and must be
    // refused. An offset equal to the disk size is refused too, because no sector header can start
    // there. The 671-byte case has a matching size field, so the header length is what fails.
    std::vector<Case> cases = {
        {"D88", d88, Container::D88},
        {"D88, older header", d88_disk(foreign_tracks(), 0x10, 0, 160), Container::D88},
        {"D88 without tracks", d88_disk({}), Container::D88},
        {"D88 without tracks, older header", d88_disk({}, 0x20, 0, 160), Container::D88},
        {"two D88 disks", two_disks, Container::D88},
        {"D88 disk named IMD",
         changed(d88, [](Bytes& b) { std::copy_n("IMD disk", 8, b.begin()); }), Container::D88},
        {"IMD", imd_file(), Container::IMD},
        {"raw of zeros", Bytes(1474560, 0), Container::RAW},
        {"odd size", pattern_bytes(1474561), std::nullopt},
        // D88 headers that do not fit their file.
        {"shorter than a header",
         changed(Bytes(d88.begin(), d88.begin() + 671), [](Bytes& b) { put32(b, 0x1C, 671); }),
         std::nullopt},
        {"disk size past the end", Bytes(d88.begin(), d88.end() - 1), std::nullopt},
        {"disk size inside the header", changed(d88, [](Bytes& b) { put32(b, 0x1C, 0x100); }),
         std::nullopt},
        {"bytes behind the disk", changed(d88, [](Bytes& b) { b.resize(b.size() + 100); }),
         std::nullopt},
        {"second disk cut short", Bytes(two_disks.begin(), two_disks.end() - 1), std::nullopt},
        {"track offset inside the header",
         changed(d88, [](Bytes& b) { put32(b, 0x20 + 4 * 7, 0x100); }), std::nullopt},
        {"first track between the two header sizes",
         changed(d88, [](Bytes& b) { put32(b, 0x20 + 4 * 7, 680); }), std::nullopt},
        {"track offset at the end of the disk",
         changed(d88, [](Bytes& b) { put32(b, 0x20 + 4 * 7, static_cast<unsigned>(b.size())); }),
         std::nullopt},
    };
    for (const RawGeometry& geometry : RAW_GEOMETRIES) {
        // These sizes must be recognised as raw from their length, as the pattern carries no
        // signature.
        cases.push_back({"raw", pattern_bytes(geometry.file_size), Container::RAW});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Found found = container_of_bytes(c.bytes);
        EXPECT_EQ(found, c.container);
        // Detection and decoding have to agree: whatever is recognised must also load as that
        // container.
        if (found) {
            Loaded<Diskette> loaded = decode_image(c.bytes, *found, "x");
            EXPECT_TRUE(loaded.ok()) << loaded.error;
        }
    }
}
