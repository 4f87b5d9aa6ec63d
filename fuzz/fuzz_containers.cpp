// The diskette containers on arbitrary files: whatever loads is saved again
// in its own container and must load back as the same diskette, and saved
// in each other container that says it can hold it (raw inputs aside),
// must load back in that container and save to the same bytes again.
//
// An input that starts with "RAW" and a geometry byte stands for the start
// of a raw image of that geometry, the rest zeros, so raw files are reached
// without megabyte inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/floppy/image_file.h"
#include "platform/floppy/raw_image.h"

namespace {

using namespace platform::floppy;

// HFE is left to fuzz_flux_images: MFM-encoding and decoding whole
// diskettes here made each run ten times slower.
constexpr Container CONTAINERS[] = {Container::RAW, Container::D88, Container::IMD,
                                    Container::ZEB, Container::FDI};

std::vector<uint8_t> file_of_input(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "RAW", 3) == 0) {
        const RawGeometry& geometry = RAW_GEOMETRIES[data[3] % std::size(RAW_GEOMETRIES)];
        std::vector<uint8_t> file(geometry.file_size, 0);
        std::memcpy(file.data(), data + 4, std::min(size - 4, file.size()));
        return file;
    }
    return {data, data + size};
}

// The file the diskette is saved as in this container, or nothing when the
// container says it cannot hold it.
std::vector<uint8_t> saved(const Diskette& diskette, Container container) {
    Loaded<std::vector<uint8_t>> bytes = encode_image(diskette, container);
    if (!bytes.ok()) return {};
    return std::move(*bytes.value);
}

Diskette reloaded(const std::vector<uint8_t>& file, Container container) {
    if (container_of_bytes(file) != container) std::abort();
    Loaded<Diskette> again = decode_image(file, container, "saved");
    if (!again.ok()) std::abort();
    return std::move(*again.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file = file_of_input(data, size);
    std::optional<Container> found = container_of_bytes(file);
    if (!found) return 0;
    Loaded<Diskette> loaded = decode_image(file, *found, "input");
    if (!loaded.ok()) return 0;
    const Diskette& diskette = *loaded.value;

    for (Container container : CONTAINERS) {
        // A raw file holds nothing the other containers could trip on, and
        // its megabyte would slow every run.
        if (*found == Container::RAW && container != Container::RAW) continue;
        const bool holds = storage_problem(diskette, container).empty();
        std::vector<uint8_t> once = saved(diskette, container);
        // A loaded file saves back, and a container saves what it said it
        // holds and nothing else.
        if (once.empty()) {
            if (holds || container == *found) std::abort();
            continue;
        }
        if (!holds) std::abort();
        Diskette again = reloaded(once, container);
        if (container == *found) {
            if (!same_contents(again, diskette)) std::abort();
        } else if (saved(again, container) != once) {
            std::abort();
        }
    }
    return 0;
}
