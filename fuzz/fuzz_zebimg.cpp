// zebimg's info and ls on arbitrary file contents: an image file by its
// header and map alone and decoded whole (format, tracks, the DOS file
// system walked through every directory), a D88, IMD or raw diskette
// image surveyed, listed and converted. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "zebimg/dos_files.h"
#include "zebimg/info.h"
#include "zebimg/input_file.h"
#include "zebimg/report.h"
#include "zebimg/zeb_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (bool dos : {false, true}) {
        zebimg::Report report("fuzz");
        const zebimg::Described described = zebimg::describe_bytes(bytes, "fuzz", dos, report);
        if (described.shown) (void)report.as_json();
    }
    for (const char* path : {"", "SUB", "A/B.TXT"}) (void)zebimg::listing(bytes, "fuzz", path);
    zebimg::Loaded<zebimg::InputFile> input = zebimg::decode_input(bytes, "fuzz");
    if (input.ok()) (void)zebimg::make_zeb(std::move(*input.value), {false, true, {}});
    return 0;
}
