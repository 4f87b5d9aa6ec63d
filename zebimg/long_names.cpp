/*
 * Converts file names between a FAT12 directory's 8.3 entries and VFAT long names, in both
 * directions. For reading, directory_names walks the slots once, feeding long-name entries to a
 * LongName, which yields a name only when the 8.3 entry that follows matches its checksum. For
 * writing, name_keeping decides between no mark, case bits and long entries, and keep_host_name or
 * keep_case_flags then changes the directory's slots. The 8.3 entry must already exist by then, as
 * the writers look it up by its stored bytes. Writers report failure as a text, and an empty
 * string means success.
 */
#include "zebimg/long_names.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/cp932.h"

namespace zebimg {

namespace {

using platform::dos::DirectorySlot;
using platform::dos::Fat12Volume;

// Where the 13 UTF-16 units of a long-name entry lie.
constexpr std::array<int, 13> UNIT_AT = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// A full 255-unit name takes 20 entries (19 hold 247 units, 20 hold 260), so the order number fits
// the five bits take() keeps.
constexpr size_t UNITS_PER_ENTRY = UNIT_AT.size();
constexpr size_t MAX_UNITS = 255;
constexpr uint8_t LAST_ENTRY = 0x40;
constexpr uint8_t FREE = 0xE5;
constexpr int CASE_BYTE = 12;
constexpr uint8_t LOWER_BASE = 0x08;
constexpr uint8_t LOWER_EXT = 0x10;

// Bytes outside a-z pass unchanged, so the multi-byte sequences of UTF-8 survive.
std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// UTF-16 of a UTF-8 text; nothing when it is no UTF-8.
std::optional<std::u16string> utf16_of(std::string_view utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an invalid lead.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) return std::nullopt;
        // The mask keeps the lead's payload bits: 1Fh for two bytes, 0Fh for three, 07h for four.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        i += length;
        // Surrogate values are refused here, since a pair may only come from the split below.
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
        if (c >= 0x10000) {
            // Above FFFFh a character becomes a surrogate pair: 1F600h less 10000h is F600h, whose
            // upper bits 3Dh give D83Dh and lower ten bits 200h give DE00h.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// A first byte of 00h marks the end of the directory and E5h a deleted entry; a slot with either
// can be taken.
bool used(const uint8_t* raw) { return raw[0] != 0x00 && raw[0] != FREE; }
// The top two attribute bits are masked off, so they do not affect the match.
bool long_entry(const uint8_t* raw) { return (raw[11] & 0x3F) == platform::dos::ATTR_LONG_NAME_ENTRY; }

// The result is compared with raw slots and checksummed, so it must be byte for byte what the
// directory holds.
std::array<uint8_t, 11> stored_name(const platform::dos::DirectoryName& name) {
    std::array<uint8_t, 11> raw{};
    std::copy(name.begin(), name.end(), raw.begin());
    // A name that begins with E5h is stored with 05h, as DOS does.
    if (raw[0] == FREE) raw[0] = 0x05;
    return raw;
}

// The entries of a long name in the order they stand, the last piece first.
std::vector<std::array<uint8_t, 32>> long_entries(const std::u16string& name, uint8_t checksum) {
    const size_t count = (name.size() + UNITS_PER_ENTRY - 1) / UNITS_PER_ENTRY;
    std::vector<std::array<uint8_t, 32>> out;
    for (size_t order = count; order >= 1; --order) {
        std::array<uint8_t, 32> e{};
        e[0] = static_cast<uint8_t>(order | (order == count ? LAST_ENTRY : 0));
        e[11] = platform::dos::ATTR_LONG_NAME_ENTRY;
        e[13] = checksum;
        for (size_t i = 0; i < UNITS_PER_ENTRY; ++i) {
            const size_t at = (order - 1) * UNITS_PER_ENTRY + i;
            // The name ends with one 0000h when it leaves room, then FFFFh.
            const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0x0000 : 0xFFFF;
            platform::put_le16(e.data() + UNIT_AT[i], unit);
        }
        out.push_back(e);
    }
    return out;
}

// Writes one 32-byte entry back to the sector and offset the slot was read from.
[[nodiscard]] std::string write_slot(Fat12Volume& volume, const DirectorySlot& slot, const uint8_t* raw) {
    platform::dos::FatEntry where;
    where.sector = slot.sector;
    where.offset = slot.offset;
    return volume.write_entry(where, raw) == platform::dos::SectorStatus::DONE ? std::string()
                                                                               : "a directory sector was not written";
}

// One more cluster at the end of a subdirectory, zeroed before the FAT
// links it.
[[nodiscard]] std::string grow(Fat12Volume& volume, uint16_t directory) {
    // The chain is walked and changed in the loaded FAT, so the load comes first and flush_fat
    // last.
    if (!volume.load_fat()) return "the FAT does not read";
    const std::vector<uint16_t> chain = volume.clusters_of(directory);
    if (chain.empty()) return "the directory's clusters are damaged";
    const uint16_t added = volume.allocate();
    if (added == 0) return "the diskette is full";
    // Zeroed slots begin with 00h and so read as the end of the directory; leftover data in the
    // cluster would otherwise show up as entries.
    std::vector<uint8_t> zero(volume.bpb().bytes_per_sector, 0);
    for (uint32_t s = 0; s < volume.bpb().sectors_per_cluster; ++s) {
        if (volume.device().write_sector(volume.cluster_sector(added) + s, zero.data()) !=
            platform::dos::SectorStatus::DONE)
            return "a directory sector was not written";
    }
    volume.set_fat(chain.back(), added);
    return volume.flush_fat() == platform::dos::SectorStatus::DONE ? std::string() : "the FAT was not written";
}

}  // namespace

uint8_t short_name_checksum(const uint8_t* raw) {
    uint8_t sum = 0;
    // Each step rotates the sum right by one bit and adds the next byte, modulo 256: 41h rotates
    // to A0h, and adding 42h gives E2h. All 11 bytes count, padding spaces included.
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
    return sum;
}

// Entries must arrive in directory order, counting down from the one marked as last. That one sets
// the size and the checksum the others must share; a gap, a repeat or another checksum drops
// everything gathered so far.
void LongName::take(const uint8_t* raw) {
    const uint8_t order = raw[0] & 0x1F;
    if (raw[0] & LAST_ENTRY) {
        // Filling with FFFFh means a place not written yet ends the name rather than adding to it.
        units_.assign(size_t{order} * UNITS_PER_ENTRY, 0xFFFF);
        next_ = order;
        checksum_ = raw[13];
    } else if (next_ == 0 || order != next_ - 1 || raw[13] != checksum_) {
        clear();
        return;
    }
    // Orders count from 1, and 0 would make the index below wrap around.
    if (order == 0) {
        clear();
        return;
    }
    next_ = order;
    for (size_t i = 0; i < UNITS_PER_ENTRY; ++i)
        units_[(order - 1u) * UNITS_PER_ENTRY + i] = platform::get_le16(raw + UNIT_AT[i]);
}

void LongName::clear() {
    units_.clear();
    next_ = 0;
}

std::string LongName::for_entry(const uint8_t* raw) const {
    // A count of 1 means the pieces ran down to the first without a gap. The checksum ties them to
    // this 8.3 entry: if a system that ignores long names replaced the entry, the sum would
    // normally differ.
    if (next_ != 1 || units_.empty() || checksum_ != short_name_checksum(raw)) return {};
    std::string out;
    for (size_t i = 0; i < units_.size(); ++i) {
        const uint16_t u = units_[i];
        if (u == 0x0000 || u == 0xFFFF) break;
        char32_t c = u;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units_.size() && units_[i + 1] >= 0xDC00 && units_[i + 1] < 0xE000) {
            c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units_[i + 1] - 0xDC00u);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so U+FFFD stands in for it.
            c = 0xFFFD;
        }
        platform::append_utf8(out, c);
    }
    return out;
}

