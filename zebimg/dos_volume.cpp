/*
 * Reads a FAT12 file system from an emulated drive in two manners. The strict one (list, walk,
 * tree, count) gives up at the first entry whose cluster chain is wrong. The tolerant one
 * (entries, salvage_walk, salvage_tree) keeps such an entry and writes what is wrong into its
 * fault, and find looks paths up through it. mount must have succeeded first, as the rest works on
 * the volume it sets up. The tolerant listings share owned_, which remembers across calls which
 * entry holds each cluster, so an earlier listing can affect the faults a later one reports.
 */
#include "zebimg/dos_volume.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "platform/cp932.h"
#include "platform/dos.h"
#include "platform/dos/dos_names.h"
#include "zebimg/long_names.h"
#include "zebimg/text.h"

namespace zebimg {

namespace {

using platform::dos::ChainEnd;


// A name byte below 20h (but the 05h that stands for E5h) is no DOS name.
bool damaged_name(const uint8_t* raw) {
    for (int i = 0; i < 11; ++i)
        if (raw[i] < 0x20 && !(i == 0 && raw[i] == 0x05)) return true;
    return false;
}

// These two entries point back at the directory itself and at its parent, so a walk that followed
// them would go round in circles.
bool dot_entry(const platform::dos::FatEntry& e) {
    return e.name == platform::dos::dot_name(false) || e.name == platform::dos::dot_name(true);
}

// Long names match in any case; only ASCII letters fold, as on the systems
// that write them.
std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The empty path is the root and gives a single backslash; {"A", "B"} gives \A\B.
std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& part : path) out += "\\" + part;
    return out.empty() ? "\\" : out;
}

// Splits at '/' and '\' in UTF-8, where neither is ever part of a character.
std::vector<std::string> components(const std::string& utf8) {
    // Empty parts are dropped, so a leading, doubled or trailing separator changes nothing:
    // "/a//b/" gives a and b.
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

// Returns the reason for failure, or an empty string on success. Only success fills volume_, which
// the other methods dereference without a check.
std::string DosVolume::mount() {
    const std::optional<platform::dos::Bpb> bpb = device_.mount();
    if (!bpb) return "holds no FAT12 file system";
    volume_.emplace(device_, *bpb);
    return {};
}

// Returns what is wrong with the entry's chain, or an empty string. With exact set, the first
// cluster must also be in range and a file's chain may not be longer than its size needs; without
// it, surplus clusters are let through.
std::string DosVolume::chain_problem(const DosEntry& e, bool exact) {
    if (!e.directory() && e.size == 0 && e.first_cluster == 0) return {};
    // Data clusters are numbered from 2, so a disk of 100 clusters has numbers 2 to 101. The
    // tolerant walk relies on this check when it indexes tables of cluster_count + 2 elements by
    // first cluster.
    if (exact && (e.first_cluster < 2 || e.first_cluster >= volume_->bpb().cluster_count + 2))
        return "its first cluster (" + std::to_string(e.first_cluster) + ") is no cluster of the disk";
    platform::dos::ChainCheck check;
    if (!volume_->check_chain(e.first_cluster, check)) return "the FAT does not read";
    const uint32_t cluster_bytes = uint32_t{volume_->bpb().bytes_per_sector} * volume_->bpb().sectors_per_cluster;
    // A directory is not measured by its size field, but it must have at least one cluster. A
    // file's size is rounded up: with clusters of 1024 bytes, 1025 bytes need 2.
    const uint32_t needed = e.directory() ? 1 : (e.size + cluster_bytes - 1) / cluster_bytes;
    switch (check.end) {
    case ChainEnd::END_MARK: break;
    case ChainEnd::LOOP: return "its cluster chain loops";
    case ChainEnd::OUTSIDE: return "its cluster chain leaves the disk";
    case ChainEnd::FREE: return "its cluster chain runs into a free cluster";
    case ChainEnd::BAD: return "its cluster chain runs into a bad cluster";
    }
    if (check.clusters < needed || (exact && !e.directory() && check.clusters > needed))
        return "its cluster chain holds " + std::to_string(check.clusters) + " clusters, its size needs " +
               std::to_string(needed);
    return {};
}

// A disk without a label is a success with an empty string; failure is kept for a root directory
// that does not read.
Loaded<std::string> DosVolume::label() {
    std::vector<platform::dos::FatEntry> entries;
    if (!volume_->list(0, entries)) return Loaded<std::string>::failure("the root directory does not read");
    for (const auto& e : entries)
        if ((e.attributes & platform::ATTR_VOLUME) && !(e.attributes & platform::ATTR_DIRECTORY))
            return Loaded<std::string>::success(platform::dos::label_text(e.name));
    return Loaded<std::string>::success({});
}

// No directory means the root, passed on as cluster 0. One entry with a bad chain fails the whole
// listing, so a caller never gets a partial one.
Loaded<std::vector<DosEntry>> DosVolume::list(const std::optional<DosEntry>& directory) {
    using Result = Loaded<std::vector<DosEntry>>;
    if (directory) {
        if (!directory->directory()) return Result::failure(shown_utf8(directory->name) + ": not a directory");
        const std::string problem = chain_problem(*directory);
        if (!problem.empty()) return Result::failure(shown_utf8(directory->name) + ": " + problem);
    }
    std::vector<platform::dos::FatEntry> found;
    if (!volume_->list(directory ? directory->first_cluster : 0, found))
        return Result::failure("a directory does not read");
    std::vector<DosEntry> entries;
    for (const auto& f : found) {
        // This has to come before the chain check: a volume label has no clusters, and ".." holds
        // cluster 0 when the parent is the root.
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
        if (!problem.empty()) return Result::failure(shown_utf8(e.name) + ": " + problem);
        entries.push_back(e);
    }
    return Result::success(std::move(entries));
}

// Puts each directory into out ahead of its contents. path grows and shrinks with the recursion;
// on an error it is left as it is, since tree then drops both path and out.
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
    std::vector<bool> seen(volume_->bpb().cluster_count + 2, false);
    // Marks the start too, so that an entry below that leads back to it is caught. The bound is
    // tested here because the start's chain is not checked until walk lists it.
    if (directory && directory->first_cluster < seen.size()) seen[directory->first_cluster] = true;
    const std::string problem = walk(directory, path, seen, out);
    if (!problem.empty()) return Loaded<std::vector<TreeEntry>>::failure(problem);
    return Loaded<std::vector<TreeEntry>>::success(std::move(out));
}

