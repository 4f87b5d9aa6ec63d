/*
 * Reads the FAT12 layout from a volume's boot sector and looks for contradictions between the FAT,
 * the directories and the file sizes. Fat12::of_volume validates the layout first, and the later
 * code relies on that for its offsets and indexes. Checker then compares the FAT copies, walks the
 * directory tree from the root while noting which entry owns each cluster, and finally reports
 * used clusters left without an owner. Faults are collected as text, and the walk carries on after
 * one where it can.
 */
#include "zebimg/fat_check.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "zebimg/text.h"

namespace zebimg {

namespace {

using platform::floppy::Loaded;

constexpr size_t ENTRY_SIZE = 32;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;
// With fewer clusters than this the highest cluster number is 4085 (FF5h), which stays below the
// bad mark FF7h and the end marks from FF8h.
constexpr uint32_t FAT12_CLUSTER_LIMIT = 4085;
constexpr int MAX_DEPTH = 32;  // deeper than any diskette needs; stops a directory that holds itself

using platform::get_le16;
using platform::get_le32;

// A power of two shares no bit with the number below it: 512 & 511 is 0, while 6 & 5 is 4. Zero is
// ruled out separately because it would pass the bit test.
bool power_of_two(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// "NAME.EXT" of an entry, as other systems show it.
std::string entry_name(std::span<const uint8_t> e) {
    std::string base(reinterpret_cast<const char*>(e.data()), 8);
    std::string ext(reinterpret_cast<const char*>(e.data()) + 8, 3);
    // E5h in the first byte marks a deleted entry, so a name that really begins with that
    // character is stored with 05h.
    if (!base.empty() && base[0] == 0x05) base[0] = static_cast<char>(0xE5);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return shown_utf8(ext.empty() ? base : base + "." + ext);
}

// Why the short name is one no DOS would make; empty when it is fine.
std::string name_problem(std::span<const uint8_t> e) {
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t b = e[i];
        // The test for b != 0 keeps strchr from matching the string's own terminator. A zero byte
        // is still reported, by the control character test before it.
        if ((b < 0x20 && !(i == 0 && b == 0x05)) || b == 0x7F || (b != 0 && std::strchr("*?<>|\"\\/:", b))) {
            char text[64];
            std::snprintf(text, sizeof text, "bad byte %02Xh at position %zu of the name", b, i + 1);
            return text;
        }
    }
    // A space ends the name and the extension: nothing may follow it.
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 8}, {8, 11}}) {
        // Each part is judged alone: "AB" padded to eight and followed by "TXT" passes, but "AB
        // CD" is a fault.
        bool space = false;
        for (size_t i = from; i < to; ++i) {
            if (e[i] == ' ') space = true;
            else if (space) return "a space inside the name";
        }
    }
    // Reached only when all eight bytes of the base name are spaces, since a leading space with
    // anything after it has failed in the loop above.
    if (e[0] == ' ') return "a name that begins with a space";
    return {};
}

// Good for one run, which moves the fault list out. It keeps a view of the volume and a reference
// to the Fat12, so both must outlive it. owner_ is indexed directly by cluster number, which
// leaves slots 0 and 1 unused, and -1 means no entry has claimed the cluster.
class Checker {
public:
    Checker(std::span<const uint8_t> volume, const Fat12& fat)
        : volume_(volume), fat_(fat), owner_(size_t{fat.last_cluster()} + 1, -1) {}

    std::vector<FatFault> run() {
        compare_copies();
        // The root directory follows the last FAT copy. With 1 reserved sector and 2 FATs of 9
        // sectors of 512 bytes it starts at 19 * 512 = 9728.
        const size_t root_at = (size_t(fat_.reserved) + size_t(fat_.fat_count) * fat_.fat_sectors) * fat_.bytes_per_sector;
        walk_directory("", volume_.subspan(root_at, size_t(fat_.root_entries) * ENTRY_SIZE), 0);
        find_lost();
        return std::move(faults_);
    }

private:
    void fault(const std::string& path, const std::string& what) { faults_.push_back({path, what}); }

