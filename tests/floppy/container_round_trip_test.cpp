// Every file the container writers make loads back as the diskette it was
// made from, and saves again to the same bytes: generated diskettes of what
// each container holds, files loaded and saved again, and diskettes a
// container says it cannot hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "floppy_test_support.h"
#include "platform/floppy/d88_image.h"
#include "platform/floppy/drive.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/raw_image.h"

using namespace platform::floppy;

namespace {

using Bytes = std::vector<uint8_t>;

class Random {
public:
    explicit Random(unsigned seed) : engine_(seed) {}
    int below(int n) { return static_cast<int>(engine_() % static_cast<unsigned>(n)); }
    bool percent(int p) { return below(100) < p; }
    uint8_t byte() { return static_cast<uint8_t>(engine_()); }
    Bytes bytes(size_t n) {
        Bytes out(n);
        // Runs of one byte now and then, so IMD's fill records are written too.
        uint8_t fill = byte();
        bool uniform = percent(20);
        for (uint8_t& b : out) b = uniform ? fill : byte();
        return out;
    }

private:
    std::mt19937 engine_;
};

constexpr DataRate RATES[] = {DataRate::KBPS_500, DataRate::KBPS_300, DataRate::KBPS_250};
constexpr SectorError ERRORS[] = {SectorError::NONE, SectorError::ID_CRC, SectorError::DATA_CRC,
                                  SectorError::NO_ADDRESS_MARK, SectorError::NO_DATA_MARK};

// Positions of a few formatted tracks below `cylinders`.
std::vector<int> some_tracks(Random& random, int cylinders) {
    std::vector<int> tracks;
    int count = random.percent(10) ? 0 : 1 + random.below(12);
    for (int i = 0; i < count; ++i) tracks.push_back(random.below(cylinders * HEADS));
    return tracks;
}

int sector_count(Random& random) {
    return random.percent(5) ? 100 + random.below(156) : 1 + random.below(26);
}

// What a D88 file holds: any address field, size code 0-7, data of any
// length up to 16 KiB, every mark, FM and MFM mixed; one rate per medium.
Diskette d88_diskette(Random& random) {
    Diskette diskette(random.percent(50) ? Density::HD : Density::DD);
    bool old_header = random.percent(30);
    for (int index : some_tracks(random, old_header ? 80 : 82)) {
        Track track;
        track.formatted = true;
        track.rate = diskette.native_rate();
        int count = sector_count(random);
        for (int i = 0; i < count; ++i) {
            Sector sector;
            sector.c = random.percent(80) ? static_cast<uint8_t>(index / HEADS) : random.byte();
            sector.h = random.percent(80) ? static_cast<uint8_t>(index % HEADS) : random.byte();
            sector.r = random.byte();
            sector.n = static_cast<uint8_t>(random.below(count > 30 ? 2 : 8));
            size_t size = random.percent(80) ? sector.nominal_size() : random.below(300);
            sector.data = random.bytes(size);
            sector.deleted = random.percent(10);
            sector.error = ERRORS[random.below(5)];
            sector.fm = random.percent(10);
            track.sectors.push_back(std::move(sector));
        }
        diskette.set_track(index / HEADS, index % HEADS, std::move(track));
    }
    diskette.set_write_protected(random.percent(30));
    // As a loaded file has them, now and then.
    if (random.percent(60)) {
        for (uint8_t& b : diskette.extras.d88_name) b = random.byte();
        const uint8_t dd_media[] = {0x00, 0x10, 0x30, 0x40};
        diskette.extras.d88_media =
            diskette.density() == Density::HD ? 0x20 : dd_media[random.below(4)];
        diskette.extras.d88_table_entries = old_header ? 160 : 164;
        for (int disks = random.below(3); disks > 0; --disks) {
            Bytes disk(old_header ? D88_OLD_HEADER_SIZE : D88_HEADER_SIZE + random.below(40), 0);
            disk[0x1C] = static_cast<uint8_t>(disk.size());
            disk[0x1D] = static_cast<uint8_t>(disk.size() >> 8);
            diskette.extras.d88_other_disks.insert(diskette.extras.d88_other_disks.end(),
                                                   disk.begin(), disk.end());
        }
    }
    return diskette;
}

// What an IMD file holds: one rate and one recording mode per track, size
// codes 0-6 (mixed in a track too), full-size data, data errors and deleted
// marks, sectors without data. It keeps no medium and no tab: the medium is
// the rate most tracks have.
Diskette imd_diskette(Random& random) {
    Diskette diskette;
    int fast = 0;
    int slow = 0;
    for (int index : some_tracks(random, MAX_CYLINDERS)) {
        Track track;
        track.formatted = true;
        track.rate = RATES[random.below(3)];
        bool fm = random.percent(15);
        bool mixed_sizes = random.percent(20);
        uint8_t n = static_cast<uint8_t>(random.below(7));
        int count = sector_count(random);
        for (int i = 0; i < count; ++i) {
            Sector sector;
            sector.c = random.percent(80) ? static_cast<uint8_t>(index / HEADS) : random.byte();
            sector.h = random.percent(80) ? static_cast<uint8_t>(index % HEADS) : random.byte();
            sector.r = random.byte();
            sector.n = mixed_sizes ? static_cast<uint8_t>(random.below(count > 30 ? 2 : 7)) : n;
            sector.fm = fm;
            if (random.percent(10)) {
                sector.error = SectorError::NO_DATA_MARK;
            } else {
                sector.data = random.bytes(sector.nominal_size());
                sector.deleted = random.percent(15);
                if (random.percent(15)) sector.error = SectorError::DATA_CRC;
            }
            track.sectors.push_back(std::move(sector));
        }
        if (diskette.track(index).formatted) continue;  // each track once
        (track.rate == DataRate::KBPS_500 ? fast : slow) += 1;
        diskette.set_track(index / HEADS, index % HEADS, std::move(track));
    }
    diskette.set_density(fast >= slow ? Density::HD : Density::DD);
    if (random.percent(70)) {
        diskette.extras.imd_header = "IMD 1.18: 01/02/2024 10:00:00\r\n";
        for (int i = random.below(40); i > 0; --i) {
            char c = static_cast<char>(random.byte());
            diskette.extras.imd_header += c == 0x1A ? ' ' : c;
        }
    }
    return diskette;
}

// What a raw image holds: one of the four geometries, any data.
Diskette raw_diskette(Random& random) {
    const RawGeometry& geometry = RAW_GEOMETRIES[random.below(RAW_GEOMETRIES.size())];
    Diskette diskette(geometry.density);
    for (int cylinder = 0; cylinder < geometry.cylinders; ++cylinder) {
        for (int head = 0; head < HEADS; ++head) {
            Track track = make_track(cylinder, head, geometry.sectors, geometry.size_code, 0,
                                     diskette.native_rate());
            for (Sector& sector : track.sectors) sector.data = random.bytes(sector.data.size());
            diskette.set_track(cylinder, head, std::move(track));
        }
    }
    return diskette;
}

void expect_same_medium(const Diskette& again, const Diskette& diskette) {
    EXPECT_EQ(again.density(), diskette.density());
    EXPECT_EQ(again.write_protected(), diskette.write_protected());
    for (int index = 0; index < MAX_TRACKS; ++index) {
        ASSERT_TRUE(again.track(index) == diskette.track(index)) << "track " << index;
    }
}

// Saves, loads back as the content tells, and checks that saving what was
// loaded gives the same bytes and loads as the same diskette again.
Loaded<Diskette> round_trip(const Diskette& diskette, Container container, Bytes* first = nullptr) {
    Loaded<Bytes> once = encode_image(diskette, container);
    if (!once.ok()) return Loaded<Diskette>::failure("save: " + once.error);
    if (container_of_bytes(*once.value) != container) {
        return Loaded<Diskette>::failure("the saved file is not told as its container");
    }
    Loaded<Diskette> again = decode_image(*once.value, container, "saved");
    if (!again.ok()) return Loaded<Diskette>::failure("load: " + again.error);
    Loaded<Bytes> twice = encode_image(*again.value, container);
    if (!twice.ok() || *twice.value != *once.value) {
        return Loaded<Diskette>::failure("a loaded file does not save back to its bytes");
    }
    Loaded<Diskette> third = decode_image(*twice.value, container, "saved twice");
    if (!third.ok() || !same_contents(*third.value, *again.value)) {
        return Loaded<Diskette>::failure("a loaded file does not load back the same");
    }
    if (first != nullptr) *first = std::move(*once.value);
    return again;
}

}  // namespace