// The first eight characters are the base and the last three the extension, each with its own bit:
// "README  TXT" with 10h gives "README.txt".
std::string case_flagged(const platform::dos::DirectoryName& name, uint8_t flags) {
    std::string base;
    std::string ext;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        const bool lower = (i < 8 ? flags & LOWER_BASE : flags & LOWER_EXT) != 0;
        if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        (i < 8 ? base : ext) += c;
    }
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    // Only plain ASCII: the rest keeps its 8.3 form.
    for (char c : base + ext)
        if (static_cast<uint8_t>(c) >= 0x80) return {};
    return ext.empty() ? base : base + "." + ext;
}

// For the 8.3 name README.TXT, the host name "README.TXT" needs nothing, "readme.TXT" gets 08h,
// "readme.txt" gets 18h, and "ReadMe.txt" needs a long name because its base mixes cases. A name
// that differs in more than ASCII case needs a long name too.
NameKeeping name_keeping(const std::string& host_name, const std::string& short_name) {
    const std::string as_short = platform::cp932_to_utf8(short_name);
    if (host_name == as_short) return {};
    if (ascii_upper(host_name) != as_short) return {true, 0};
    // A case of its own in each part, all lower or all upper, is what the
    // case bits can say.
    const size_t dot = host_name.rfind('.');
    // Without a dot, substr takes the whole name as the base and the extension stays empty, which
    // sets no bit.
    const std::string base = host_name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : host_name.substr(dot + 1);
    uint8_t flags = 0;
    for (auto [part, bit] : {std::pair{base, LOWER_BASE}, std::pair{ext, LOWER_EXT}}) {
        const bool lower = std::any_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const bool upper = std::any_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (lower && upper) return {true, 0};
        if (lower) flags |= bit;
    }
    return {false, flags};
}