// Goes through the strict tree, so a single bad chain anywhere means no counts at all. The bytes
// are the sizes in the entries, not the space their clusters take up.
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

// Works on the raw slots, since long names are spread over slots of their own. It fails only if
// the directory itself cannot be listed; trouble with an entry goes into that entry's fault.
Loaded<std::vector<DosEntry>> DosVolume::entries(const std::optional<DosEntry>& directory) {
    using Result = Loaded<std::vector<DosEntry>>;
    if (directory) {
        if (!directory->directory()) return Result::failure(shown_utf8(directory->name) + ": not a directory");
        // The directory's chain is not checked again here; its fault, set when its parent was
        // listed, has to tell.
        if (!directory->fault.empty()) return Result::failure(shown_utf8(directory->name) + ": " + directory->fault);
    }
    std::vector<platform::dos::DirectorySlot> slots;
    if (!volume_->slots(directory ? directory->first_cluster : 0, slots))
        return Result::failure("a directory does not read");
    // Holds the slot_id of the owning entry for each cluster, 0 for none. It is kept between calls
    // so that clusters shared across different directories are noticed.
    if (owned_.empty()) owned_.assign(volume_->bpb().cluster_count + 2, 0);
    std::vector<DosEntry> out;
    LongName long_name;
    for (const platform::dos::DirectorySlot& slot : slots) {
        const uint8_t* raw = slot.raw.data();
        // A first byte of 00h ends the directory, and whatever the later slots hold is ignored.
        // E5h marks a deleted entry; the long name pieces gathered so far are dropped with it, or
        // they would pass to the next entry.
        if (raw[0] == 0x00) break;
        if (raw[0] == 0xE5) {
            long_name.clear();
            continue;
        }
        if ((raw[11] & 0x3F) == platform::dos::ATTR_LONG_NAME_ENTRY) {
            long_name.take(raw);
            continue;
        }
        DosEntry e;
        std::copy_n(raw, 11, e.raw_name.begin());
        // E5h as a first byte means deleted, so a name that really begins with it is stored with
        // 05h. Only raw_name gets the real byte; for_entry and damaged_name are given the stored
        // ones.
        if (raw[0] == 0x05) e.raw_name[0] = static_cast<char>(0xE5);
        e.name = platform::dos::from_directory_name(e.raw_name);
        e.attributes = raw[11];
        e.time = platform::get_le16(raw + 22);
        e.date = platform::get_le16(raw + 24);
        e.first_cluster = platform::get_le16(raw + 26);
        e.size = platform::get_le32(raw + 28);
        e.long_name = long_name.for_entry(raw);
        // A long name takes precedence; the case bits of byte 12 count only when there is none.
        if (e.long_name.empty() && (raw[12] & 0x18)) e.long_name = case_flagged(e.raw_name, raw[12]);
        // The same slot gets the same number at every listing, so an entry does not clash with its
        // own earlier claim. Sector 19, offset 64 gives 19 * 32 + 2 + 1 = 611. The 1 added keeps 0
        // free to mean no owner.
        e.slot_id = slot.sector * 32 + slot.offset / 32 + 1;
        // Cleared before the skip below, so that a skipped entry does not leave its long name to
        // the next one.
        long_name.clear();
        platform::dos::FatEntry as_fat;
        as_fat.name = e.raw_name;
        if ((e.attributes & platform::ATTR_VOLUME) || dot_entry(as_fat)) continue;
        if (damaged_name(raw)) {
            e.fault = "its name is damaged";
            e.name_fault = true;
        }
        // The first fault found stands. claim must come after the chain check, as it follows the
        // chain and indexes owned_ with its clusters; an entry already at fault claims nothing.
        if (e.fault.empty()) e.fault = chain_problem(e, true);
        if (e.fault.empty()) e.fault = claim(e);
        out.push_back(std::move(e));
    }
    return Result::success(std::move(out));
}

