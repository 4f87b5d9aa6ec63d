// The flux and bitstream readers on arbitrary files: SCP and HFE files
// either load or are refused, never read out of bounds; an HFE file that
// loads and can be written again loads back as the same diskette.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/floppy/hfe_image.h"
#include "platform/floppy/scp_image.h"

using namespace platform::floppy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (has_scp_signature(bytes)) {
        (void)scp_facts(bytes);
        (void)load_scp(bytes, "input");
    }
    if (hfe_version(bytes) == 0) return 0;
    (void)hfe_facts(bytes);
    Loaded<Diskette> loaded = load_hfe(bytes, "input");
    if (!loaded.ok() || !hfe_incompatibility(*loaded.value).empty()) return 0;
    Loaded<std::vector<uint8_t>> saved = save_hfe(*loaded.value);
    if (!saved.ok()) std::abort();
    Loaded<Diskette> again = load_hfe(*saved.value, "saved");
    if (!again.ok()) std::abort();
    for (int index = 0; index < MAX_TRACKS; ++index)
        if (!(again.value->track(index) == loaded.value->track(index))) std::abort();
    if (again.value->write_protected() != loaded.value->write_protected()) std::abort();
    return 0;
}