    void compare_copies() {
        const size_t size = size_t(fat_.fat_sectors) * fat_.bytes_per_sector;
        const auto first = volume_.subspan(size_t(fat_.reserved) * fat_.bytes_per_sector, size);
        for (int i = 1; i < fat_.fat_count; ++i) {
            // The copies lie one after another, so copy i begins i FAT sizes after the first.
            // of_volume has made sure that they all lie inside the volume.
            const auto copy = first.data() + size * size_t(i);
            if (!std::equal(first.begin(), first.end(), copy))
                fault("/", "FAT copy " + std::to_string(i + 1) + " differs from the first");
        }
    }

    size_t cluster_bytes() const { return size_t(fat_.sectors_per_cluster) * fat_.bytes_per_sector; }

    std::vector<uint8_t> cluster_data(const std::vector<uint16_t>& clusters) const {
        std::vector<uint8_t> data;
        for (const uint16_t c : clusters) {
            // The data area begins with cluster 2. If it starts at sector 33 with one 512-byte
            // sector per cluster, cluster 5 is sector 36, byte 18432. Only valid cluster numbers
            // may come here: 0 or 1 would give a wrong offset.
            const size_t at = (fat_.first_data_sector + size_t(c - 2) * fat_.sectors_per_cluster) * fat_.bytes_per_sector;
            const auto bytes = volume_.subspan(at, cluster_bytes());
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        return data;
    }

    void walk_directory(const std::string& path, std::span<const uint8_t> entries, int depth) {
        for (size_t at = 0; at + ENTRY_SIZE <= entries.size(); at += ENTRY_SIZE) {
            const auto e = entries.subspan(at, ENTRY_SIZE);
            // A zero first byte ends the directory, and whatever follows it is leftover data. A
            // deleted entry only leaves a gap, so the walk goes on past it.
            if (e[0] == 0x00) return;
            if (e[0] == 0xE5) continue;
            const uint8_t attr = e[11];
            if ((attr & ATTR_LONG_NAME) == ATTR_LONG_NAME) continue;
            if (attr & ATTR_VOLUME) continue;
            const bool dot = e[0] == '.' && (std::memcmp(e.data(), ".          ", 11) == 0 ||
                                              std::memcmp(e.data(), "..         ", 11) == 0);
            // Below the root these two name the directory itself and its parent. Following them
            // would report their chains as crossed. The root has no such entries of its own, so
            // there they are checked like any other.
            if (dot && depth > 0) continue;
            const std::string name = path + "/" + entry_name(e);
            if (const std::string bad = name_problem(e); !bad.empty()) fault(name, bad);
            check_entry(name, e, depth);
        }
    }

    void check_entry(const std::string& name, std::span<const uint8_t> e, int depth) {
        const bool directory = (e[11] & ATTR_DIRECTORY) != 0;
        const uint16_t start = static_cast<uint16_t>(get_le16(&e[0x1A]));
        const uint32_t size = get_le32(&e[0x1C]);
        // Start cluster 0 is how an empty file is stored, so it is a fault only for a directory or
        // for a size above 0.
        if (start == 0) {
            if (directory) fault(name, "a directory without clusters");
            else if (size > 0) fault(name, "size " + std::to_string(size) + " but no clusters");
            return;
        }
        // Has to come before walk_chain, which uses the start cluster as an index without checking
        // it.
        if (!fat_.valid(start)) {
            fault(name, "starts at cluster " + std::to_string(start) + ", not one of 2-" +
                            std::to_string(fat_.last_cluster()));
            return;
        }
        const Chain chain = walk_chain(fat_, start);
        const int me = static_cast<int>(paths_.size());
        paths_.push_back(name);
        bool crossed = false;
        // The first entry to claim a cluster keeps it, and a later chain that meets it is the one
        // reported. Clusters of a broken chain are claimed too, which keeps them out of the lost
        // list.
        for (const uint16_t c : chain.clusters) {
            if (owner_[c] != -1) {
                fault(name, "crosses the chain of " + paths_[size_t(owner_[c])] + " at cluster " + std::to_string(c));
                crossed = true;
                break;
            }
            owner_[c] = me;
        }
        if (!chain.fault.empty()) fault(name, chain.fault);
        // The contents of a directory with a damaged chain are not read, so clusters of the files
        // below it can turn up as lost. This also stops a directory that contains itself, since
        // its start cluster is already owned.
        if (crossed || !chain.fault.empty()) return;
        if (!directory) {
            // Rounds up to whole clusters: 1025 bytes in 512-byte clusters need (1025 + 511) / 512
            // = 3. A size of 0 needs none, so an entry that has a start cluster but size 0 is
            // reported.
            const size_t needed = (size_t(size) + cluster_bytes() - 1) / cluster_bytes();
            if (needed != chain.clusters.size())
                fault(name, "size " + std::to_string(size) + " takes " + std::to_string(needed) +
                                " clusters, its chain holds " + std::to_string(chain.clusters.size()));
            return;
        }
        if (depth + 1 >= MAX_DEPTH) {
            fault(name, "directories nested too deep");
            return;
        }
        // The clusters may be scattered, so they are joined into one buffer. The walk below only
        // views it, and it lives until that walk returns.
        const std::vector<uint8_t> data = cluster_data(chain.clusters);
        walk_directory(name, data, depth + 1);
    }

    // Must run after the directory walk, because until then owner_ does not yet show which
    // clusters are reached. Free clusters and those marked bad are not counted as lost.
    void find_lost() {
        std::vector<uint16_t> lost;
        for (uint16_t c = 2; c <= fat_.last_cluster(); ++c) {
            const uint16_t v = fat_.next(c);
            if (v != 0 && !Fat12::bad(v) && owner_[c] == -1) lost.push_back(c);
        }
        if (lost.empty()) return;
        std::string ranges;
        // Joins neighbouring numbers into ranges: 5, 6, 7, 9 becomes "5-7,9". j stops at the last
        // number of a run, and the next run starts after it.
        for (size_t i = 0; i < lost.size();) {
            size_t j = i;
            while (j + 1 < lost.size() && lost[j + 1] == lost[j] + 1) ++j;
            ranges += (ranges.empty() ? "" : ",") + std::to_string(lost[i]);
            if (j > i) ranges += "-" + std::to_string(lost[j]);
            i = j + 1;
        }
        fault("/", std::to_string(lost.size()) + " lost cluster" + (lost.size() == 1 ? "" : "s") +
                       " (in use, reached by no entry): " + ranges);
    }

    std::span<const uint8_t> volume_;
    const Fat12& fat_;
    std::vector<int> owner_;  // the index in paths_ of the entry whose chain holds the cluster
    std::vector<std::string> paths_;
    std::vector<FatFault> faults_;
};

}  // namespace