// Of two entries that share a cluster, the one listed first keeps it and the other gets the fault.
// All clusters are tested before any is marked: if A holds 5 and 6, and B's chain is 9 and 6, B is
// refused and 9 stays unowned.
std::string DosVolume::claim(const DosEntry& e) {
    if (e.first_cluster == 0) return {};
    const std::vector<uint16_t> clusters = volume_->clusters_of(e.first_cluster);
    for (uint16_t c : clusters)
        if (owned_[c] != 0 && owned_[c] != e.slot_id) return "its cluster chain crosses another entry's";
    for (uint16_t c : clusters) owned_[c] = e.slot_id;
    return {};
}

// Unlike walk, it goes on after a problem. A directory reached twice stays in out with a fault but
// is not entered again.
std::string DosVolume::salvage_walk(const std::optional<DosEntry>& directory, std::vector<std::string>& path,
                                    std::vector<bool>& seen, std::vector<TreeEntry>& out) {
    Loaded<std::vector<DosEntry>> listed = entries(directory);
    if (!listed.ok()) return listed.error;
    for (DosEntry& e : *listed.value) {
        path.push_back(e.name);
        if (e.directory() && e.fault.empty()) {
            if (seen[e.first_cluster]) e.fault = "the directory is reached twice";
            seen[e.first_cluster] = true;
        }
        out.push_back({path, e});
        if (e.directory() && e.fault.empty()) {
            // An index and not a reference, because the recursion appends to out and may move its
            // elements. The problem of a directory that cannot be listed ends up in its own entry,
            // and its siblings are still walked.
            const size_t at = out.size() - 1;
            const std::string problem = salvage_walk(e, path, seen, out);
            if (!problem.empty()) out[at].entry.fault = problem;
        }
        path.pop_back();
    }
    return {};
}

Loaded<std::vector<TreeEntry>> DosVolume::salvage_tree(const std::optional<DosEntry>& directory) {
    using Result = Loaded<std::vector<TreeEntry>>;
    std::vector<TreeEntry> out;
    std::vector<std::string> path;
    std::vector<bool> seen(volume_->bpb().cluster_count + 2, false);
    if (directory && directory->first_cluster < seen.size()) seen[directory->first_cluster] = true;
    // Only a start directory that cannot be listed comes back as a problem here; anything deeper
    // is recorded in the entries.
    const std::string problem = salvage_walk(directory, path, seen, out);
    if (!problem.empty()) return Result::failure(problem);
    return Result::success(std::move(out));
}

