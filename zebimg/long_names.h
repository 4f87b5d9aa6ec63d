#pragma once
// VFAT long names, the entries later systems keep before an 8.3 entry:
// read back into a name, and written beside the 8.3 entries DOS makes, as
// those systems write them. A host name that is an 8.3 name but for a
// lower-case base or extension keeps no long name: byte 12 of its entry
// marks the case instead.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/fat12.h"

namespace zebimg {

// The checksum of an 8.3 name (11 bytes as stored) its long-name entries carry.
[[nodiscard]] uint8_t short_name_checksum(const uint8_t* raw);

// The pieces of a long name, gathered from its entries, last first.
class LongName {
public:
    void take(const uint8_t* raw);
    void clear();
    // The name as UTF-8 when its entries are whole and belong to this 8.3
    // entry; else nothing (a later system's name an earlier one orphaned).
    [[nodiscard]] std::string for_entry(const uint8_t* raw) const;

private:
    std::vector<uint16_t> units_;
    uint8_t next_ = 0;
    uint8_t checksum_ = 0;
};

// The name byte 12's case bits give an 8.3 name (ASCII letters only);
// empty when the bits give none.
[[nodiscard]] std::string case_flagged(const platform::dos::DirectoryName& name, uint8_t flags);

// How a host file's name is kept beside the 8.3 name DOS gives it.
struct NameKeeping {
    bool long_name = false;  // entries of its own before the 8.3 entry
    uint8_t case_flags = 0;  // else byte 12's bits (08h base, 10h extension lower)
};
// For a host name (UTF-8) and the 8.3 name it is written under (CP932).
[[nodiscard]] NameKeeping name_keeping(const std::string& host_name, const std::string& short_name);

// Why a host name cannot be a long name; empty when it can.
[[nodiscard]] std::string long_name_problem(const std::string& host_name);

// The directory's first cluster (0: the root) for its 8.3 names from the
// root; nothing when one is missing or is no directory.
[[nodiscard]] std::optional<uint16_t> directory_cluster(platform::dos::Fat12Volume& volume,
                                                        const std::vector<std::string>& names);

// The names a directory holds, read in one pass: its 8.3 names (CP932,
// "NAME.EXT"; the volume label and dot entries left out) and its long names.
struct DirectoryNames {
    std::vector<std::string> short_names;
    std::vector<std::pair<std::string, std::string>> long_names;  // (long name, 8.3 name)

    [[nodiscard]] bool has_short(const std::string& name) const;
    // The 8.3 name of the entry whose long name is host_name in any case of
    // its ASCII letters; nothing when none is.
    [[nodiscard]] std::optional<std::string> short_of_long(const std::string& host_name) const;
};
// Nothing when the directory does not read.
[[nodiscard]] std::optional<DirectoryNames> directory_names(platform::dos::Fat12Volume& volume, uint16_t directory);

// Gives the entry short_name (CP932, "NAME.EXT") of a directory the host
// name as keeping says: long-name entries before it (the entry moves to
// the first free run of slots that holds them, a subdirectory growing by
// a cluster when none does), or byte 12's case bits. Long-name entries
// the entry had are dropped first. Empty, or why not (a full root or disk).
[[nodiscard]] std::string keep_host_name(platform::dos::Fat12Volume& volume, uint16_t directory,
                                         const std::string& short_name, const std::string& host_name,
                                         NameKeeping keeping);

// Byte 12's case bits of several entries of a directory (CP932 8.3 names
// with their bits), in one pass over it. Empty, or why not.
[[nodiscard]] std::string keep_case_flags(platform::dos::Fat12Volume& volume, uint16_t directory,
                                          const std::vector<std::pair<std::string, uint8_t>>& flags);

}  // namespace zebimg