Loaded<Fat12> Fat12::of_volume(std::span<const uint8_t> volume) {
    using Result = Loaded<Fat12>;
    // Also guarantees that the boot sector fields read below lie inside the span.
    if (volume.size() < 512) return Result::failure("no boot sector");
    Fat12 fat;
    fat.bytes_per_sector = static_cast<int>(get_le16(&volume[0x0B]));
    fat.sectors_per_cluster = volume[0x0D];
    fat.reserved = static_cast<int>(get_le16(&volume[0x0E]));
    fat.fat_count = volume[0x10];
    fat.root_entries = static_cast<int>(get_le16(&volume[0x11]));
    fat.fat_sectors = static_cast<int>(get_le16(&volume[0x16]));
    // The 16-bit sector count is 0 when the volume uses the 32-bit field instead.
    const uint32_t total = get_le16(&volume[0x13]) != 0 ? get_le16(&volume[0x13]) : get_le32(&volume[0x20]);
    // These limits also protect the arithmetic below: neither divisor, bytes per sector or sectors
    // per cluster, can be 0.
    if (!power_of_two(unsigned(fat.bytes_per_sector)) || fat.bytes_per_sector < 128 || fat.bytes_per_sector > 4096 ||
        !power_of_two(unsigned(fat.sectors_per_cluster)) || fat.reserved < 1 || fat.fat_count < 1 ||
        fat.fat_count > 4 || fat.fat_sectors < 1 || fat.root_entries < 1)
        return Result::failure("the boot sector describes no FAT file system");
    const uint32_t root_sectors =
        (uint32_t(fat.root_entries) * ENTRY_SIZE + uint32_t(fat.bytes_per_sector) - 1) / uint32_t(fat.bytes_per_sector);
    // For 224 root entries, 2 FATs of 9 sectors and 1 reserved sector of 512 bytes: 1 + 18 + 14 =
    // 33.
    fat.first_data_sector = uint32_t(fat.reserved) + uint32_t(fat.fat_count) * uint32_t(fat.fat_sectors) + root_sectors;
    // Keeps the unsigned subtraction in the cluster count from wrapping around.
    if (total <= fat.first_data_sector) return Result::failure("the boot sector leaves no data area");
    // Multiplied in 64 bits, as a large 32-bit sector count would overflow and slip through.
    if (uint64_t{total} * uint32_t(fat.bytes_per_sector) > volume.size())
        return Result::failure("the boot sector gives " + std::to_string(total) + " sectors; the image holds " +
                               std::to_string(volume.size() / size_t(fat.bytes_per_sector)));
    fat.clusters_ = (total - fat.first_data_sector) / uint32_t(fat.sectors_per_cluster);
    if (fat.clusters_ >= FAT12_CLUSTER_LIMIT) return Result::failure("not a FAT12 file system");
    const size_t fat_bytes = size_t(fat.fat_sectors) * size_t(fat.bytes_per_sector);
    // Entries take 12 bits, and next reads two bytes for each. With 2847 clusters the last is
    // 2848, read at bytes 4272 and 4273, so 4274 bytes are needed: 2849 * 3 / 2 + 1.
    if ((size_t{fat.clusters_} + 2) * 3 / 2 + 1 > fat_bytes)
        return Result::failure("the FAT is too small for the clusters of the volume");
    const auto first = volume.subspan(size_t(fat.reserved) * size_t(fat.bytes_per_sector), fat_bytes);
    // A copy, so the Fat12 does not depend on the volume's bytes staying alive.
    fat.fat_.assign(first.begin(), first.end());
    return Result::success(std::move(fat));
}

