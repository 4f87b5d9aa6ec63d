// The MFM encoder's tracks decode to the same sectors through the PLL, on
// flux that is jittered, drifting or turning at the wrong speed; errors
// and revolutions come out as a drive would read them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/floppy/mfm_decoder.h"
#include "platform/floppy/mfm_encoder.h"
#include "platform/floppy/mfm_track.h"

namespace {

using namespace platform::floppy;

struct Format {
    const char* name;
    int sectors;
    uint8_t size_code;
    DataRate rate;
    size_t cells;  // bit rate x 2 x 60 / rpm
};

constexpr Format FORMATS[] = {
    {"720 KB", 9, 2, DataRate::KBPS_250, 100000},
    {"1.2 MB", 15, 2, DataRate::KBPS_500, 166666},
    {"1.44 MB", 18, 2, DataRate::KBPS_500, 200000},
    {"JPN2HD", 8, 3, DataRate::KBPS_500, 166666},
    {"720 KB in a 360-rpm drive", 9, 2, DataRate::KBPS_300, 100000},
};

Track random_track(const Format& f, int cylinder, int head, uint32_t seed) {
    Track track = make_track(cylinder, head, f.sectors, f.size_code, 0, f.rate);
    std::mt19937 random(seed);
    for (Sector& sector : track.sectors)
        for (uint8_t& byte : sector.data) byte = static_cast<uint8_t>(random());
    return track;
}

Cells encoded(const Track& track) {
    Loaded<Cells> cells = encode_mfm_track(track, cells_per_revolution(kbps_of(track.rate), rpm_of(track)));
    EXPECT_TRUE(cells.ok()) << cells.error;
    return cells.ok() ? *cells.value : Cells{};
}

// 25 ns ticks, as flux hardware counts them.
double cell_ticks(DataRate rate) { return 1e6 / (2.0 * kbps_of(rate)) / 25.0; }

Track decoded(const std::vector<std::vector<uint32_t>>& revolutions, DataRate rate) {
    std::vector<std::vector<ReadSector>> reads;
    for (const std::vector<uint32_t>& flux : revolutions) reads.push_back(read_revolution(cells_of_flux(flux).cells));
    return merge_revolutions(reads, rate);
}

TEST(MfmCodec, SyncBytesStartTheCrcAtCdb4) {
    const uint8_t sync[] = {0xA1, 0xA1, 0xA1};
    EXPECT_EQ(mfm_crc(sync), CRC_AFTER_SYNC);
}

TEST(MfmCodec, EveryFormatFillsItsTrackAndDecodesFromItsCells) {
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        Track track = random_track(f, 5, 1, 1);
        Cells cells = encoded(track);
        EXPECT_EQ(cells.size(), f.cells);
        // Never two flux transitions in neighbouring cells, nor more than
        // three cells without one: what the drive's read channel can take.
        int since = 2;
        bool valid = true;
        for (uint8_t cell : cells) {
            if (cell) {
                valid = valid && since >= 1;
                since = 0;
            } else if (++since > 3) {
                valid = false;
            }
        }
        EXPECT_TRUE(valid);
        EXPECT_EQ(merge_revolutions({read_revolution(cells)}, f.rate), track);
    }
}

// Each distortion of the flux a drive delivers, on every format.
TEST(MfmCodec, PllReadsDistortedFluxWithEverySectorGood) {
    struct Distortion {
        const char* name;
        double jitter;  // each interval off by up to this fraction
        double drift;   // speed swinging by this fraction over the turn
        double stretch;
    };
    const Distortion distortions[] = {
        {"jitter 6%", 0.06, 0, 1},
        {"drift 3%", 0, 0.03, 1},
        {"drift 15%, beyond what rounding alone takes", 0, 0.15, 1},
        {"360 rpm medium at 300 rpm", 0, 0, 1.2},
        {"300 rpm medium at 360 rpm", 0, 0, 0.833},
        {"all at once, slow", 0.06, 0.03, 1.2},
        {"all at once, fast", 0.06, 0.03, 0.833},
    };
    for (const Format& f : FORMATS) {
        Track track = random_track(f, 40, 0, 2);
        std::vector<uint32_t> clean = flux_of_cells(encoded(track), cell_ticks(f.rate) * 4);
        for (const Distortion& d : distortions) {
            SCOPED_TRACE(std::string(f.name) + ", " + d.name);
            std::mt19937 random(3);
            std::uniform_real_distribution<double> off(-d.jitter, d.jitter);
            double total = 0;
            for (uint32_t interval : clean) total += interval;
            std::vector<uint32_t> flux;
            double time = 0;
            for (uint32_t interval : clean) {
                time += interval;
                double speed = 1 + d.drift * std::sin(2 * M_PI * time / total);
                // Quarter ticks above, so that the jitter is not lost to rounding.
                flux.push_back(static_cast<uint32_t>(std::lround(interval * d.stretch * speed * (1 + off(random)) / 4)));
            }
            Track read = decoded({flux}, f.rate);
            EXPECT_EQ(read, track);
        }
    }
}

// The bit of data byte `byte` of sector `index` on the cells, flipped.
void flip_data_bit(Cells& cells, const Track& track, size_t index, size_t byte) {
    std::vector<ReadSector> reads = read_revolution(cells);
    ASSERT_EQ(reads.size(), track.sectors.size());
    size_t id_at = static_cast<size_t>(reads[index].position * static_cast<double>(cells.size()));
    // A1A1A1 FE, C H R N, CRC, gap 2, sync, A1A1A1 FB.
    size_t data_at = id_at + (4 + 6 + 22 + 12 + 4) * 16;
    cells[data_at + byte * 16 + 1] ^= 1;
}

