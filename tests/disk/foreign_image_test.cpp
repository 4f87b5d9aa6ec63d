// Diskette images of the drives' containers as sources of file to disk: the
// format the system names them by, the tracks they hold whole in it, and
// which files are none.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "types/format_table.h"
#include "disk/foreign_image.h"
#include "platform/floppy/diskette_format.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/imd_image.h"
#include "platform/floppy/raw_image.h"

namespace {

using platform::floppy::Density;
using platform::floppy::Diskette;
using platform::floppy::SectorError;
using platform::floppy::Track;

// Every track of `cylinders` with n sectors of 128 << code bytes, each
// byte telling its track and place; byte 24 of the boot sector boot_spt.
Diskette diskette(int cylinders, int sectors, uint8_t code, int boot_spt, Density density = Density::HD) {
    // The density also settles the data rate of the tracks, through native_rate().
    Diskette d(density);
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < 2; ++h) {
            Track track = platform::floppy::make_track(c, h, sectors, code, 0, d.native_rate());
            size_t i = 0;
            // i runs on over the whole track instead of starting again in each sector. Byte 2 of
            // track 3 is 3 * 31 + 2 * 7 = 107. As 31 is odd, the first bytes of any two of the
            // fewer than 256 tracks differ.
            for (auto& s : track.sectors)
                for (auto& b : s.data) b = static_cast<uint8_t>((c * 2 + h) * 31 + i++ * 7);
            d.set_track(c, h, std::move(track));
        }
    // This must follow the fill, which leaves 24 * 7 = 168 here. Byte 25 keeps its pattern value
    // 175, so the two bytes read as one word would not give boot_spt.
    d.track_for_change(0, 0).sectors[0].data[24] = static_cast<uint8_t>(boot_spt);
    return d;
}