TEST(ContainerRoundTrip, GeneratedDiskettesLoadBackAsSaved) {
    struct Kind {
        Container container;
        Diskette (*make)(Random&);
        int count;
    };
    const Kind kinds[] = {
        {Container::D88, d88_diskette, 300},
        {Container::IMD, imd_diskette, 300},
        {Container::RAW, raw_diskette, 12},
    };
    for (const Kind& kind : kinds) {
        for (int seed = 0; seed < kind.count; ++seed) {
            SCOPED_TRACE(std::string(container_name(kind.container)) + " seed " + std::to_string(seed));
            Random random(static_cast<unsigned>(seed));
            const Diskette diskette = kind.make(random);
            ASSERT_EQ(storage_problem(diskette, kind.container), "");
            Loaded<Diskette> again = round_trip(diskette, kind.container);
            ASSERT_TRUE(again.ok()) << again.error;
            expect_same_medium(*again.value, diskette);
            if (kind.container == Container::D88 && diskette.extras.d88_media) {
                EXPECT_TRUE(again.value->extras == diskette.extras);
            }
            if (kind.container == Container::IMD && !diskette.extras.imd_header.empty()) {
                EXPECT_EQ(again.value->extras.imd_header, diskette.extras.imd_header);
            }
        }
    }
}