std::string long_name_problem(const std::string& host_name) {
    const std::optional<std::u16string> units = utf16_of(host_name);
    if (!units || units->empty()) return "no UTF-8 name";
    // The limit counts UTF-16 units, so a character above FFFFh counts twice.
    if (units->size() > MAX_UNITS) return "a name longer than 255 characters";
    for (char16_t u : *units) {
        if (u < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(u) != std::u16string_view::npos)
            return "a name with a character long names may not hold";
    }
    return {};
}

// Each name is looked up in the directory found for the one before, starting at the root; an empty
// list therefore gives 0, the root itself.
std::optional<uint16_t> directory_cluster(Fat12Volume& volume, const std::vector<std::string>& names) {
    uint16_t cluster = 0;
    for (const std::string& name : names) {
        const std::optional<platform::dos::DirectoryName> wanted =
            platform::dos::to_directory_name(platform::dos::upper_case(name));
        if (!wanted) return std::nullopt;
        std::vector<platform::dos::FatEntry> entries;
        if (!volume.list(cluster, entries)) return std::nullopt;
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const platform::dos::FatEntry& e) {
            // Bit 10h marks a directory. Data clusters start at 2, and following a 0 here would
            // lead back to the root.
            return e.name == *wanted && (e.attributes & 0x10) && e.first_cluster >= 2;
        });
        if (found == entries.end()) return std::nullopt;
        cluster = found->first_cluster;
    }
    return cluster;
}

bool DirectoryNames::has_short(const std::string& name) const {
    return std::find(short_names.begin(), short_names.end(), name) != short_names.end();
}

std::optional<std::string> DirectoryNames::short_of_long(const std::string& host_name) const {
    const std::string wanted = ascii_upper(host_name);
    for (const auto& [long_name, short_name] : long_names)
        if (ascii_upper(long_name) == wanted) return short_name;
    return std::nullopt;
}

std::optional<DirectoryNames> directory_names(Fat12Volume& volume, uint16_t directory) {
    std::vector<DirectorySlot> slots;
    if (!volume.slots(directory, slots)) return std::nullopt;
    DirectoryNames names;
    LongName pieces;
    for (const DirectorySlot& slot : slots) {
        const uint8_t* raw = slot.raw.data();
        if (raw[0] == 0x00) break;
        // A deleted slot breaks the run of long-name entries, so pieces before it cannot belong to
        // an entry after it.
        if (raw[0] == FREE) {
            pieces.clear();
            continue;
        }
        if (long_entry(raw)) {
            pieces.take(raw);
            continue;
        }
        // The checksum is taken over the raw bytes, before a leading 05h is turned back into E5h.
        const std::string long_name = pieces.for_entry(raw);
        // Cleared after each 8.3 entry, the volume label included, so that no name carries over to
        // the next one.
        pieces.clear();
        platform::dos::DirectoryName name{};
        std::copy_n(raw, 11, name.begin());
        if (name[0] == 0x05) name[0] = static_cast<char>(FREE);
        if ((raw[11] & 0x08) || name == platform::dos::dot_name(false) || name == platform::dos::dot_name(true))
            continue;
        const std::string short_name = platform::dos::from_directory_name(name);
        names.short_names.push_back(short_name);
        if (!long_name.empty()) names.long_names.emplace_back(long_name, short_name);
    }
    return names;
}

