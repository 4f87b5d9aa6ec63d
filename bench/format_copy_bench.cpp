// A physical format with read-back plus the logical format of a 1.44MB
// diskette, and a one-drive copy onto one target, on the in-memory machine:
// the CPU time each takes, and the pauses it made while tracks were
// written (there should be none).
//
//   build/format_copy_bench [RUNS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "disk/formats.h"
#include "ops/context.h"
#include "ops/copy.h"
#include "ops/format.h"
#include "tests/disk/rig.h"

namespace {

struct Bench : rig::Rig {
    ops::Context ctx{machine};
    Bench() {
        ctx.ui.screen.screen_init();
        rig::prepare(machine, ctx.disk);
        ui::read_drive_types(machine, ctx.drives);
        ui::setup_drive_row(ctx.drive_row, ctx.drives);
    }
};

double cpu_seconds(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    double best_format = 1e9, best_copy = 1e9;
    size_t format_sleeps = 0, copy_sleeps = 0;
    for (int i = 0; i < runs; ++i) {
        {
            Bench b;
            b.ctx.settings.format_method = 1;  // physical
            b.ctx.settings.format_verify = 0;  // with read-back
            b.insert(0, platform::floppy::Diskette());
            b.keys.key_when("FLOPPY DISK FORMAT", 0x1C0D);
            b.keys.key_when("OK?", 0x1C0D);
            b.keys.key_when("CONTINUE", 0x1C0D);  // Enter: no hot-key highlight pause
            b.tm.clock.clear_sleeps();
            const std::clock_t start = std::clock();
            (void)ops::format_disk(b.ctx, 0);
            best_format = std::min(best_format, cpu_seconds(start));
            format_sleeps = b.tm.clock.sleeps().size();
        }
        {
            Bench b;
            b.insert(0, rig::plain_diskette(80, 18, 2, 18));
            b.keys.key_when("FLOPPY DISK ONE DRIVE COPY", 0x1C0D);
            b.keys.key_when("OK?", 0x1C0D);
            b.keys.key_when("Disk Change", 0x1C0D, [&b] { b.insert(0, platform::floppy::Diskette()); });
            b.keys.key_when("ANOTHER", 0x1C0D);
            b.keys.key_when("CONTINUE", 0x1C0D);  // Enter: no hot-key highlight pause
            b.tm.clock.clear_sleeps();
            const std::clock_t start = std::clock();
            (void)ops::one_drive_copy(b.ctx, 0);
            best_copy = std::min(best_copy, cpu_seconds(start));
            copy_sleeps = b.tm.clock.sleeps().size();
        }
    }
    std::printf("%-52s %6.3f s CPU, %zu pauses\n", "physical format with read-back + logical, 1.44MB", best_format,
                format_sleeps);
    std::printf("%-52s %6.3f s CPU, %zu pauses\n", "one-drive copy of a 1.44MB diskette onto a blank one",
                best_copy, copy_sleeps);
    return 0;
}
