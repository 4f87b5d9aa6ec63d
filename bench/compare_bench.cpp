// CPU time of a full compare of two 1.44 MB diskettes (160 tracks read from
// the first, then 160 read and compared from the second), on the in-memory
// machine with the emulated disk BIOS.
#include <ctime>
#include <cstdio>

#include "disk/formats.h"
#include "ops/compare.h"
#include "ops/context.h"
#include "tests/disk/rig.h"

namespace {

double one_compare() {
    namespace keys = platform::testing::keys;
    rig::Rig r;
    ops::Context ctx{r.machine};
    ctx.ui.screen.screen_init();
    rig::prepare(r.machine, ctx.disk);
    ui::read_drive_types(r.machine, ctx.drives);
    ui::setup_drive_row(ctx.drive_row, ctx.drives);
    ctx.settings.compare_mode = 1;  // compare two diskettes
    r.insert(0, rig::plain_diskette(80, 18, 2, 18));
    r.keys.key_when("FLOPPY DISK ONE DRIVE COMPARE", keys::ENTER);
    r.keys.key_when("準備はＯＫ？", keys::ENTER);
    r.keys.key_when("ディスク交換", 'Y', [&] { r.insert(0, rig::plain_diskette(80, 18, 2, 18)); });
    r.keys.key_when("他と比較？", 'N');
    r.keys.key_when("続けますか？", 'N');
    std::clock_t start = std::clock();
    int result = ops::one_drive_compare(ctx, 0);
    double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    if (result != 0 || !r.keys.empty()) std::fprintf(stderr, "compare did not run to its end\n");
    return seconds;
}

}  // namespace

int main() {
    double best = 1e9, total = 0;
    constexpr int RUNS = 5;
    for (int i = 0; i < RUNS; ++i) {
        double s = one_compare();
        best = s < best ? s : best;
        total += s;
    }
    std::printf("full compare of two 1.44 MB diskettes (320 track reads, 160 compares):\n");
    std::printf("  CPU time best %.3f s, mean %.3f s over %d runs\n", best, total / RUNS, RUNS);
    return 0;
}
