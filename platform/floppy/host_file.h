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
// Why a save may not replace the file at the path; empty when it may, or
// when nothing is there. A file with no write bit is read-only for root
// too, and a file with other hard links would be split from them.
[[nodiscard]] std::string write_refusal(const std::string& path);

Loaded<std::vector<uint8_t>> read_host_file(const std::string& path);

// The name after the last slash, as messages show a file.
inline std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How a save makes its new file. UNNAMED_WHERE_POSSIBLE: unnamed until it
// is complete (O_TMPFILE), falling back to NAMED where the file system
// cannot. NAMED: under a temporary name of our own beside the target. Any
// temporary name is kept in the journal of temporaries, so that what a kill
// leaves goes at the next start or save.
enum class NewFile { UNNAMED_WHERE_POSSIBLE, NAMED };

// TO_DISK: the new file and its name are flushed to the disk before the
// save reports success. TO_SYSTEM: left to the system's own write-back, as
// cp does, for a command that writes many files.
enum class Flush { TO_DISK, TO_SYSTEM };

// Writes the bytes to a new file beside the target, flushes it and puts it
// in the target's place in one rename, so a killed program leaves either
// the old file or the new one, never a mix, and no partial file. A symbolic link is followed: the file it names is replaced. An
// existing file keeps its permission bits, and its owner and group where
// this process may set them. A file the user keeps read-only, or one with
// other hard links, is never replaced: the outcome says why.
Outcome replace_host_file(const std::string& path, std::span<const uint8_t> bytes,
                          NewFile how = NewFile::UNNAMED_WHERE_POSSIBLE, Flush flush = Flush::TO_DISK);

// The same for a file that must not exist yet: it fails, and leaves what is
// there, when a file of that name exists or appears before the new one is
// in place.
Outcome create_host_file(const std::string& path, std::span<const uint8_t> bytes, Flush flush = Flush::TO_DISK);


}  // namespace platform::floppy
