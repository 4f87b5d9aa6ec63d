// Diskette to compressed image file and back, on the in-memory machine,
// against lh5 c -j 1 and lh5 d on the same bytes: the dialogs must add
// nothing measurable to the codec, and the data part must be exactly the
// stream lh5 writes.
//
//   build/transfer_bench IMAGE [RUNS]
//
// IMAGE: a raw 1.44 MB diskette (bench/codec_bench.sh makes well-filled
// ones; any mkfs.fat image filled with mcopy does). Best of RUNS (default 7).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "ops/context.h"
#include "ops/to_disk.h"
#include "ops/to_file.h"
#include "tests/disk/rig.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty vector, because the iterators are then at their end
// from the start. The streambuf iterators pass every byte through, whitespace included.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The wall time includes starting the shell and the process. A non-zero status ends the whole
// benchmark with exit code 1, so a failed command never counts as a time.
double run_command(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

// The Rig base is constructed before ctx, so machine already exists when ctx is bound to it.
struct Bench : rig::Rig {
    ops::Context ctx{machine};
    Bench() {
        ctx.ui.screen.screen_init();
        rig::prepare(machine, ctx.disk);
        ui::read_drive_types(machine, ctx.drives);
        ui::setup_drive_row(ctx.drive_row, ctx.drives);
        // main compares the saved data part with an lh5 stream, so this setting has to leave the
        // image compressed.
        ctx.settings.tofile_compress = 0;
        ctx.settings.todisk_verify = 1;
    }
    // Queues one key per character, all waiting for the same screen text. The cast keeps a byte
    // above 0x7F from becoming a negative key code.
    void type(const char* when, const std::string& text) {
        for (char c : text) keys.key_when(when, static_cast<uint8_t>(c));
    }
    // The keys are queued in the order the dialogs ask for them, and before the clock starts, so
    // the time covers only the operation with its dialogs. 0x1C0D is Enter.
    double save(const std::string& path) {
        keys.key_when("FLOPPY DISK TO FILE", 0x1C0D);
        keys.key_when("OK?", 0x1C0D);
        type("Path   [", path);
        keys.key_when("Path   [", 0x1C0D);
        keys.key_when("Comment[", 0x1C0D);
        keys.key_when("CONTINUE", 'N');
        const auto start = Clock::now();
        (void)ops::save_to_image(ctx, 0);
        return seconds_since(start);
    }
    // Needs an image already at path. Drive -1 leaves the choice to the operation's default.
    double restore(const std::string& path) {
        type("FILE TO FLOPPY DISK", path);
        keys.key_when("FILE TO FLOPPY DISK", 0x1C0D);
        keys.key_when("Type:", 0x1C0D);
        keys.key_when("OK?", 0x1C0D);
        keys.key_when("ANOTHER", 'N');
        const auto start = Clock::now();
        (void)ops::restore_from_image(ctx, -1);
        return seconds_since(start);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [RUNS]\n", argv[0]);
        return 2;
    }
    const fs::path image = fs::absolute(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    // lh5 is looked for beside this executable: build/transfer_bench runs build/lh5.
    const fs::path lh5 = fs::path(argv[0]).parent_path() / "lh5";
    const std::vector<uint8_t> raw = read_file(image);
    const auto scratch = fs::temp_directory_path() / "zeb-transfer-bench";
    fs::create_directories(scratch);
    const fs::path stream = scratch / "stream.lh5";

    double best_save = 1e9, best_restore = 1e9, best_c = 1e9, best_d = 1e9;
    std::vector<uint8_t> saved;
    for (int i = 0; i < runs; ++i) {
        // A new Bench for each run, so no keys, settings or diskette carry over from the last one.
        Bench b;
        b.insert(0, rig::from_raw(raw));
        best_save = std::min(best_save, b.save("C:\\BENCH.IMG"));
        // Read back outside the timed part; the last run's bytes are the ones compared below.
        saved = read_file(b.tm.drive_c() / "BENCH.IMG");
        // A diskette already in the format: no formatting in the timing.
        b.insert(0, rig::from_raw(raw));
        best_restore = std::min(best_restore, b.restore("C:\\BENCH.IMG"));
        // The single quotes keep a path with spaces as one shell argument.
        best_c = std::min(best_c, run_command("'" + lh5.string() + "' c -j 1 '" + image.string() + "' '" +
                                              stream.string() + "'"));
        // Decoding to /dev/null keeps file writes out of the time.
        best_d = std::min(best_d, run_command("'" + lh5.string() + "' d '" + stream.string() + "' /dev/null"));
    }
    const std::vector<uint8_t> lh5_stream = read_file(stream);
    // The sizes are compared first, so std::equal cannot run past the end of saved. What lies
    // before IMAGE_DATA_OFFSET is not compared.
    const bool same = saved.size() == image::IMAGE_DATA_OFFSET + lh5_stream.size() &&
                      std::equal(lh5_stream.begin(), lh5_stream.end(), saved.begin() + image::IMAGE_DATA_OFFSET);
    std::printf("%-28s %8.1f ms\n", "disk to compressed file", best_save * 1000);
    // The factor is dialog time over codec time: 120 ms against 100 ms prints 1.20x.
    std::printf("%-28s %8.1f ms  (%.2fx)\n", "lh5 c -j 1", best_c * 1000, best_save / best_c);
    std::printf("%-28s %8.1f ms\n", "compressed file to disk", best_restore * 1000);
    std::printf("%-28s %8.1f ms  (%.2fx)\n", "lh5 d", best_d * 1000, best_restore / best_d);
    std::printf("data part %s lh5 c's stream (%zu bytes)\n", same ? "is byte for byte" : "DIFFERS from",
                lh5_stream.size());
    fs::remove_all(scratch);
    // Only a differing stream makes the benchmark fail; slow times do not.
    return same ? 0 : 1;
}
