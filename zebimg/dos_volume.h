#pragma once
// The FAT12 file system of a diskette in the emulated drive, read through
// the DOS layer's own reader. Every listing checks the cluster chains of
// what it lists: a chain that loops, leaves the disk, runs into a free or
// bad cluster or is too short for its file's size is an error naming the
// entry, and so is a directory reached twice in a walk of the tree.
// ls and get salvage instead (entries, salvage_tree): each damaged entry
// comes with its fault and the rest is read.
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
    std::string long_name;  // UTF-8, from VFAT entries whose checksum fits; empty: none
    uint32_t slot_id = 0;   // where its 32 bytes lie, numbered from 1
    bool name_fault = false;  // the fault is in the name: no copy is made
    std::string fault;      // why the entry is damaged (its name, its chain); empty: intact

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

    // Salvaging: every entry of a directory, read slot by slot so that a
    // damaged one ends nothing; each damaged entry carries its fault (a bad
    // name, a bad first cluster, a chain that loops, leaves the disk, does
    // not fit the size, or crosses the chain of an entry met before).
    [[nodiscard]] Loaded<std::vector<DosEntry>> entries(const std::optional<DosEntry>& directory);
    // As tree(), but damaged entries are in it with their fault and are
    // never walked into; a directory reached twice is a fault too.
    [[nodiscard]] Loaded<std::vector<TreeEntry>> salvage_tree(const std::optional<DosEntry>& directory);
    // What a file's chain holds, up to its size, whatever its damage.
    [[nodiscard]] Loaded<std::vector<uint8_t>> read_partial(const DosEntry& file);
    // Bytes in free clusters.
    [[nodiscard]] Loaded<uint64_t> free_bytes();
    // "SUB/FILE.TXT" in UTF-8, '/' or '\' between names, any case; an empty
    // path or "/" is the root (nothing).
    [[nodiscard]] Loaded<std::optional<DosEntry>> find(const std::string& utf8_path);
    // The file's bytes.
    [[nodiscard]] Loaded<std::vector<uint8_t>> read(const DosEntry& file);

private:
    // exact: a chain longer than the size needs is damage too.
    [[nodiscard]] std::string chain_problem(const DosEntry& entry, bool exact = false);
    // Marks the entry's clusters as owned; a fault when one was already.
    [[nodiscard]] std::string claim(const DosEntry& entry);
    [[nodiscard]] std::string salvage_walk(const std::optional<DosEntry>& directory, std::vector<std::string>& path,
                      std::vector<bool>& seen, std::vector<TreeEntry>& out);
    [[nodiscard]] std::string walk(const std::optional<DosEntry>& directory, std::vector<std::string>& path,
                                   std::vector<bool>& seen, std::vector<TreeEntry>& out);

    platform::dos::Diskette device_;
    std::optional<platform::dos::Fat12Volume> volume_;
    std::vector<uint32_t> owned_;  // per cluster: the slot_id of the entry whose chain holds it
};

}  // namespace zebimg