TEST(MfmCodec, FlippedDataBitMarksThatSectorAndKeepsItsNeighbours) {
    const Format& f = FORMATS[2];
    Track track = random_track(f, 0, 0, 4);
    Cells cells = encoded(track);
    flip_data_bit(cells, track, 6, 100);
    Track read = merge_revolutions({read_revolution(cells)}, f.rate);
    ASSERT_EQ(read.sectors.size(), track.sectors.size());
    for (size_t i = 0; i < track.sectors.size(); ++i) {
        SCOPED_TRACE(i);
        if (i != 6) {
            EXPECT_EQ(read.sectors[i], track.sectors[i]);
            continue;
        }
        EXPECT_EQ(read.sectors[i].error, SectorError::DATA_CRC);
        std::vector<uint8_t> expected = track.sectors[i].data;
        expected[100] ^= 0x80;
        EXPECT_EQ(read.sectors[i].data, expected);
    }
}

TEST(MfmCodec, SectorGoodInAnyRevolutionIsGood) {
    const Format& f = FORMATS[2];
    Track track = random_track(f, 1, 1, 5);
    Cells first = encoded(track);
    Cells second = first;
    flip_data_bit(first, track, 3, 0);
    flip_data_bit(second, track, 9, 511);
    const Cells bad_data = first;
    // An ID field unreadable in the first revolution: its sector comes from
    // the second, in its place on the track.
    std::vector<ReadSector> reads = read_revolution(first);
    first[static_cast<size_t>(reads[12].position * static_cast<double>(first.size())) + 6 * 16 + 1] ^= 1;
    double ticks = cell_ticks(f.rate);
    EXPECT_EQ(read_revolution(first).size(), track.sectors.size() - 1);
    Track read = decoded({flux_of_cells(first, ticks), flux_of_cells(second, ticks)}, f.rate);
    EXPECT_EQ(read, track);
    // Bad in every revolution stays bad.
    read = decoded({flux_of_cells(bad_data, ticks), flux_of_cells(bad_data, ticks)}, f.rate);
    ASSERT_EQ(read.sectors.size(), track.sectors.size());
    EXPECT_EQ(read.sectors[3].error, SectorError::DATA_CRC);
}

TEST(MfmCodec, MarksAndUnusualLayoutsReadBackAsWritten) {
    Track track = random_track(FORMATS[2], 3, 0, 6);
    track.sectors[1].deleted = true;
    track.sectors[2].error = SectorError::DATA_CRC;
    track.sectors[3].error = SectorError::NO_DATA_MARK;
    track.sectors[3].data.clear();
    track.sectors[4].r = 4;  // a second sector 4
    track.sectors[5].c = 77;
    track.sectors[6].n = 1;
    track.sectors[6].data.resize(256);
    Track read = merge_revolutions({read_revolution(encoded(track))}, track.rate);
    ASSERT_EQ(read.sectors.size(), track.sectors.size());
    for (size_t i = 0; i < track.sectors.size(); ++i) EXPECT_EQ(read.sectors[i], track.sectors[i]) << i;
}

TEST(MfmCodec, TracksItCannotHoldAreRefused) {
    const size_t cells = cells_per_revolution(500, 300);
    Track fm = make_track(0, 0, 9, 2, 0);
    fm.sectors[0].fm = true;
    Track no_id = make_track(0, 0, 9, 2, 0);
    no_id.sectors[0].error = SectorError::ID_CRC;
    Track short_data = make_track(0, 0, 9, 2, 0);
    short_data.sectors[0].data.resize(100);
    Track too_many = make_track(0, 0, 23, 2, 0);
    for (const Track* track : {&fm, &no_id, &short_data, &too_many}) {
        EXPECT_FALSE(mfm_encoding_problem(*track, cells).empty());
        EXPECT_FALSE(encode_mfm_track(*track, cells).ok());
    }
    EXPECT_TRUE(mfm_encoding_problem(make_track(0, 0, 18, 2, 0), cells).empty());
}

TEST(MfmCodec, ShortNoiseAfterTheLastSectorLeavesTheSectorsGood) {
    // As a capture past the write splice: 4% of the intervals spikes
    // shorter than two cells.
    const Format& f = FORMATS[2];
    Track track = random_track(f, 2, 0, 8);
    std::vector<uint32_t> flux = flux_of_cells(encoded(track), cell_ticks(f.rate));
    std::mt19937 random(9);
    size_t spikes = flux.size() / 25;
    for (size_t i = 0; i < spikes; ++i) flux.push_back(10 + random() % 50);
    EXPECT_EQ(decoded({flux}, f.rate), track);
}

TEST(MfmCodec, NoFluxOrNoiseIsAnUnformattedTrack) {
    EXPECT_FALSE(decoded({{}}, DataRate::KBPS_500).formatted);
    std::mt19937 random(7);
    std::vector<uint32_t> noise(50000);
    for (uint32_t& interval : noise) interval = 60 + random() % 200;
    EXPECT_FALSE(decoded({noise}, DataRate::KBPS_500).formatted);
}

}  // namespace