// Works on a fresh reading of the slots: finds the entry, picks a run of slots, writes the new
// entries there and then frees the old ones. Without a long name the run is one slot, which may be
// a free one ahead of the entry's present place.
std::string keep_host_name(Fat12Volume& volume, uint16_t directory, const std::string& short_name,
                           const std::string& host_name, NameKeeping keeping) {
    const std::optional<platform::dos::DirectoryName> name = platform::dos::to_directory_name(short_name);
    if (!name) return "no 8.3 name";
    const std::array<uint8_t, 11> stored = stored_name(*name);
    const uint8_t checksum = short_name_checksum(stored.data());
    std::vector<std::array<uint8_t, 32>> entries;
    if (keeping.long_name) {
        const std::optional<std::u16string> units = utf16_of(host_name);
        if (!units) return "no UTF-8 name";
        entries = long_entries(*units, checksum);
    }
    // Each round that finds no room adds a cluster and reads the slots again, three times at most.
    // The longest name needs 21 slots, more than the 16 in a 512-byte cluster.
    for (int attempt = 0;; ++attempt) {
        std::vector<DirectorySlot> slots;
        if (!volume.slots(directory, slots)) return "a directory does not read";
        size_t at = slots.size();
        for (size_t i = 0; i < slots.size() && slots[i].raw[0] != 0x00; ++i) {
            const uint8_t* raw = slots[i].raw.data();
            if (used(raw) && !long_entry(raw) && std::equal(stored.begin(), stored.end(), raw)) at = i;
        }
        if (at == slots.size()) return "the entry DOS made is not there";
        std::array<uint8_t, 32> entry = slots[at].raw;
        // Both case bits are cleared first, so a mark from an earlier name does not linger.
        entry[CASE_BYTE] = static_cast<uint8_t>((entry[CASE_BYTE] & ~(LOWER_BASE | LOWER_EXT)) | keeping.case_flags);
        // Slots the entry and its old long name free.
        std::vector<size_t> freed{at};
        // Walks back over the long-name entries directly before the 8.3 entry. One with another
        // checksum belongs to something else and ends the walk.
        for (size_t i = at; i > 0 && used(slots[i - 1].raw.data()) && long_entry(slots[i - 1].raw.data()) &&
                            slots[i - 1].raw[13] == checksum;
             --i)
            freed.push_back(i - 1);
        // The entry's own slots count as free, so the new run may overlap them.
        auto is_free = [&](size_t i) {
            return !used(slots[i].raw.data()) || std::find(freed.begin(), freed.end(), i) != freed.end();
        };
        const size_t need = entries.size() + 1;
        size_t start = slots.size();
        // Finds the first unbroken run: with need 3 and slots 4, 5 and 6 free, run reaches 3 at i
        // = 6 and start is 4.
        for (size_t i = 0, run = 0; i < slots.size(); ++i) {
            run = is_free(i) ? run + 1 : 0;
            if (run == need) {
                start = i + 1 - need;
                break;
            }
        }
        if (start == slots.size()) {
            // The FAT12 root directory has a fixed size and no cluster chain to extend.
            if (directory == 0) return "the root directory is full";
            if (attempt == 3) return "the directory has no room";
            if (std::string grown = grow(volume, directory); !grown.empty()) return grown;
            continue;
        }
        // The long-name entries go directly before the 8.3 entry, since readers join them by
        // position.
        for (size_t i = 0; i < entries.size(); ++i)
            if (std::string e = write_slot(volume, slots[start + i], entries[i].data()); !e.empty()) return e;
        if (std::string e = write_slot(volume, slots[start + entries.size()], entry.data()); !e.empty()) return e;
        // Old slots are freed only after the new 8.3 entry is written; if the run lies clear of
        // them, a write that fails earlier leaves the old entry in place.
        for (size_t i : freed) {
            // Slots inside the run already hold new entries. An entry at slot 5 with 6 and 7 free
            // and three slots needed gives a run of 5 to 7, and freeing slot 5 would destroy the
            // new name's first piece.
            if (i >= start && i < start + need) continue;
            std::array<uint8_t, 32> gone = slots[i].raw;
            gone[0] = FREE;
            if (std::string e = write_slot(volume, slots[i], gone.data()); !e.empty()) return e;
        }
        return {};
    }
}

// Changes byte 12 in place, so no entry moves and any long-name entries stay as they are. A name
// the directory does not hold is passed over without an error.
std::string keep_case_flags(Fat12Volume& volume, uint16_t directory,
                            const std::vector<std::pair<std::string, uint8_t>>& flags) {
    if (flags.empty()) return {};
    std::vector<DirectorySlot> slots;
    if (!volume.slots(directory, slots)) return "a directory does not read";
    for (const auto& [short_name, bits] : flags) {
        const std::optional<platform::dos::DirectoryName> name = platform::dos::to_directory_name(short_name);
        if (!name) return "no 8.3 name";
        const std::array<uint8_t, 11> stored = stored_name(*name);
        for (DirectorySlot& slot : slots) {
            uint8_t* raw = slot.raw.data();
            if (raw[0] == 0x00) break;
            if (!used(raw) || long_entry(raw) || !std::equal(stored.begin(), stored.end(), raw)) continue;
            // The bits are merged in as given, so callers pass only 08h and 10h.
            raw[CASE_BYTE] = static_cast<uint8_t>((raw[CASE_BYTE] & ~(LOWER_BASE | LOWER_EXT)) | bits);
            if (std::string e = write_slot(volume, slot, raw); !e.empty()) return e;
            break;
        }
    }
    return {};
}

}  // namespace zebimg
