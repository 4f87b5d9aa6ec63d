// The system's own image files in a drive: each kind (used or all tracks,
// raw or compressed data part) loads as the diskette it stands for, the
// tracks it does not store formatted and empty; what the system writes is
// saved back into a file of the same kind; and what such a file cannot keep
// is said before a save would lose it.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "types/format_table.h"
#include "floppy_test_support.h"
#include "image/zeb_file.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/floppy_disk_bios.h"
#include "platform/floppy/host_file.h"
#include "platform/floppy/image_file.h"

using namespace platform;
using namespace platform::floppy;
using floppy_test::read_bytes;
using floppy_test::ScratchDir;
using floppy_test::write_bytes;

namespace {

using Bytes = std::vector<uint8_t>;

// Track t's bytes in a file: never the fill, different on every track.
Bytes track_pattern(int t, size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + t * 13 + 1);
    return bytes;
}

struct ZebFixture {
    int kind = disk::FORMAT_1440K;
    bool compressed = false;
    std::set<int> stored;  // empty: every track (the map all ones)
    uint8_t drive = 1;
    const char* comment = "kept comment";
};

image::TrackMap map_of(const ZebFixture& spec) {
    image::TrackMap map{};
    if (spec.stored.empty()) map.fill(1);
    for (int t : spec.stored) map[static_cast<size_t>(t)] = 1;
    return map;
}

// A file as the system's save writes it: the header, the map, the stored
// tracks in order.
Bytes zeb_file(const ZebFixture& spec) {
    const disk::FormatInfo& format = *disk::format_info(spec.kind);
    const image::TrackMap map = map_of(spec);
    Bytes track;
    Bytes file;
    platform::Memory memory;
    const image::ZebWriteStatus status = image::write_zeb(
        image::make_header(spec.drive, spec.kind, spec.compressed, map, spec.comment), map,
        [&](int t) -> std::optional<std::span<const uint8_t>> {
            track = track_pattern(t, static_cast<size_t>(format.bytes_per_track()));
            return std::span<const uint8_t>(track);
        },
        file, memory);
    EXPECT_EQ(status, image::ZebWriteStatus::OK);
    return file;
}

image::ZebStart start_of(const Bytes& file) {
    std::string error;
    std::optional<image::ZebStart> start = image::read_zeb_start(file, file.size(), error);
    EXPECT_TRUE(start) << error;
    return start.value_or(image::ZebStart{});
}

// The track's sectors' data in R order.
Bytes data_of(const Track& track) {
    Bytes bytes;
    for (int r = 1; r <= static_cast<int>(track.sectors.size()); ++r) {
        for (const Sector& s : track.sectors) {
            if (s.r == r) bytes.insert(bytes.end(), s.data.begin(), s.data.end());
        }
    }
    return bytes;
}

// A drive with the file inserted, its change line seen.
struct Rig {
    ScratchDir dir;
    std::string path;
    Drive drive{CMOS_TYPE_1440K, true};  // 3-mode: JPN2HD too

    explicit Rig(const Bytes& file, const std::string& name = "disk.zeb") : path(dir.file(name)) {
        write_bytes(path, file);
        Outcome inserted = drive.insert_file(path);
        EXPECT_TRUE(inserted.ok()) << inserted.error;
        drive.clear_change_line();
    }

    // One sector written through the disk BIOS as a DOS write does.
    uint8_t write(int track, int r, const Bytes& data) {
        std::array<uint8_t, PARAMETER_TABLE_SIZE> table = BIOS_PARAMETER_TABLE;
        table[3] = data.size() == 1024 ? 3 : 2;
        table[4] = 18;
        Bytes buffer = data;
        DiskRequest request{DISK_WRITE, 0, static_cast<uint8_t>(track % 2), static_cast<uint8_t>(track / 2),
                            static_cast<uint8_t>(r), 1, buffer.data(), buffer.size()};
        return drive.call(request, table.data()).status;
    }
};

}  // namespace

