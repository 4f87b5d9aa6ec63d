#pragma once
// Whole-file reads and crash-safe replacement of image files on the host.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/floppy/outcome.h"

namespace platform::floppy {

// Larger files are refused: no diskette image comes near this.
inline constexpr size_t MAX_IMAGE_FILE_SIZE = 64u << 20;

enum class HostFileState { MISSING, REGULAR, OTHER };
HostFileState host_file_state(const std::string& path);
bool host_file_writable(const std::string& path);

Loaded<std::vector<uint8_t>> read_host_file(const std::string& path);

// The name after the last slash, as messages show a file.
inline std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the bytes to a new file beside the target, flushes it to the disk
// and renames it over the target, so a killed program leaves either the old
// file or the new one, never a mix. A symbolic link is followed: the file it
// names is replaced. An existing file keeps its permission bits.
Outcome replace_host_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace platform::floppy
