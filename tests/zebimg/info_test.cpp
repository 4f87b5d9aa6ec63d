// zebimg info: a zeb file from its header and map, a diskette image from
// its tracks; the same fields as text and as JSON.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;
using platform::floppy::SectorError;

// With --used only the tracks in use are stored. The system area of a 1.44MB diskette takes 33
// sectors, the files 6 and 49, 88 in all; at 18 sectors a track that reaches into the fifth track,
// hence map 0-4 and 5 * 18 * 512 = 46080 raw bytes.
TEST(Info, AZebFileFromItsHeaderAndMap) {
    fat_image::ScratchDirectory dir;
    fat_image::Spec spec{1440, "-n DISK1", {}, {{"NOTE.TXT", content(3000, 1)}, {"DATA.BIN", content(25000, 2)}}};
    write_bytes(dir.path() / "a.img", fat_image::build(spec));
    const std::string zeb = (dir.path() / "a.zeb").string();
    ASSERT_EQ(run_tool({"convert", "--compress", "--used", "--comment", "ﾃｽﾄ 日本", (dir.path() / "a.img").string(), zeb})
                  .code,
              0);
    // The compressed size depends on the encoder, so it is taken from the header just written and
    // not fixed in the test. The ratio is a whole percentage rounded down, multiplied in 64 bits
    // before the division.
    const auto header = image::decode_header(fat_image::read_file(zeb)).value();
    const std::string stored = std::to_string(header.stored_size);
    const std::string ratio = std::to_string(uint64_t{header.stored_size} * 100 / header.raw_size);

    Result run = run_tool({"info", zeb});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, zeb +
                           "\n"
                           "  kind: zeb\n"
                           "  compressed: yes\n"
                           "  format: 1.44MB\n"
                           "  format kind: 146\n"
                           "  drive: A:\n"
                           "  tracks stored: 5\n"
                           "  tracks total: 160\n"
                           "  map: 0-4\n"
                           "  raw size: 46080\n"
                           "  stored size: " + stored + "\n"
                           "  ratio percent: " + ratio + "\n"
                           "  comment: ﾃｽﾄ 日本\n");
    // The JSON line repeats the text's fields in the same order, with numbers and booleans
    // unquoted and the map as a list of ranges. --dos adds the fields from "dos" on; file_bytes is
    // 3000 + 25000.
    run = run_tool({"info", "--dos", "--json-lines", zeb});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "{\"file\":\"" + zeb +
                           "\",\"kind\":\"zeb\",\"compressed\":true,\"format\":\"1.44MB\",\"format_kind\":146,"
                           "\"drive\":\"A:\",\"tracks_stored\":5,\"tracks_total\":160,\"map\":[\"0-4\"],"
                           "\"raw_size\":46080,\"stored_size\":" + stored + ",\"ratio_percent\":" + ratio +
                           ",\"comment\":\"ﾃｽﾄ 日本\",\"dos\":true,\"label\":\"DISK1\",\"files\":2,\"directories\":0,"
                           "\"file_bytes\":28000}\n");
}

// Without --compress the tracks lie one after another behind the header, so the file's length
// alone tells how many are there. The map still lists all 160, and info has to report the
// difference between the two.
TEST(Info, AStoppedRawSaveShowsTheTracksItsMapListsButDoesNotHold) {
    fat_image::ScratchDirectory dir;
    write_bytes(dir.path() / "a.img", raw_bytes(dos_diskette(720)));
    const std::string zeb = (dir.path() / "a.zeb").string();
    ASSERT_EQ(run_tool({"convert", (dir.path() / "a.img").string(), zeb}).code, 0);
    std::vector<uint8_t> bytes = fat_image::read_file(zeb);
    // A 720KB track is 9 * 512 = 4608 bytes. Keeping 40 of them leaves tracks 0 to 39, so 40-159
    // are listed but not stored.
    bytes.resize(image::IMAGE_DATA_OFFSET + 40 * 4608);  // stopped after track 39
    write_bytes(zeb, bytes);
    const Result run = run_tool({"info", "--json", zeb});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\"tracks_stored\":40,\"tracks_total\":160,\"map\":[\"0-159\"],\"listed_not_stored\":[\"40-159\"]"),
              std::string::npos)
        << run.out;
}

