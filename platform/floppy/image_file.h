#pragma once
// Diskette image files: which container a file name stands for, loading
// (a name that does not exist is a new blank diskette) and saving.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

enum class Container : uint8_t { RAW, D88, IMD };

// .d88 and .d98 are D88, .imd is IMD (any case), anything else raw.
Container container_for_path(const std::string& path);
const char* container_name(Container container);

Loaded<Diskette> decode_image(std::span<const uint8_t> bytes, Container container,
                              const std::string& name);
Loaded<std::vector<uint8_t>> encode_image(const Diskette& diskette, Container container);

// Why the diskette cannot be saved in this container; empty when it can.
std::string storage_problem(const Diskette& diskette, Container container);

struct OpenedImage {
    Diskette diskette;
    bool exists = false;  // false: a new blank diskette, created on its first save
};

// Loads the file; a missing file gives a blank diskette of `blank_density`.
// A file the host does not let us write is loaded write-protected.
Loaded<OpenedImage> open_image_file(const std::string& path, Density blank_density = Density::HD);

// Writes the diskette in the container of the path's name, crash-safe
// (a new file renamed over the old one).
Outcome save_image_file(const Diskette& diskette, const std::string& path);

}  // namespace platform::floppy
