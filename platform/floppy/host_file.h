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

// How a save makes its new file. UNNAMED_WHERE_POSSIBLE: unnamed until it
// is complete (O_TMPFILE), falling back to NAMED where the file system
// cannot. NAMED: under a temporary name of our own beside the target, which
// a kill leaves behind for the next save to remove.
enum class NewFile { UNNAMED_WHERE_POSSIBLE, NAMED };

// TO_DISK: the new file and its name are flushed to the disk before the
// save reports success. TO_SYSTEM: left to the system's own write-back, as
// cp does, for a command that writes many files.
enum class Flush { TO_DISK, TO_SYSTEM };

// Writes the bytes to a new file beside the target, flushes it and puts it
// in the target's place in one rename, so a killed program leaves either
// the old file or the new one, never a mix, and no partial file. A symbolic link is followed: the file it names is replaced. An
// existing file keeps its permission bits. Starts with remove_stale_saves.
Outcome replace_host_file(const std::string& path, std::span<const uint8_t> bytes,
                          NewFile how = NewFile::UNNAMED_WHERE_POSSIBLE, Flush flush = Flush::TO_DISK);

// The same for a file that must not exist yet: it fails, and leaves what is
// there, when a file of that name exists or appears before the new one is
// in place.
Outcome create_host_file(const std::string& path, std::span<const uint8_t> bytes, Flush flush = Flush::TO_DISK);

// Removes the temporaries of saves of this file that a kill left beside it:
// only names of our own pattern for this very file, owned by this user, and
// only while no save is under way in that directory.
void remove_stale_saves(const std::string& path);

}  // namespace platform::floppy