// Like read, but a chain that ends before the file's size gives the bytes it had instead of a
// failure. A sector that does not read is still a failure.
Loaded<std::vector<uint8_t>> DosVolume::read_partial(const DosEntry& file) {
    using Result = Loaded<std::vector<uint8_t>>;
    std::vector<uint8_t> bytes(file.size);
    size_t done = 0;
    if (file.size > 0 && !volume_->read(file.first_cluster, file.size, 0, bytes.data(), bytes.size(), done))
        return Result::failure(shown_utf8(file.name) + ": a sector does not read");
    bytes.resize(done);
    return Result::success(std::move(bytes));
}

Loaded<uint64_t> DosVolume::free_bytes() {
    const platform::dos::Bpb& bpb = volume_->bpb();
    // The whole FAT is held in one piece because a 12-bit entry can straddle two sectors: with
    // 512-byte sectors, cluster 341 lies in bytes 511 and 512.
    std::vector<uint8_t> fat(size_t{bpb.sectors_per_fat} * bpb.bytes_per_sector);
    for (uint32_t i = 0; i < bpb.sectors_per_fat; ++i)
        if (device_.read_sector(bpb.reserved_sectors + i, fat.data() + size_t{i} * bpb.bytes_per_sector) ==
            platform::dos::SectorStatus::FAILED)
            return Loaded<uint64_t>::failure("the FAT does not read");
    uint64_t free = 0;
    for (uint32_t c = 2; c < bpb.cluster_count + 2; ++c) {
        // Two entries share three bytes, so entry c starts at byte c * 1.5 rounded down. Cluster 2
        // is the low 12 bits of the pair at byte 3, cluster 3 the high 12 bits of the pair at byte
        // 4.
        const size_t at = c + c / 2;
        // If the FAT is too short for the cluster count, the clusters beyond its end are not
        // counted as free.
        if (at + 1 >= fat.size()) break;
        const uint16_t pair = platform::get_le16(fat.data() + at);
        if (((c & 1) ? pair >> 4 : pair & 0x0FFF) == 0) free += volume_->cluster_bytes();
    }
    return Loaded<uint64_t>::success(free);
}

// An empty result in a success is the root. The entry found may carry a fault, which the caller
// has to look at; going down into a faulty directory, or into a file, fails in entries.
Loaded<std::optional<DosEntry>> DosVolume::find(const std::string& utf8_path) {
    using Result = Loaded<std::optional<DosEntry>>;
    // The way from the root to the current place, so ".." just steps back. For "A/../B" it goes
    // from root, A to root and then to root, B; A must exist all the same.
    std::vector<std::optional<DosEntry>> trail = {std::nullopt};
    // mtools' "::" in front names the diskette itself.
    const std::string path = utf8_path.rfind("::", 0) == 0 ? utf8_path.substr(2) : utf8_path;
    for (const std::string& part : components(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (trail.size() == 1) return Result::failure(utf8_path + ": above the root");
            trail.pop_back();
            continue;
        }
        // A long name may have no CP932 form and no 8.3 form.
        const std::optional<std::string> cp932 = platform::utf8_to_cp932(part);
        const std::optional<platform::dos::DirectoryName> wanted =
            cp932 ? platform::dos::to_directory_name(*cp932) : std::nullopt;
        Loaded<std::vector<DosEntry>> entries = this->entries(trail.back());
        if (!entries.ok()) return Result::failure(entries.error);
        const std::string wanted_name =
            wanted ? platform::dos::upper_case(std::string(wanted->data(), wanted->size())) : std::string();
        // Takes the first entry in directory order that matches by either name. Short names are
        // compared in their 11-byte directory form, so the typed name needs no separate treatment
        // of dot and padding.
        const auto match = std::find_if(entries.value->begin(), entries.value->end(), [&](const DosEntry& e) {
            if (!e.long_name.empty() && ascii_upper(e.long_name) == ascii_upper(part)) return true;
            return wanted && platform::dos::upper_case(std::string(e.raw_name.data(), e.raw_name.size())) == wanted_name;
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
    if (file.size > 0 && !volume_->read(file.first_cluster, file.size, 0, bytes.data(), bytes.size(), done))
        return Result::failure(shown_utf8(file.name) + ": a sector does not read");
    // A chain that ends early is an error here, where read_partial would return what there is. An
    // empty file reads no sector and passes with 0 bytes.
    if (done != bytes.size()) return Result::failure(shown_utf8(file.name) + ": shorter than its size");
    return Result::success(std::move(bytes));
}

}  // namespace zebimg