// The track's bytes in sector-number order.
std::vector<uint8_t> by_number(const Track& track) {
    // One pass over the sectors for each number from 1 up to their count. A number that is missing
    // adds nothing, and one that occurs twice adds its data twice, so the result is a proper track
    // image only for a track numbered 1 to n.
    std::vector<uint8_t> out;
    for (int r = 1; r <= static_cast<int>(track.sectors.size()); ++r)
        for (const auto& s : track.sectors)
            if (s.r == r) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

TEST(ForeignImage, TheFormatIsTheLayoutOfTheFirstTrackAndItsBootSector) {
    struct Case {
        const char* name;
        int sectors;
        uint8_t code;
        int cylinders;
        int boot_spt;
        // With no kind, the diskette must also give no ForeignImage.
        std::optional<int> kind;
    };
    // The sector count and size of the first track choose the family, and byte 24 chooses within
    // it. 18 x 512 with 18 is the DOS format, while 0 or 9 falls back to FORMAT_512_18. 15 x 512
    // gives FORMAT_1200K whatever the byte says, as there is nothing to fall back to.
    const Case cases[] = {
        {"DOS 1.44MB", 18, 2, 80, 18, disk::FORMAT_1440K},
        {"18 x 512 without a boot sector", 18, 2, 80, 0, disk::FORMAT_512_18},
        {"18 x 512 whose boot sector says 9", 18, 2, 80, 9, disk::FORMAT_512_18},
        {"DOS 1.2MB", 15, 2, 80, 15, disk::FORMAT_1200K},
        {"15 x 512 has no plain format", 15, 2, 80, 0, disk::FORMAT_1200K},
        {"DOS 720KB", 9, 2, 80, 9, disk::FORMAT_720K},
        {"9 x 512 without a boot sector", 9, 2, 80, 0, disk::FORMAT_512_9},
        {"JPN2HD", 8, 3, 77, 8, disk::FORMAT_JPN2HD},
        {"JPN2HD over 80 cylinders", 8, 3, 80, 8, disk::FORMAT_JPN2HD},
        {"8 x 1024 without a boot sector", 8, 3, 77, 0, disk::FORMAT_1024_8},
        {"8 x 512 is no format of ours", 8, 2, 80, 8, std::nullopt},
        {"10 x 512", 10, 2, 80, 0, std::nullopt},
        {"9 x 256", 9, 1, 80, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Diskette d = diskette(c.cylinders, c.sectors, c.code, c.boot_spt);
        EXPECT_EQ(platform::floppy::format_kind_of(d), c.kind);
        const auto source = disk::ForeignImage::of_diskette(d, "D88", 1234);
        ASSERT_EQ(source.has_value(), c.kind.has_value());
        if (!source) continue;
        // Both dereferences rest on the lines above: a case without a kind has already gone on to
        // the next one.
        const disk::FormatInfo& format = *disk::format_info(*c.kind);
        // All tracks of the format, none past it.
        EXPECT_EQ(source->stored_tracks(), format.last_track() + 1);
        // For 1.44MB this is 160 tracks of 18 * 512 = 9216 bytes, 1474560 in all.
        EXPECT_EQ(source->raw_size(), static_cast<uint32_t>((format.last_track() + 1) * format.bytes_per_track()));
        for (int t = 0; t <= format.last_track(); ++t)
            ASSERT_TRUE(std::ranges::equal(source->track(t), by_number(d.track(t)))) << "track " << t;
        // This matters most for JPN2HD over 80 cylinders: the format ends with track 153, so track
        // 154 is formatted on the diskette and must still come back empty.
        EXPECT_TRUE(source->track(format.last_track() + 1).empty());
    }
    {
        SCOPED_TRACE("a first track numbered from 0, or not formatted");
        Diskette d = diskette(80, 18, 2, 18);
        // The numbers become 0 to 17. The count and size still fit 1.44MB, so it is the numbering
        // alone that rules the format out.
        for (auto& s : d.track_for_change(0, 0).sectors) --s.r;
        EXPECT_EQ(platform::floppy::format_kind_of(d), std::nullopt);
        d.unformat_track(0, 0);
        EXPECT_EQ(platform::floppy::format_kind_of(d), std::nullopt);
    }
}

// A track not whole in the format's layout is not stored, so it is not
// written; one that is, however its sectors lie, is written by number.
TEST(ForeignImage, OnlyTracksWholeInTheLayoutAreStored) {
    // Track numbers below are cylinder * 2 + head, so (3, 1) is track 7. Track 0 stays untouched
    // because the format is taken from it; damage there would leave no source to test.
    Diskette d = diskette(80, 18, 2, 18);
    d.unformat_track(1, 1);                                             // track 3
    d.track_for_change(2, 1).sectors.erase(d.track_for_change(2, 1).sectors.begin() + 6);  // 5: sector 7 missing
    {
        auto& s = d.track_for_change(3, 0).sectors[1];                  // 6: one sector of 1024 bytes
        // Size code 3 means 128 << 3 = 1024 bytes. The data grows with it, so the sector agrees
        // with itself and only fails to fit the layout.
        s.n = 3;
        s.data.resize(1024);
    }
    {
        Track& t = d.track_for_change(3, 1);                            // 7: a 19th sector
        // Sectors 1 to 18 are all still there; one more than the layout has is enough to leave the
        // track out.
        t.sectors.push_back(t.sectors.back());
        t.sectors.back().r = 19;
    }
    d.track_for_change(4, 0).sectors[3].error = SectorError::ID_CRC;    // 8: sector 4 not found
    d.track_for_change(4, 1).sectors[3].error = SectorError::NO_DATA_MARK;  // 9: sector 4 without data
    d.track_for_change(5, 0).sectors[2].r = 2;                          // 10: two sectors 2, no 3
    d.track_for_change(5, 1).sectors[5].data.resize(500);               // 11: a short sector
    d.track_for_change(6, 0).sectors[0].fm = true;                      // 12: an FM sector
    // Unlike the errors of tracks 8 and 9, this one leaves data to copy, so the track counts as
    // whole.
    d.track_for_change(6, 1).sectors[3].error = SectorError::DATA_CRC;  // 13: data read with an error: kept
    d.track_for_change(7, 0).sectors[3].deleted = true;                 // 14: deleted data: kept
    {
        Track& t = d.track_for_change(7, 1);                            // 15: interleaved 1, 10, 2, 11, ...
        std::vector<platform::floppy::Sector> interleaved;
        // Places i and i + 9 are taken in turn: sectors 1, 10, 2, 11 and so on up to 9, 18. The
        // numbers are complete, only their order on the track changes.
        for (int i = 0; i < 9; ++i) {
            interleaved.push_back(t.sectors[static_cast<size_t>(i)]);
            interleaved.push_back(t.sectors[static_cast<size_t>(i + 9)]);
        }
        t.sectors = interleaved;
    }
    // Tracks 13, 14 and 15 are changed too but are not in this list, as they must be stored.
    const std::vector<int> left_out = {3, 5, 6, 7, 8, 9, 10, 11, 12};

    const auto source = disk::ForeignImage::of_diskette(d, "IMD", 99);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->format_kind(), disk::FORMAT_1440K);
    // 160 - 9 = 151 tracks, so the raw size below is 151 * 9216 = 1391616 bytes: tracks left out
    // take no room in it.
    EXPECT_EQ(source->stored_tracks(), 160 - static_cast<int>(left_out.size()));
    EXPECT_EQ(source->raw_size(), static_cast<uint32_t>(source->stored_tracks()) * 9216u);
    for (int t = 0; t < 160; ++t) {
        const bool out = std::ranges::find(left_out, t) != left_out.end();
        // The map has 1 for a stored track and 0 for one left out, and must agree with what
        // track(t) gives.
        EXPECT_EQ(source->map()[static_cast<size_t>(t)], out ? 0 : 1) << t;
        if (out)
            EXPECT_TRUE(source->track(t).empty()) << t;
        else
            ASSERT_TRUE(std::ranges::equal(source->track(t), by_number(d.track(t)))) << "track " << t;
    }
    // By number, not as they lie: sector 2 of the interleaved track follows sector 1.
    EXPECT_TRUE(std::ranges::equal(source->track(15).subspan(512, 512), d.track(15).sectors[2].data));
}

TEST(ForeignImage, TheFilesOfEachContainer) {
    using Bytes = std::vector<uint8_t>;
    const Diskette hd = diskette(80, 18, 2, 18);
    Diskette named = diskette(77, 8, 3, 8);
    const std::string name = "MY DISK";
    // Only the first seven characters of the name field are set; the name must come back as the
    // comment, without padding.
    std::copy(name.begin(), name.end(), named.extras.d88_name.begin());
    const Diskette dd = diskette(80, 9, 2, 0, Density::DD);
    const Bytes raw = platform::floppy::save_raw(hd).value.value();
    const Bytes d88 = platform::floppy::save_d88(named).value.value();
    // The first line is the IMD header and is no part of the comment expected below; the line
    // break after the last line is dropped as well.
    const Bytes imd =
        platform::floppy::save_imd(dd, "IMD 1.18: 01/02/2024 03:04:05\r\nline one\r\nline two\r\n").value.value();
    // Still exactly as long as a raw 1.44MB image, so only the five letters at its start can tell
    // that it is not one.
    Bytes kwocp = raw;
    std::copy_n("KWOCP", 5, kwocp.begin());
    const Bytes text(1000, 'x');
    // A well-formed D88 file whose tracks fit no format: the container is readable, and the answer
    // must be none all the same.
    const Bytes ten_sectors = platform::floppy::save_d88(diskette(80, 10, 2, 0)).value.value();

    struct Case {
        const char* name;
        // A reference, so the images are not copied into the table; the vectors above must outlive
        // it.
        const Bytes& bytes;
        std::optional<int> kind;
        std::string container;
        std::string comment;
    };
    const Case cases[] = {
        {"raw 1.44MB", raw, disk::FORMAT_1440K, "RAW", ""},
        {"D88 JPN2HD with a disk name", d88, disk::FORMAT_JPN2HD, "D88", name},
        {"IMD 512/9 with a comment", imd, disk::FORMAT_512_9, "IMD", "line one\r\nline two"},
        {"one of our own files, whatever its size", kwocp, std::nullopt, "", ""},
        {"a text file", text, std::nullopt, "", ""},
        {"a D88 in no format of ours", ten_sectors, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing but the bytes is passed, no file name, so the container has to be told from the
        // content.
        const auto source = disk::foreign_image_of_bytes(c.bytes);
        ASSERT_EQ(source.has_value(), c.kind.has_value());
        if (!source) continue;
        EXPECT_EQ(source->format_kind(), *c.kind);
        EXPECT_EQ(source->container(), c.container);
        EXPECT_EQ(source->comment(), c.comment);
        // The size of the container file as given, not the raw size of the tracks in it.
        EXPECT_EQ(source->file_size(), c.bytes.size());
        EXPECT_EQ(source->stored_tracks(), disk::format_info(*c.kind)->last_track() + 1);
    }
}

}  // namespace