TEST(ZebContainer, EachKindLoadsAsTheDisketteItStandsFor) {
    struct Case {
        const char* what;
        ZebFixture spec;
        Density density;
    };
    const std::vector<Case> cases = {
        {"1.44MB used tracks, raw", {disk::FORMAT_1440K, false, {0, 1, 2, 37, 159}}, Density::HD},
        {"1.44MB used tracks, compressed", {disk::FORMAT_1440K, true, {0, 1, 2, 37, 159}}, Density::HD},
        {"1.44MB all tracks, raw", {disk::FORMAT_1440K, false, {}}, Density::HD},
        {"JPN2HD all tracks, compressed", {disk::FORMAT_JPN2HD, true, {}}, Density::HD},
        {"720KB used tracks, raw", {disk::FORMAT_720K, false, {0, 1, 80}}, Density::DD},
        {"512/9 used tracks, compressed", {disk::FORMAT_512_9, true, {3}}, Density::DD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const disk::FormatInfo& format = *disk::format_info(c.spec.kind);
        // Told by its content, whatever its name.
        Rig rig(zeb_file(c.spec), "diskette.img");
        ASSERT_TRUE(rig.drive.has_diskette());
        EXPECT_EQ(rig.drive.container(), Container::ZEB);
        EXPECT_NE(rig.drive.describe().find("diskette.img, zeb"), std::string::npos) << rig.drive.describe();
        const Diskette& d = *rig.drive.diskette();
        EXPECT_EQ(d.density(), c.density);
        EXPECT_FALSE(d.modified());
        const uint8_t n = format.sector_size == 1024 ? 3 : 2;
        for (int t = 0; t < MAX_TRACKS; ++t) {
            const Track& track = d.track(t);
            if (t > format.last_track()) {
                EXPECT_FALSE(track.formatted) << t;
                continue;
            }
            ASSERT_EQ(static_cast<int>(track.sectors.size()), format.sectors_per_track) << t;
            EXPECT_EQ(density_of(track.rate), c.density) << t;
            for (int i = 0; i < format.sectors_per_track; ++i) {
                const Sector& s = track.sectors[static_cast<size_t>(i)];
                EXPECT_TRUE(s.c == t / 2 && s.h == t % 2 && s.r == i + 1 && s.n == n) << t;
            }
            const bool stored = c.spec.stored.empty() || c.spec.stored.count(t) == 1;
            const Bytes expected = stored ? track_pattern(t, static_cast<size_t>(format.bytes_per_track()))
                                          : Bytes(static_cast<size_t>(format.bytes_per_track()), 0xF6);
            EXPECT_EQ(data_of(track), expected) << "track " << t;
        }
    }
}

// A sector written to a track the file did not store is saved: the map
// lists that track now, nothing else is added, and the file keeps its
// drive, format, compression and comment.
TEST(ZebContainer, AWriteToAnUnstoredTrackIsSavedInAFileOfTheSameKind) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const ZebFixture spec{disk::FORMAT_1440K, compressed, {0, 1, 2}};
        Rig rig(zeb_file(spec));
        const Bytes written = track_pattern(99, 512);
        ASSERT_EQ(rig.write(100, 5, written), DISK_OK);
        EXPECT_TRUE(rig.drive.storage_problem().empty()) << rig.drive.storage_problem();
        ASSERT_TRUE(rig.drive.save().ok());

        const Bytes file = read_bytes(rig.path);
        const image::ZebStart start = start_of(file);
        EXPECT_EQ(start.listed, (std::vector<int>{0, 1, 2, 100}));
        EXPECT_EQ(start.stored, start.listed);
        EXPECT_EQ(start.header.drive, 1);
        EXPECT_EQ(start.header.format_kind, disk::FORMAT_1440K);
        EXPECT_EQ(start.header.compressed, compressed ? 1 : 0);
        EXPECT_EQ(image::comment_text(start.header), "kept comment");
        EXPECT_EQ(start.header.raw_size, 4u * 9216u);
        if (compressed) {
            EXPECT_EQ(start.header.stored_size, file.size() - 208 + 1);
        }

        Rig again(file);
        const Track& track = again.drive.diskette()->track(50, 0);
        EXPECT_EQ(track.sectors.at(4).data, written);
        EXPECT_EQ(track.sectors.at(3).data, Bytes(512, 0xF6));
        EXPECT_EQ(data_of(again.drive.diskette()->track(2)), track_pattern(2, 9216));
        // What the drive holds after the save is the file's again.
        EXPECT_TRUE(same_contents(*again.drive.diskette(), *rig.drive.diskette()));
    }
}

