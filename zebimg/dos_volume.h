#pragma once
// The FAT12 file system of a diskette in the emulated drive, read through
// the DOS layer's own reader. Every listing checks the cluster chains of
// what it lists: a chain that loops, leaves the disk, runs into a free or
// bad cluster or is too short for its file's size is an error naming the
// entry, and so is a directory reached twice in a walk of the tree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/diskette.h"
#include "platform/dos/fat12.h"
#include "platform/floppy/outcome.h"
#include "zebimg/emulated_drive.h"

namespace zebimg {

using platform::floppy::Loaded;

struct DosEntry {
    platform::dos::DirectoryName raw_name{};
    std::string name;  // "NAME.EXT", CP932
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    uint16_t first_cluster = 0;

    [[nodiscard]] bool directory() const { return (attributes & 0x10) != 0; }
};

// An entry of a tree below some directory: its names from there (CP932).
struct TreeEntry {
    std::vector<std::string> path;
    DosEntry entry;
};

struct DosCounts {
    int files = 0;
    int directories = 0;
    uint64_t bytes = 0;
};

class DosVolume {
public:
    explicit DosVolume(EmulatedDrive& drive);

    // Empty when the diskette holds a FAT12 file system, else why not.
    [[nodiscard]] std::string mount();

    // The root's volume label (CP932); empty when there is none.
    [[nodiscard]] Loaded<std::string> label();
    // Files and subdirectories of a directory (nothing: the root), without
    // "." and ".." and the label.
    [[nodiscard]] Loaded<std::vector<DosEntry>> list(const std::optional<DosEntry>& directory);
    // Every entry below a directory, each directory before what it holds.
    [[nodiscard]] Loaded<std::vector<TreeEntry>> tree(const std::optional<DosEntry>& directory);
    [[nodiscard]] Loaded<DosCounts> count();
    // "SUB/FILE.TXT" in UTF-8, '/' or '\' between names, any case; an empty
    // path or "/" is the root (nothing).
    [[nodiscard]] Loaded<std::optional<DosEntry>> find(const std::string& utf8_path);
    // The file's bytes.
    [[nodiscard]] Loaded<std::vector<uint8_t>> read(const DosEntry& file);

private:
    [[nodiscard]] std::string chain_problem(const DosEntry& entry);
    [[nodiscard]] std::string walk(const std::optional<DosEntry>& directory, std::vector<std::string>& path,
                                   std::vector<bool>& seen, std::vector<TreeEntry>& out);

    platform::dos::Diskette device_;
    std::optional<platform::dos::Fat12Volume> volume_;
};

}  // namespace zebimg