// Two entries share three bytes. If bytes 3 to 5 are 03 40 00, cluster 2 reads 4003h at offset 3
// and keeps the low 12 bits, 3. Cluster 3 reads 0040h at offset 4 and shifts down to 4. The
// cluster must be no higher than last_cluster.
uint16_t Fat12::next(uint16_t cluster) const {
    const size_t at = size_t{cluster} + cluster / 2;
    const unsigned pair = fat_[at] | unsigned{fat_[at + 1]} << 8;
    return static_cast<uint16_t>(cluster & 1 ? pair >> 4 : pair & 0xFFF);
}

// start must be a valid cluster. Each round marks a cluster not seen before, so the walk ends even
// on a looping chain. On a fault the clusters up to that point are still returned.
Chain walk_chain(const Fat12& fat, uint16_t start) {
    Chain chain;
    std::vector<bool> seen(size_t{fat.last_cluster()} + 1, false);
    uint16_t c = start;
    for (;;) {
        chain.clusters.push_back(c);
        seen[c] = true;
        const uint16_t v = fat.next(c);
        if (Fat12::end_of_chain(v)) return chain;
        // The order matters: seen may only be indexed once valid has accepted the value. A link to
        // cluster 1 also fails valid and gets the "past the end" message.
        if (v == 0) chain.fault = "cluster " + std::to_string(c) + " of the chain is marked free";
        else if (Fat12::bad(v)) chain.fault = "cluster " + std::to_string(c) + " of the chain is marked bad";
        else if (!fat.valid(v))
            chain.fault = "the chain runs past the end: cluster " + std::to_string(c) + " -> " + std::to_string(v);
        else if (seen[v])
            chain.fault = "the chain loops: cluster " + std::to_string(c) + " -> " + std::to_string(v);
        if (!chain.fault.empty()) return chain;
        c = v;
    }
}

// The Fat12 is a local that outlives the temporary Checker, which refers to it.
Loaded<std::vector<FatFault>> check_fat(std::span<const uint8_t> volume) {
    Loaded<Fat12> fat = Fat12::of_volume(volume);
    if (!fat.ok()) return Loaded<std::vector<FatFault>>::failure(fat.error);
    return Loaded<std::vector<FatFault>>::success(Checker(volume, *fat.value).run());
}

}  // namespace zebimg