// A file of all tracks stays one, even where a track is now empty; a track
// formatted again over an unstored one needs no place in the file.
TEST(ZebContainer, TheMapKeepsItsTracksAndAddsOnlyWhatHoldsData) {
    Rig all(zeb_file({disk::FORMAT_JPN2HD, false, {}}));
    ASSERT_EQ(all.write(7, 1, Bytes(1024, 0xF6)), DISK_OK);
    ASSERT_TRUE(all.drive.save().ok());
    const image::ZebStart whole = start_of(read_bytes(all.path));
    EXPECT_EQ(whole.listed.size(), 154u);
    EXPECT_EQ(whole.map[159], 1) << "entries past a 77-cylinder format stay as they were";

    Rig used(zeb_file({disk::FORMAT_1440K, false, {0, 1}}));
    ASSERT_EQ(used.write(30, 1, Bytes(512, 0xF6)), DISK_OK);
    ASSERT_TRUE(used.drive.diskette()->modified());
    ASSERT_TRUE(used.drive.save().ok());
    EXPECT_EQ(start_of(read_bytes(used.path)).listed, (std::vector<int>{0, 1}));
}

// Every change a file of its format cannot hold is named before a save; the
// save is refused and leaves the file as it was, and the panel's save as a
// D88 file (IMD for a track of the other density) keeps it.
TEST(ZebContainer, AChangeTheFileCannotKeepIsAStorageProblem) {
    struct Case {
        const char* what;
        std::function<void(Diskette&)> change;
        const char* says;
        const char* keep_as = "kept.d88";
    };
    const std::vector<Case> cases = {
        {"another layout", [](Diskette& d) { d.set_track(3, 1, make_track(3, 1, 9, 2, 0xF6)); },
         "cylinder 3 head 1 has 9 sectors, not 18"},
        {"an odd sector size",
         [](Diskette& d) {
             Sector& s = d.track_for_change(0, 0).sectors[4];
             s.n = 3;
             s.data.resize(1024);
         },
         "cylinder 0 head 0 sector 5 has another size"},
        {"a short sector",
         [](Diskette& d) { d.track_for_change(0, 0).sectors[2].data.resize(100); },
         "cylinder 0 head 0 sector 3 has another size"},
        {"a deleted-data mark",
         [](Diskette& d) { d.track_for_change(40, 0).sectors[0].deleted = true; },
         "cylinder 40 head 0 sector 1 carries a deleted-data mark"},
        {"a CRC error",
         [](Diskette& d) { d.track_for_change(1, 1).sectors[17].error = SectorError::DATA_CRC; },
         "cylinder 1 head 1 sector 18 carries an error mark"},
        {"an unformatted track", [](Diskette& d) { d.unformat_track(79, 1); }, "cylinder 79 head 1 is unformatted"},
        {"a track past the format", [](Diskette& d) { d.set_track(80, 0, make_track(80, 0, 18, 2, 0xF6)); },
         "cylinder 80 head 0 lies beyond the 1.44MB format"},
        {"another density",
         [](Diskette& d) { d.set_track(10, 0, make_track(10, 0, 18, 2, 0xF6, DataRate::KBPS_250)); },
         "cylinder 10 head 0 is recorded at another density", "kept.imd"},
        {"a foreign address field",
         [](Diskette& d) { d.track_for_change(2, 0).sectors[0].c = 9; },
         "cylinder 2 head 0 sector 1 has a foreign address field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = zeb_file({disk::FORMAT_1440K, true, {0, 1, 2}});
        Rig rig(file);
        c.change(*rig.drive.diskette());
        EXPECT_EQ(rig.drive.storage_problem(), std::string("not storable as zeb: ") + c.says);
        EXPECT_FALSE(rig.drive.save().ok());
        EXPECT_EQ(read_bytes(rig.path), file);
        ASSERT_TRUE(rig.drive.save_as(rig.dir.file(c.keep_as)).ok());
        Loaded<OpenedImage> kept = open_image_file(rig.dir.file(c.keep_as));
        ASSERT_TRUE(kept.ok()) << kept.error;
        for (int t = 0; t < MAX_TRACKS; ++t)
            EXPECT_EQ(kept.value->diskette.track(t), rig.drive.diskette()->track(t)) << "track " << t;
    }
}

// By content only: a raw image named .zeb is raw, and a file that begins
// as an image file does but cannot be read says why. Only a new file takes
// the container of its name: a diskette formatted under a new .zeb name is
// saved as an image file of its format, every track stored.
TEST(ZebContainer, TheContentTellsTheContainer) {
    ScratchDir dir;
    write_bytes(dir.file("raw.zeb"), Bytes(1474560, 0));
    Loaded<OpenedImage> raw = open_image_file(dir.file("raw.zeb"));
    ASSERT_TRUE(raw.ok()) << raw.error;
    EXPECT_EQ(raw.value->container, Container::RAW);

    Bytes bad = zeb_file({disk::FORMAT_1440K, false, {0, 1, 2}});
    bad[6] = 151;
    write_bytes(dir.file("bad.img"), bad);
    Loaded<OpenedImage> refused = open_image_file(dir.file("bad.img"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, dir.file("bad.img") + ": an image file that does not read: format code 151 is none of 144 to 150");

    Bytes cut = zeb_file({disk::FORMAT_1440K, false, {0, 1, 2}});
    cut.resize(cut.size() - 100);
    write_bytes(dir.file("cut.zeb"), cut);
    Loaded<OpenedImage> truncated = open_image_file(dir.file("cut.zeb"));
    ASSERT_FALSE(truncated.ok());
    EXPECT_NE(truncated.error.find("truncated inside track 2 (cylinder 1, head 0)"), std::string::npos)
        << truncated.error;

    Drive drive;
    ASSERT_TRUE(drive.insert_blank(dir.file("new.zeb")).ok());
    EXPECT_EQ(drive.container(), Container::ZEB);
    drive.diskette()->unformat_track(0, 0);  // a change that leaves it blank
    Outcome blank = drive.save();
    EXPECT_TRUE(blank.ok()) << "a blank diskette waits for its first track: " << blank.error;
    EXPECT_EQ(host_file_state(dir.file("new.zeb")), HostFileState::MISSING);
    for (int t = 0; t < 160; ++t) drive.diskette()->set_track(t / 2, t % 2, make_track(t / 2, t % 2, 18, 2, 0xF6));
    drive.diskette()->track_for_change(0, 0).sectors[0].data[24] = 18;  // a DOS boot sector's sectors per track
    ASSERT_TRUE(drive.save().ok()) << drive.storage_problem();
    const image::ZebStart made = start_of(read_bytes(dir.file("new.zeb")));
    EXPECT_EQ(made.header.format_kind, disk::FORMAT_1440K);
    EXPECT_EQ(made.header.drive, 0);
    EXPECT_FALSE(image::is_compressed(made.header));
    EXPECT_EQ(image::comment_text(made.header), "");
    EXPECT_EQ(made.stored.size(), 160u);

    ASSERT_TRUE(drive.insert_blank(dir.file("odd.zeb")).ok());
    for (int t = 0; t < 160; ++t) drive.diskette()->set_track(t / 2, t % 2, make_track(t / 2, t % 2, 10, 2, 0xF6));
    EXPECT_EQ(drive.storage_problem(), "not storable as zeb: cylinder 0 head 0 is in none of the formats of an image file");
}