// Whatever the diskette, a container either says why it cannot hold it and
// writes nothing, or writes a file that loads back in that container.
TEST(ContainerRoundTrip, EachContainerWritesOnlyWhatLoadsBack) {
    for (int seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(static_cast<unsigned>(1000 + seed));
        Diskette diskette = seed % 3 == 0 ? d88_diskette(random)
                            : seed % 3 == 1 ? imd_diskette(random)
                                            : Diskette(random.percent(50) ? Density::HD : Density::DD);
        // Layouts past what some container holds.
        if (random.percent(20)) diskette.set_track(83, 1, make_track(83, 1, 9, 2, 0xE5));
        if (random.percent(20)) diskette.set_track(3, 0, make_track(3, 0, 1, 7, 0xE5));
        if (random.percent(20)) diskette.set_track(5, 1, make_track(5, 1, 300, 0, 0xE5));
        if (random.percent(20)) {
            diskette.set_track(7, 0, make_track(7, 0, 9, 2, 0xE5, RATES[random.below(3)]));
        }
        for (Container container : {Container::RAW, Container::D88, Container::IMD}) {
            SCOPED_TRACE(container_name(container));
            std::string problem = storage_problem(diskette, container);
            Loaded<Diskette> again = round_trip(diskette, container);
            if (problem.empty()) {
                EXPECT_TRUE(again.ok()) << again.error;
            } else {
                EXPECT_FALSE(again.ok()) << problem;
                EXPECT_NE(again.error.find(problem), std::string::npos) << again.error;
            }
        }
    }
}

// A raw image is told by its size alone: one whose first sector reads as a
// D88 header or starts like an IMD file is refused rather than written.
TEST(ContainerRoundTrip, RawImagesThatWouldReadAsAnotherContainerAreNotWritten) {
    Diskette diskette = *load_raw(Bytes(1474560, 0), "x.img").value;
    Bytes& boot = diskette.track_for_change(0, 0).sectors[0].data;
    const Bytes d88_like = {0x00, 0x80, 0x16, 0x00};  // disk size: the whole file
    std::copy(d88_like.begin(), d88_like.end(), boot.begin() + 0x1C);
    Loaded<Bytes> saved = encode_image(diskette, Container::RAW);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error.find("would read back as D88"), std::string::npos) << saved.error;

    std::fill(boot.begin(), boot.end(), 0);
    std::copy_n("IMD 1.18", 8, boot.begin());
    saved = encode_image(diskette, Container::RAW);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error.find("would read back as IMD"), std::string::npos) << saved.error;
}

// Old-style D88 disks (672-byte header) without a formatted track, alone and
// with further disks, saved after the tab was turned: each file opens again
// and so does every disk in it.
TEST(ContainerRoundTrip, OldStyleBlankD88DisksSaveAfterTheTabIsTurned) {
    auto blank = [](size_t header, uint8_t media) {
        Bytes disk(header, 0);
        disk[0x1B] = media;
        disk[0x1C] = static_cast<uint8_t>(header);
        disk[0x1D] = static_cast<uint8_t>(header >> 8);
        return disk;
    };
    auto joined = [](std::initializer_list<Bytes> disks) {
        Bytes file;
        for (const Bytes& disk : disks) file.insert(file.end(), disk.begin(), disk.end());
        return file;
    };
    const Bytes old_dd = blank(D88_OLD_HEADER_SIZE, 0x10);
    const Bytes new_hd = blank(D88_HEADER_SIZE, 0x20);
    Diskette formatted_old;
    formatted_old.extras.d88_table_entries = 160;
    formatted_old.set_track(0, 0, make_track(0, 0, 8, 3, 0xE5));
    const Bytes with_track = *save_d88(formatted_old).value;
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"one old disk", old_dd},
        {"two old disks", joined({old_dd, old_dd})},
        {"old, new and a formatted old disk", joined({old_dd, new_hd, with_track})},
        {"new disk, then old ones", joined({new_hd, old_dd, old_dd})},
    };
    floppy_test::ScratchDir dir;
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        std::string path = dir.file("disks.d88");
        floppy_test::write_bytes(path, file);
        for (int turn = 0; turn < 2; ++turn) {
            Drive drive;
            drive.set_queue({path});
            ASSERT_TRUE(drive.insert_next().ok());
            drive.toggle_write_protect();
            Outcome saved = drive.eject();
            ASSERT_TRUE(saved.ok()) << saved.error;
            Bytes now = floppy_test::read_bytes(path);
            ASSERT_EQ(now.size(), file.size());
            EXPECT_EQ(now[0x1A], turn == 0 ? 0x10 : 0x00);
            // Every disk of the file opens as the first of its own file.
            for (size_t at = 0; at < now.size();) {
                std::span<const uint8_t> rest(now.data() + at, now.size() - at);
                Loaded<Diskette> disk = load_d88(rest, "disk");
                ASSERT_TRUE(disk.ok()) << "disk at " << at << ": " << disk.error;
                ASSERT_TRUE(read_d88_header(rest).ok());
                at += read_d88_header(rest).value->disk_size;
            }
        }
        EXPECT_EQ(floppy_test::read_bytes(path), file);
    }
}
