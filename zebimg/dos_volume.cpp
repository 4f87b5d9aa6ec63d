/*
 * Names, listings and file bytes come out of a FAT12 diskette here, with results and errors
 * returned as values. mount must succeed first, because it fills the volume that the other calls
 * dereference without a test. list is the base: it turns raw directory entries into DosEntry
 * values and has chain_problem check each one it keeps. walk calls list for each directory it
 * enters, tree starts walk and count adds up what tree returns, while find calls list once per
 * name in a path. One bad chain therefore fails every call that has to list its directory.
 */
#include "zebimg/dos_volume.h"

#include <algorithm>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos/dos_names.h"
#include "zebimg/text.h"

namespace zebimg {

namespace {

using platform::dos::ChainEnd;

// These two entries lead back to the directory itself and to its parent, so a walk that followed
// them would go round.
bool dot_entry(const platform::dos::FatEntry& e) {
    return e.name == platform::dos::dot_name(false) || e.name == platform::dos::dot_name(true);
}

// An empty path gives "\", and SUB with A.TXT gives "\SUB\A.TXT". The result is still CP932 when
// the parts are.
std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& part : path) out += "\\" + part;
    return out.empty() ? "\\" : out;
}

// Splits at '/' and '\' in UTF-8, where neither is ever part of a character.
std::vector<std::string> components(const std::string& utf8) {
    // Empty parts are dropped, so "/SUB//A.TXT" and "SUB/A.TXT/" both give SUB and A.TXT, and "/"
    // gives no parts at all.
    std::vector<std::string> parts;
    std::string part;
    for (char c : utf8) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

DosVolume::DosVolume(EmulatedDrive& drive) : device_(drive.bios(), drive.vectors(), 0) {}

std::string DosVolume::mount() {
    const std::optional<platform::dos::Bpb> bpb = device_.mount();
    if (!bpb) return "holds no FAT12 file system";
    // The volume exists only from here on. After a failed first mount it stays empty and no other
    // method may be called.
    volume_.emplace(device_, *bpb);
    return {};
}

// Returns an empty string for a sound chain. An empty file with first cluster 0 owns no clusters,
// so there is no chain to follow; an empty file that does name a cluster is still checked.
std::string DosVolume::chain_problem(const DosEntry& e) {
    if (!e.directory() && e.size == 0 && e.first_cluster == 0) return {};
    platform::dos::ChainCheck check;
    if (!volume_->check_chain(e.first_cluster, check)) return "the FAT does not read";
    const uint32_t cluster_bytes = uint32_t{volume_->bpb().bytes_per_sector} * volume_->bpb().sectors_per_cluster;
    // Rounds up to whole clusters: with 1024-byte clusters, 1025 bytes need (1025 + 1023) / 1024 =
    // 2 and 1024 bytes need 1. A directory is asked for one cluster whatever its size field says.
    const uint32_t needed = e.directory() ? 1 : (e.size + cluster_bytes - 1) / cluster_bytes;
    switch (check.end) {
    case ChainEnd::END_MARK: break;
    case ChainEnd::LOOP: return "its cluster chain loops";
    case ChainEnd::OUTSIDE: return "its cluster chain leaves the disk";
    case ChainEnd::FREE: return "its cluster chain runs into a free cluster";
    case ChainEnd::BAD: return "its cluster chain runs into a bad cluster";
    }
    // Only a chain that is too short is an error; one longer than the size needs passes.
    if (check.clusters < needed)
        return "its cluster chain holds " + std::to_string(check.clusters) + " clusters, its size needs " +
               std::to_string(needed);
    return {};
}

Loaded<std::string> DosVolume::label() {
    std::vector<platform::dos::FatEntry> entries;
    if (!volume_->list(0, entries)) return Loaded<std::string>::failure("the root directory does not read");
    // The first match wins. The directory bit is tested too, so that an entry with both bits set
    // is not taken for the label.
    for (const auto& e : entries)
        if ((e.attributes & platform::ATTR_VOLUME) && !(e.attributes & platform::ATTR_DIRECTORY))
            return Loaded<std::string>::success(platform::dos::label_text(e.name));
    return Loaded<std::string>::success({});
}

Loaded<std::vector<DosEntry>> DosVolume::list(const std::optional<DosEntry>& directory) {
    using Result = Loaded<std::vector<DosEntry>>;
    // A subdirectory's own chain is checked before the volume reads along it. The root has no
    // entry and so skips this step.
    if (directory) {
        if (!directory->directory()) return Result::failure(shown_utf8(directory->name) + ": not a directory");
        const std::string problem = chain_problem(*directory);
        if (!problem.empty()) return Result::failure(shown_utf8(directory->name) + ": " + problem);
    }
    std::vector<platform::dos::FatEntry> found;
    // Cluster 0 stands for the root directory.
    if (!volume_->list(directory ? directory->first_cluster : 0, found))
        return Result::failure("a directory does not read");
    std::vector<DosEntry> entries;
    for (const auto& f : found) {
        // This comes before the chain check, so a label or dot entry can't fail the listing.
        if ((f.attributes & platform::ATTR_VOLUME) || dot_entry(f)) continue;
        DosEntry e;
        e.raw_name = f.name;
        e.name = platform::dos::from_directory_name(f.name);
        e.attributes = f.attributes;
        e.time = f.time;
        e.date = f.date;
        e.size = f.size;
        e.first_cluster = f.first_cluster;
        const std::string problem = chain_problem(e);
        // The whole listing fails at the first bad entry; no partial list is returned.
        if (!problem.empty()) return Result::failure(shown_utf8(e.name) + ": " + problem);
        entries.push_back(e);
    }
    return Result::success(std::move(entries));
}

// Depth first: an entry goes into out before anything below it. path is shared by all levels and
// holds the names down to the current entry, so each level pushes one name and pops it again.
// After an error path and out are left as they are, since tree discards both.
std::string DosVolume::walk(const std::optional<DosEntry>& directory, std::vector<std::string>& path,
                            std::vector<bool>& seen, std::vector<TreeEntry>& out) {
    Loaded<std::vector<DosEntry>> entries = list(directory);
    if (!entries.ok()) return joined(path) + ": " + entries.error;
    for (const DosEntry& e : *entries.value) {
        path.push_back(e.name);
        out.push_back({path, e});
        if (e.directory()) {
            // Each directory is walked once: one that contains itself would
            // never end, one that two entries share would be walked again
            // and again. (The chain check has made the cluster valid.)
            if (seen[e.first_cluster]) return shown_utf8(joined(path)) + ": the directory is reached twice";
            seen[e.first_cluster] = true;
            const std::string problem = walk(e, path, seen, out);
            if (!problem.empty()) return problem;
        }
        path.pop_back();
    }
    return {};
}

Loaded<std::vector<TreeEntry>> DosVolume::tree(const std::optional<DosEntry>& directory) {
    std::vector<TreeEntry> out;
    std::vector<std::string> path;
    // Data clusters are numbered from 2, so 100 clusters run from 2 to 101 and need 102 slots for
    // a direct index.
    std::vector<bool> seen(volume_->bpb().cluster_count + 2, false);
    // The starting directory counts as visited, so an entry below that leads back to it is caught.
    // Its cluster has not been checked yet, hence the range test.
    if (directory && directory->first_cluster < seen.size()) seen[directory->first_cluster] = true;
    const std::string problem = walk(directory, path, seen, out);
    if (!problem.empty()) return Loaded<std::vector<TreeEntry>>::failure(problem);
    return Loaded<std::vector<TreeEntry>>::success(std::move(out));
}

// Only file sizes are summed; directories add to their own count but not to the bytes.
Loaded<DosCounts> DosVolume::count() {
    Loaded<std::vector<TreeEntry>> all = tree(std::nullopt);
    if (!all.ok()) return Loaded<DosCounts>::failure(all.error);
    DosCounts counts;
    for (const TreeEntry& t : *all.value) {
        if (t.entry.directory()) {
            ++counts.directories;
        } else {
            ++counts.files;
            counts.bytes += t.entry.size;
        }
    }
    return Loaded<DosCounts>::success(counts);
}

Loaded<std::optional<DosEntry>> DosVolume::find(const std::string& utf8_path) {
    using Result = Loaded<std::optional<DosEntry>>;
    // The trail holds the directories from the root down to the current one, with nothing standing
    // for the root. ".." drops the last, so "SUB/../A.TXT" looks for A.TXT in the root, and going
    // above the root is an error.
    std::vector<std::optional<DosEntry>> trail = {std::nullopt};
    for (const std::string& part : components(utf8_path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (trail.size() == 1) return Result::failure(utf8_path + ": above the root");
            trail.pop_back();
            continue;
        }
        const std::optional<std::string> cp932 = platform::utf8_to_cp932(part);
        if (!cp932) return Result::failure(utf8_path + ": " + part + " has no CP932 form");
        const std::optional<platform::dos::DirectoryName> wanted = platform::dos::to_directory_name(*cp932);
        // A name that can't be written as a directory entry can't be on the disk, so it is
        // reported as not found.
        if (!wanted) return Result::failure(utf8_path + ": no such file or directory");
        // If the last name found was a file, list refuses it here, which is how "A.TXT/B" fails.
        Loaded<std::vector<DosEntry>> entries = list(trail.back());
        if (!entries.ok()) return Result::failure(entries.error);
        // The fixed-width directory forms are compared, both upper-cased, so padding and case make
        // no difference.
        const std::string wanted_name = platform::dos::upper_case(std::string(wanted->data(), wanted->size()));
        const auto match = std::find_if(entries.value->begin(), entries.value->end(), [&](const DosEntry& e) {
            return platform::dos::upper_case(std::string(e.raw_name.data(), e.raw_name.size())) == wanted_name;
        });
        if (match == entries.value->end()) return Result::failure(utf8_path + ": no such file or directory");
        trail.push_back(*match);
    }
    return Result::success(trail.back());
}

Loaded<std::vector<uint8_t>> DosVolume::read(const DosEntry& file) {
    using Result = Loaded<std::vector<uint8_t>>;
    std::vector<uint8_t> bytes(file.size);
    size_t done = 0;
    // An empty file has no cluster to read from. The reader is skipped and done stays 0, which
    // matches the empty buffer below.
    if (file.size > 0 && !volume_->read(file.first_cluster, file.size, 0, bytes.data(), bytes.size(), done))
        return Result::failure(shown_utf8(file.name) + ": a sector does not read");
    if (done != bytes.size()) return Result::failure(shown_utf8(file.name) + ": shorter than its size");
    return Result::success(std::move(bytes));
}

}  // namespace zebimg
