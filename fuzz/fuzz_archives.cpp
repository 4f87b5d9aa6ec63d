// The archive readers (TeleDisk, NFD, DCP/DCU, DIM, FDI) on arbitrary
// bytes, each reader given the input whatever its recognition says:
// whatever loads keeps its sectors through a D88 file, and the "td"
// expander stays within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/floppy/d88_image.h"
#include "platform/floppy/dcp_image.h"
#include "platform/floppy/dim_image.h"
#include "platform/floppy/fdi_image.h"
#include "platform/floppy/image_file.h"
#include "platform/floppy/nfd_image.h"
#include "platform/floppy/teledisk_image.h"
#include "platform/floppy/teledisk_lzss.h"

namespace {

using namespace platform::floppy;

using Reader = Loaded<Diskette> (*)(std::span<const uint8_t>, const std::string&);
constexpr Reader READERS[] = {load_teledisk, load_nfd, load_dcp, load_dim, load_fdi};

void check(const Diskette& diskette) {
    // Every sector the model holds survives a D88 file, which keeps them all.
    if (!storage_problem(diskette, Container::D88).empty()) return;
    Loaded<std::vector<uint8_t>> bytes = encode_image(diskette, Container::D88);
    if (!bytes.ok()) std::abort();
    Loaded<Diskette> again = decode_image(*bytes.value, Container::D88, "again");
    if (!again.ok()) std::abort();
    // D88 records no data rate: the sectors are what must come back.
    for (int i = 0; i < MAX_TRACKS; ++i) {
        const Track& a = again.value->track(i);
        const Track& b = diskette.track(i);
        if (a.formatted != b.formatted || a.sectors != b.sectors) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    for (Reader reader : READERS) {
        Loaded<Diskette> loaded = reader(input, "input");
        if (loaded.ok()) check(*loaded.value);
    }
    constexpr size_t LIMIT = 1 << 20;
    std::optional<std::vector<uint8_t>> expanded = teledisk_expand(input, LIMIT);
    if (expanded && expanded->size() > LIMIT) std::abort();
    return 0;
}
