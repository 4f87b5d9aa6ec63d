// zebimg compare names the track and sector where two files differ.
#include <gtest/gtest.h>

#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// Bytes of one track: 18 sectors of 512 bytes make 9216.
constexpr size_t TRACK_1440 = 18 * 512;

TEST(Compare, NamesTheTrackAndSectorOfAChangedByte) {
    fat_image::ScratchDirectory dir;
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    const fs::path original = dir.path() / "a.img";
    write_bytes(original, raw);
    const fs::path zeb = dir.path() / "a.zeb";
    ASSERT_EQ(run_tool({"convert", "--compress", original.string(), zeb.string()}).code, 0);
    struct Case {
        int track;
        int sector;
        const char* line;
    };
    // Track numbers count both heads of a cylinder, cylinder * 2 + head, so track 5 is cylinder 2,
    // head 1. The rows include the first and the last track, and a first and a last sector.
    const Case cases[] = {
        {0, 1, "track 0 (cylinder 0, head 0): sector 1 differs\n"},
        {5, 7, "track 5 (cylinder 2, head 1): sector 7 differs\n"},
        {100, 18, "track 100 (cylinder 50, head 0): sector 18 differs\n"},
        {159, 12, "track 159 (cylinder 79, head 1): sector 12 differs\n"},
    };
    // Collects the changes of all four cases for the last comparison. The rows must stay in track
    // order, since all_lines is joined in row order and compared with the output as a whole.
    std::vector<uint8_t> all = raw;
    std::string all_lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<uint8_t> changed = raw;
        // Sectors count from 1, tracks from 0. For track 5, sector 7 this is 5 * 9216 + 6 * 512 +
        // 300 = 49452, a byte well inside the sector.
        const size_t at = c.track * TRACK_1440 + (c.sector - 1) * 512 + 300;
        // XOR with a value other than zero changes the byte whatever it held before.
        changed[at] ^= 0x5A;
        all[at] ^= 0x5A;
        all_lines += c.line;
        write_bytes(dir.path() / "b.img", changed);
        // The raw image and its compressed form must give the same words, so the container has no
        // part in the result.
        for (const fs::path& a : {original, zeb}) {
            const Result run = run_tool({"compare", a.string(), (dir.path() / "b.img").string()});
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_EQ(run.out, std::string(c.line) + "1 track differs\n");
        }
    }
    write_bytes(dir.path() / "b.img", all);
    const Result run = run_tool({"compare", zeb.string(), (dir.path() / "b.img").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, all_lines + "4 tracks differ\n");
}

TEST(Compare, TracksThatDoNotReadAndFormatsThatDiffer) {
    fat_image::ScratchDirectory dir;
    const Diskette original = dos_diskette(1440);
    write_bytes(dir.path() / "a.img", raw_bytes(original));
    Diskette damaged = original;
    // Index 4 is sector 5, and cylinder 3, head 0 is track 6. The data stays as it was: the status
    // alone makes the sector differ.
    damaged.track_for_change(3, 0).sectors[4].error = platform::floppy::SectorError::DATA_CRC;
    // Cylinder 70, head 1 is track 141. None of its sectors can be found, yet the output names
    // just the first of them.
    damaged.unformat_track(70, 1);
    // D88 keeps a status for each sector, which a raw image has no room for.
    auto d88 = platform::floppy::encode_image(damaged, platform::floppy::Container::D88);
    ASSERT_TRUE(d88.ok());
    write_bytes(dir.path() / "b.d88", *d88.value);
    write_bytes(dir.path() / "c.img", raw_bytes(dos_diskette(720)));

    Result run = run_tool({"compare", (dir.path() / "a.img").string(), (dir.path() / "b.d88").string()});
    EXPECT_EQ(run.code, 1);
    const std::string a = (dir.path() / "a.img").string();
    const std::string b = (dir.path() / "b.d88").string();
    EXPECT_EQ(run.out, "track 6 (cylinder 3, head 0): sector 5 differs (status 00h in " + a + ", 10h in " + b +
                           ")\ntrack 141 (cylinder 70, head 1): sector 1 differs (status 00h in " + a + ", 02h in " +
                           b + ")\n2 tracks differ\n");

    // Several files against the first; one of another format.
    run = run_tool({"compare", a, a, (dir.path() / "c.img").string()});
    // One file that differs is enough for exit code 1, though the other is the same. With more
    // than two files each result begins with the path it belongs to.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, a + ": same\n" + (dir.path() / "c.img").string() + ": formats differ: " + a + " is 1.44MB, " +
                           (dir.path() / "c.img").string() + " is 720KB\n");
}

}  // namespace