// Each change below shows up in one part of the report. Track numbers there are cylinder * 2 +
// head, so cylinder 3, head 1 is track 7. The files end on track 2 (33 system sectors and 9 of
// data), so no change touches them and the DOS facts at the end still hold.
TEST(Info, WhatADisketteImageHolds) {
    fat_image::ScratchDirectory dir;
    fat_image::Spec spec{1440, "-n DISK2", {}, {{"NOTE.TXT", content(3000, 1)}, {"SUB", "", true}, {"SUB/A.BIN", content(700, 3)}}};
    Diskette d = rig::from_raw(fat_image::build(spec));
    // Sectors are indexed from 0 but reported by their number from 1, so index 2 is sector 3.
    d.track_for_change(3, 1).sectors[2].error = SectorError::DATA_CRC;  // track 7 sector 3
    d.track_for_change(10, 0).sectors[0].deleted = true;                // track 20 sector 1
    // Track 30 gets one fill byte in every sector: it is reported as empty yet stays within the
    // formatted range.
    for (auto& sector : d.track_for_change(15, 0).sectors) std::fill(sector.data.begin(), sector.data.end(), 0xF6);
    // Size code 3 means 128 << 3 = 1024 bytes a sector. The odd track splits the main layout's
    // range in two, 0-80 and 82-157.
    d.set_track(40, 1, platform::floppy::make_track(40, 1, 8, 3, 0));  // track 81: 8 x 1024
    // Both heads of the last cylinder go, which makes tracks 158-159 unformatted and brings the
    // cylinder count down from 80 to 79.
    d.unformat_track(79, 0);
    d.unformat_track(79, 1);
    const std::string name = "BACKUP 3";
    std::copy(name.begin(), name.end(), d.extras.d88_name.begin());
    d.set_write_protected(true);
    auto d88 = platform::floppy::encode_image(d, platform::floppy::Container::D88);
    ASSERT_TRUE(d88.ok());
    const std::string file = (dir.path() / "a.d88").string();
    write_bytes(file, *d88.value);

    const Result run = run_tool({"info", file});
    ASSERT_EQ(run.code, 0) << run.err;
    // The whole text is compared, so a new, renamed or moved field has to be changed here too.
    // Files are counted through subdirectories: NOTE.TXT and SUB/A.BIN make 2 files and 3000 + 700
    // = 3700 bytes.
    EXPECT_EQ(run.out, file +
                           "\n"
                           "  kind: D88\n"
                           "  disk name: BACKUP 3\n"
                           "  write protect byte: 16\n"
                           "  disks: 1\n"
                           "  format: 1.44MB\n"
                           "  density: HD\n"
                           "  cylinders: 79\n"
                           "  layouts:\n"
                           "    18 x 512 at 500 kbps: 0-80,82-157\n"
                           "    8 x 1024 at 500 kbps: 81\n"
                           "  formatted: 0-157\n"
                           "  unformatted: 158-159\n"
                           "  empty: 30\n"
                           "  error marks:\n"
                           "    track 7 (cylinder 3, head 1) sector 3: data CRC error\n"
                           "    track 20 (cylinder 10, head 0) sector 1: deleted\n"
                           "  dos: yes\n"
                           "  label: DISK2\n"
                           "  files: 2\n"
                           "  directories: 1\n"
                           "  file bytes: 3700\n");
}

// The DOS facts of a compressed file come from the tracks up to its last
// directory, here a subdirectory on the last track the files use, and are
// those of the whole diskette; a stream damaged past them (which a full
// decode refuses) does not keep them from showing.
TEST(Info, DosFactsOfACompressedFileAreReadOnlyAsFarAsItsDirectories) {
    fat_image::ScratchDirectory dir;
    fat_image::Spec spec{1440, "-n DISK2", {}, {}};
    // Eight files of 40000 bytes fill the tracks ahead of SUB, so a reader that stopped after the
    // root directory would miss the two files in it. Those are empty: they add to the file count,
    // 8 + 2 = 10, but not to the 320000 bytes.
    for (int k = 0; k < 8; ++k) spec.entries.push_back({"FILE" + std::to_string(k) + ".BIN", content(40000, k)});
    spec.entries.push_back({"SUB", {}, true});
    spec.entries.push_back({"SUB/EMPTY1.TXT", {}});
    spec.entries.push_back({"SUB/EMPTY2.TXT", {}});
    const std::string img = (dir.path() / "a.img").string(), zeb = (dir.path() / "a.zeb").string();
    write_bytes(img, fat_image::build(spec));
    ASSERT_EQ(run_tool({"convert", "--compress", img, zeb}).code, 0);

    // Cuts the line down to the DOS fields, because the ones before them, such as the file name
    // and kind, differ between the image and the zeb file. If "dos" is absent, substr throws and
    // the test fails.
    auto dos_part = [](const std::string& json) { return json.substr(json.find("\"dos\":")); };
    Result run = run_tool({"info", "--dos", "--json-lines", img});
    ASSERT_EQ(run.code, 0) << run.err;
    // The uncompressed image gives the reference that both runs on the zeb file are held to.
    const std::string whole = dos_part(run.out);
    EXPECT_EQ(whole, "\"dos\":true,\"label\":\"DISK2\",\"files\":10,\"directories\":1,\"file_bytes\":320000}\n");
    run = run_tool({"info", "--dos", "--json-lines", zeb});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(dos_part(run.out), whole);

    std::vector<uint8_t> bytes = fat_image::read_file(zeb);
    // Overwrites only the last 24 bytes, the end of the compressed stream, well behind the
    // directories.
    std::fill(bytes.end() - 24, bytes.end(), 0xFF);
    write_bytes(zeb, bytes);
    // Shows that the damage is real: if a full decode still succeeded, the check after it would
    // prove nothing.
    ASSERT_EQ(run_tool({"convert", zeb, (dir.path() / "back.img").string()}).code, 2) << "the damage shows in a full decode";
    run = run_tool({"info", "--dos", "--json-lines", zeb});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(dos_part(run.out), whole);
}

}  // namespace
