// CPU time of decoding an SCP file of a whole 1.44 MB diskette, 80
// cylinders x 2 heads x 3 revolutions (96 s of spinning), as a capture of
// it would come: the encoder's flux with 4% jitter, 2% drift and a drive
// turning 1% slow. One core, median of 5.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "platform/floppy/mfm_encoder.h"
#include "platform/floppy/scp_image.h"

using namespace platform::floppy;

namespace {

// The generator starts from the fixed seed 1, so repeated runs of one build decode the same sector
// bytes and the same jitter, and their times can be compared.
std::vector<uint8_t> capture() {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> jitter(-0.04, 0.04);
    std::vector<FluxTrack> tracks;
    for (int index = 0; index < 160; ++index) {
        // Indexes run through both heads of a cylinder before the next one: index 5 is cylinder 2,
        // head 1.
        Track track = make_track(index / 2, index % 2, 18, 2, 0);
        for (Sector& sector : track.sectors)
            for (uint8_t& byte : sector.data) byte = static_cast<uint8_t>(random());
        Loaded<Cells> cells = encode_mfm_track(track, cells_per_revolution(500, 300));
        // Working in sixteenths of a tick leaves the rounding to the end, after speed and jitter
        // are applied, so it happens once per interval.
        std::vector<uint32_t> clean = flux_of_cells(*cells.value, 40 * 16);  // 1/16 ticks
        FluxTrack flux{index, {}};
        for (int revolution = 0; revolution < 3; ++revolution) {
            std::vector<uint32_t> turn;
            double time = 0;
            for (uint32_t interval : clean) {
                time += interval;
                // The factor swings between 0.99 and 1.03. The sine takes 1.28e8 units for one
                // period, which is 200000 steps of 640, and the revolution number shifts its phase
                // by one radian, so the three turns of a track are not alike.
                double speed = 1.01 + 0.02 * std::sin(2 * M_PI * time / 3.2e6 / 40 + revolution);
                // A clean interval of 1280 at speed 1.01 without jitter gives 1280 * 1.01 / 16 =
                // 80.8, stored as 81 ticks.
                turn.push_back(static_cast<uint32_t>(std::lround(interval * speed * (1 + jitter(random)) / 16)));
            }
            flux.revolutions.push_back(std::move(turn));
        }
        tracks.push_back(std::move(flux));
    }
    return make_scp(tracks, 3);
}

}  // namespace

int main() {
    // The capture is built once, outside the timed part, and each run decodes the same bytes.
    const std::vector<uint8_t> scp = capture();
    std::vector<double> seconds;
    for (int run = 0; run < 5; ++run) {
        std::clock_t start = std::clock();
        Loaded<Diskette> diskette = load_scp(scp, "bench.scp");
        seconds.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
        // A load that fails leaves the count at 0, so the message below reports it too; the run's
        // time still enters the statistics.
        int good = 0;
        if (diskette.ok())
            for (int index = 0; index < MAX_TRACKS; ++index)
                for (const Sector& sector : diskette.value->track(index).sectors)
                    good += sector.error == SectorError::NONE;
        if (good != 160 * 18) std::fprintf(stderr, "only %d of 2880 sectors good\n", good);
    }
    // Sorting puts the best time at index 0, the median at 2 and the worst at 4, which holds only
    // for exactly five runs.
    std::sort(seconds.begin(), seconds.end());
    std::printf("decode of a 3-revolution SCP of a 1.44 MB diskette (%zu bytes):\n", scp.size());
    std::printf("  CPU time median %.3f s (best %.3f s, worst %.3f s) over 5 runs\n", seconds[2], seconds[0],
                seconds[4]);
    return 0;
}
