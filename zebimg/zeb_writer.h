#pragma once
// An image file of the system made from any input: a diskette image is
// read as the full-screen save reads the diskette in drive A: (its format
// detected, the used tracks from its FAT, each track through the disk
// BIOS) and written by the same writer, so the bytes are the save's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/floppy/outcome.h"
#include "zebimg/input_file.h"

namespace zebimg {

struct ZebOptions {
    bool compress = false;
    bool used = false;                  // only the tracks the FAT uses
    std::optional<std::string> comment;  // CP932, at most 32 bytes
    bool fast = false;                   // compressed by the fast compressor
};

struct ZebOutput {
    std::vector<uint8_t> bytes;
    std::vector<std::string> notes;  // what the file does not hold of the input
};

// A zeb input keeps its format, recorded drive, comment (unless one is
// given) and the tracks it stores; every other input is read as drive A:.
[[nodiscard]] Loaded<ZebOutput> make_zeb(InputFile input, const ZebOptions& options);

}  // namespace zebimg
