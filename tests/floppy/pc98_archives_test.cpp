// NFD (r0 and r1) and DCP/DCU files made here from their layouts: read as
// floptool reads them, with the marks and flags NFD records, and
// malformed ones refused.
#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "platform/floppy/image_file.h"

using namespace platform::floppy;
using namespace archive_fixtures;
using floppy_test::ScratchDir;

namespace {

// One NFD sector record and its data.
struct NfdSector {
    uint8_t c = 0, h = 0, r = 1, n = 3;
    uint8_t mfm = 1, deleted = 0, status = 0, device = 0x90, retries = 0;
    Bytes data;
};
using NfdTracks = std::vector<std::pair<int, std::vector<NfdSector>>>;

// Numbers each track cylinder * 2 + head, so cylinder 1 head 1 is 3. Both NFD builders use that
// number as the track's place in their tables. Sectors are added in ascending order, the order in
// which their data will lie in the file.
NfdTracks layout_sectors(const Layout& layout, uint8_t device) {
    NfdTracks tracks;
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            std::vector<NfdSector> sectors;
            for (int r = 1; r <= layout.sectors; ++r) {
                NfdSector s;
                s.c = static_cast<uint8_t>(c);
                s.h = static_cast<uint8_t>(h);
                s.r = static_cast<uint8_t>(r);
                s.n = layout.size_code;
                s.device = device;
                s.data = sector_data(layout, c, h, r);
                sectors.push_back(s);
            }
            tracks.emplace_back(c * 2 + h, std::move(sectors));
        }
    return tracks;
}

// Builds the 0x120 bytes that open both revisions. The field at 0x110 stays zero here; each
// builder fills it once it knows how long everything before the sector data is.
Bytes nfd_common(const char* signature, uint8_t protect) {
    Bytes out(0x120, 0);
    // The signatures passed in are 14 characters long, so the zero bytes after them up to the
    // comment at 0x10 stay in place.
    std::copy(signature, signature + 14, out.begin());
    const std::string comment = "archived diskette";
    std::copy(comment.begin(), comment.end(), out.begin() + 0x10);
    out[0x114] = protect;
    out[0x115] = 2;
    return out;
}

// Lays out r0 as common header, a full-size sector table, 16 more bytes, then all sector data back
// to back. The table has 26 slots for each of 163 tracks whether they are used or not, so the data
// starts at the same offset in every r0 file made here.
Bytes nfd_r0(const NfdTracks& tracks, uint8_t protect = 0) {
    Bytes out = nfd_common("T98FDDIMAGE.R0", protect);
    Bytes table(163 * 26 * 16, 0);
    // An unused slot begins with 0xFF. A real record overwrites that byte with its cylinder, so
    // the slots to be skipped stay distinguishable from cylinder 0.
    for (size_t e = 0; e < 163 * 26; ++e) table[e * 16] = 0xFF;
    Bytes data;
    for (const auto& [index, sectors] : tracks)
        for (size_t i = 0; i < sectors.size(); ++i) {
            const NfdSector& s = sectors[i];
            // Track 3, second sector: (3 * 26 + 1) * 16 = 1264 bytes into the table. A track of
            // more than 26 sectors would spill into the next track's slots, and an index of 163 or
            // more would run past the table.
            uint8_t* e = &table[(static_cast<size_t>(index) * 26 + i) * 16];
            // Eleven bytes are copied over a 16-byte slot and the other five stay zero. The device
            // byte is at offset 10 here, while r1 has the retry count there and the device at 11.
            const uint8_t record[] = {s.c, s.h, s.r, s.n, s.mfm, s.deleted, s.status, 0, 0, 0, s.device};
            std::copy(std::begin(record), std::end(record), e);
            // No record stores an offset to its data. A reader finds a sector by adding up the
            // sizes of those before it, so data must be appended in the same order as the records.
            data.insert(data.end(), s.data.begin(), s.data.end());
        }
    out.insert(out.end(), table.begin(), table.end());
    out.resize(out.size() + 16, 0);
    // Taken after the padding and before the data is appended, so the field holds the offset of
    // the first sector: 0x120 + 67808 + 16 = 68112.
    put32(out, 0x110, static_cast<unsigned>(out.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// r1 with `diagnostic` bytes of one diagnostic record on the first track.
Bytes nfd_r1(const NfdTracks& tracks, uint8_t protect = 0, size_t diagnostic = 0) {
    // In r1 a table of 164 offsets leads to one block per track: a 16-byte head with the record
    // counts, the sector records, then any diagnostic record. Blocks go straight into the output
    // while the sector data collects apart, because it must follow the last block.
    Bytes out = nfd_common("T98FDDIMAGE.R1", protect);
    // Reserves the offset table and 16 bytes after it, so the first track block starts at 288 +
    // 656 + 16 = 960. Tracks that are not given keep offset zero.
    out.resize(0x120 + 164 * 4 + 4 + 12, 0);
    Bytes data;
    bool first = true;
    for (const auto& [index, sectors] : tracks) {
        // Must run before the block is appended, while the output's size is still the place where
        // the block will begin.
        put32(out, 0x120 + 4 * static_cast<size_t>(index), static_cast<unsigned>(out.size()));
        size_t diagnostics = first && diagnostic > 0 ? 1 : 0;
        Bytes block(16, 0);
        put16(block, 0, static_cast<unsigned>(sectors.size()));
        put16(block, 2, static_cast<unsigned>(diagnostics));
        for (const NfdSector& s : sectors) {
            const uint8_t record[16] = {s.c, s.h, s.r, s.n, s.mfm, s.deleted, s.status, 0, 0, 0, s.retries, s.device};
            block.insert(block.end(), std::begin(record), std::end(record));
            data.insert(data.end(), s.data.begin(), s.data.end());
            // Each retry adds another copy of the sector's size, filled with 0xEE. A 1024-byte
            // sector with two retries takes 3072 bytes, and a reader that does not skip the copies
            // would take 0xEE as the next sector's data.
            for (int i = 0; i < s.retries; ++i) data.insert(data.end(), s.data.size(), 0xEE);
        }
        if (diagnostics) {
            Bytes record(16, 0);
            record[0] = 0x06;
            put32(record, 12, static_cast<unsigned>(diagnostic));
            block.insert(block.end(), record.begin(), record.end());
            // Diagnostic bytes come after the data of all the track's sectors, matching their
            // record's place at the end of the block. The 0xDD filler shows up if it is read as
            // sector data.
            data.insert(data.end(), diagnostic, 0xDD);
        }
        out.insert(out.end(), block.begin(), block.end());
        first = false;
    }
    put32(out, 0x110, static_cast<unsigned>(out.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// A refused file yields an empty diskette, so the caller's own checks go on and fail as well.
Diskette loaded(const Bytes& file, Container container) {
    EXPECT_EQ(container_of_bytes(file), container);
    Loaded<Diskette> d = decode_image(file, container, "fixture");
    EXPECT_TRUE(d.ok()) << d.error;
    return d.ok() ? std::move(*d.value) : Diskette();
}

Bytes raw_reading(const Diskette& d) {
    Loaded<std::vector<uint8_t>> raw = encode_image(d, Container::RAW);
    EXPECT_TRUE(raw.ok()) << raw.error;
    return raw.ok() ? *raw.value : Bytes();
}

// A missing fact comes back as "(none)", so a comparison fails with a readable value instead of an
// empty one.
std::string fact(const Diskette& d, const std::string& name) {
    for (const auto& [n, text] : d.extras.file_facts)
        if (n == name) return text;
    return "(none)";
}

TEST(Nfd, BothRevisionsOfEveryLayoutReadAsFloptoolReadsThem) {
    ScratchDir dir;
    // Parallel to LAYOUTS: entry i is the device byte written into every sector record of layout
    // i.
    const uint8_t devices[] = {0x10, 0x90, 0x30, 0x90};
    for (size_t i = 0; i < std::size(LAYOUTS); ++i) {
        const Layout& layout = LAYOUTS[i];
        for (int revision : {0, 1}) {
            SCOPED_TRACE(std::string(layout.name) + " r" + std::to_string(revision));
            const NfdTracks tracks = layout_sectors(layout, devices[i]);
            const Bytes file = revision == 0 ? nfd_r0(tracks) : nfd_r1(tracks);
            Diskette d = loaded(file, Container::NFD);
            EXPECT_EQ(d.track(5, 1).rate, layout.rate);
            EXPECT_TRUE(raw_reading(d) == raw_of(layout));
            EXPECT_EQ(fact(d, "nfd_revision"), revision == 0 ? "r0" : "r1");
            EXPECT_EQ(fact(d, "nfd_comment"), "archived diskette");
            // floptool gives PC-98 raw images of the 8 x 1024 layout only.
            if (layout.size_code == 3) {
                EXPECT_TRUE(floptool_raw(dir, file, "nfd", "pc98", "nfd") == raw_of(layout));
            }
        }
    }
}

TEST(Nfd, MarksStatusesRetriesAndTheWriteProtectFlagAreKept) {
    const Layout& jpn = LAYOUTS[3];
    NfdTracks tracks = layout_sectors(jpn, 0x90);
    // Keeps cylinder 0 and head 0 of cylinder 1. Track 3 is therefore absent from the file, and
    // the check on cylinder 1 head 1 below expects it unformatted.
    tracks.resize(3);
    std::vector<NfdSector>& first = tracks[0].second;
    first[0].status = 0xB0;
    first[1].deleted = 1;
    first[2].status = 0xA0;
    first[3].status = 0xE0;
    first[4].status = 0xF0;
    first[5].mfm = 0;
    first[6].retries = 2;
    tracks[1].second[0].c = 9;  // a foreign address field
    for (int revision : {0, 1}) {
        SCOPED_TRACE("r" + std::to_string(revision));
        if (revision == 0) first[6].retries = 0;  // r0 stores no retries
        // Only r1 takes the 300 diagnostic bytes. They lie between the data of the first and
        // second tracks, so a reader that ignored them would shift every later sector.
        Diskette d = loaded(revision == 0 ? nfd_r0(tracks, 1) : nfd_r1(tracks, 1, 300), Container::NFD);
        const Track& t = d.track(0, 0);
        ASSERT_EQ(t.sectors.size(), 8u);
        EXPECT_EQ(t.sectors[0].error, SectorError::DATA_CRC);
        EXPECT_TRUE(t.sectors[1].deleted);
        EXPECT_EQ(t.sectors[2].error, SectorError::ID_CRC);
        EXPECT_EQ(t.sectors[3].error, SectorError::NO_ADDRESS_MARK);
        EXPECT_EQ(t.sectors[4].error, SectorError::NO_DATA_MARK);
        EXPECT_TRUE(t.sectors[5].fm);
        EXPECT_FALSE(t.sectors[6].fm);
        // Error marks do not cost a sector its contents: all eight still hold the layout's data,
        // including those marked as lacking an address or data mark.
        for (int r = 0; r < 8; ++r) EXPECT_EQ(t.sectors[r].data, sector_data(jpn, 0, 0, r + 1)) << r;
        EXPECT_EQ(d.track(0, 1).sectors[0].c, 9);
        EXPECT_EQ(d.track(1, 0).sectors[7].data, sector_data(jpn, 1, 0, 8)) << "the data after retries and diagnostics";
        EXPECT_FALSE(d.track(1, 1).formatted);
        EXPECT_TRUE(d.write_protected());
    }
}

TEST(Nfd, MalformedFilesAreRefusedWithAReason) {
    NfdTracks tracks = layout_sectors(LAYOUTS[3], 0x90);
    tracks.resize(2);
    for (const Bytes& good : {nfd_r0(tracks), nfd_r1(tracks)}) {
        Bytes cut = good;
        // With two tracks kept, the last byte of the file belongs to the last sector of cylinder 0
        // head 1, which is why the message must name that track.
        cut.resize(cut.size() - 1);
        Loaded<Diskette> d = decode_image(cut, Container::NFD, "x.nfd");
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error.find("x.nfd: cylinder 0 head 1 is truncated"), std::string::npos) << d.error;
        Bytes past = good;
        // Puts the start of the data one byte past the end of the file. Unlike the cut file, which
        // is recognized and then refused with a reason, this one is not recognized as any
        // container.
        put32(past, 0x110, static_cast<unsigned>(past.size() + 1));
        EXPECT_EQ(container_of_bytes(past), std::nullopt);
    }
    Bytes outside = nfd_r1(tracks);
    // Points track 0 at 0x100, inside the common header, where no track block can lie.
    put32(outside, 0x120, 0x100);
    EXPECT_FALSE(decode_image(outside, Container::NFD, "x.nfd").ok());
}

// A DCP file; tracks not `present` are left out of the map, and out of
// the file unless `all` (then filled with 77h).
Bytes dcp_file(const Layout& layout, uint8_t media, const std::vector<bool>& present = {}, bool all = false) {
    // One media byte, 160 map bytes at 1 to 0xA0, and the all-tracks flag at 0xA1 make 0xA2 bytes.
    // An 80-cylinder layout uses the whole map; a 77-cylinder one leaves its last six entries
    // zero.
    Bytes out(0xA2, 0);
    out[0] = media;
    out[0xA1] = all ? 1 : 0;
    for (int c = 0; c < layout.cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            size_t index = static_cast<size_t>(c * 2 + h);
            bool stored = present.empty() || present[index];
            out[1 + index] = stored ? 1 : 0;
            if (!stored && !all) continue;
            for (int r = 1; r <= layout.sectors; ++r) {
                Bytes data = stored ? sector_data(layout, c, h, r) : Bytes(layout.sector_bytes(), 0x77);
                out.insert(out.end(), data.begin(), data.end());
            }
        }
    return out;
}

TEST(Dcp, EveryMediaTypeReads) {
    // LAYOUTS has no 8 x 512 layout, so media 0x02 gets its own. The cases hold pointers, so it
    // must outlive them.
    const Layout two_dd_8{"2DD 8 sectors", 80, 8, 2, DataRate::KBPS_250};
    const std::pair<const Layout*, uint8_t> cases[] = {
        {&LAYOUTS[3], 0x01}, {&two_dd_8, 0x02}, {&LAYOUTS[0], 0x03}, {&LAYOUTS[2], 0x04}, {&LAYOUTS[1], 0x05}};
    ScratchDir dir;
    for (const auto& [layout, media] : cases) {
        SCOPED_TRACE(layout->name);
        const Bytes file = dcp_file(*layout, media);
        Diskette d = loaded(file, Container::DCP);
        Diskette expected = layout_diskette(*layout);
        // Runs over all MAX_TRACKS, so tracks beyond the layout's last cylinder must match as
        // well.
        for (int i = 0; i < MAX_TRACKS; ++i) EXPECT_TRUE(d.track(i) == expected.track(i)) << "track " << i;
        // floptool reads the 8 x 1024 media alone as this layout.
        if (media == 0x01) {
            EXPECT_TRUE(floptool_raw(dir, file, "dcx", "pc98", "dcp") == raw_of(*layout));
        }
    }
}

TEST(Dcp, ATrackLeftOutOfTheMapIsUnformattedAndTakesRoomOnlyWhenAllAreStored) {
    const Layout& jpn = LAYOUTS[3];
    std::vector<bool> present(154, true);
    present[3] = false;
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all stored" : "map only");
        Diskette d = loaded(dcp_file(jpn, 0x01, present, all), Container::DCP);
        EXPECT_FALSE(d.track(1, 1).formatted);
        // Track 4 comes right after the missing one and shows whether its room was counted. With
        // 8192-byte tracks its data starts at 162 + 3 * 8192 = 24738 by the map alone, and at 162
        // + 4 * 8192 = 32930 when all are stored.
        EXPECT_EQ(d.track(2, 0).sectors.at(0).data, sector_data(jpn, 2, 0, 1));
        EXPECT_EQ(d.track(76, 1).sectors.at(7).data, sector_data(jpn, 76, 1, 8));
    }
    Bytes longer = dcp_file(jpn, 0x01, present);
    longer.push_back(0);
    Bytes unknown_media = dcp_file(jpn, 0x01);
    unknown_media[0] = 0x07;
    Bytes odd_map = dcp_file(jpn, 0x01);
    // Byte 5 is the map entry of track 4. An entry must be 0 or 1, so a 2 means the file is no
    // DCP.
    odd_map[5] = 2;
    for (const Bytes* bad : {&longer, &unknown_media, &odd_map}) EXPECT_EQ(container_of_bytes(*bad), std::nullopt);
}

}  // namespace
