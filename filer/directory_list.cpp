/*
 * Turns one DOS directory into a sorted, printable list. read_directory runs two searches into the
 * same EntryList, plain directories first and then the other entries that fit the mask, and
 * returns the counts. sort_entries uses those counts to reorder the file part alone, so the
 * directories keep the order DOS gave. split_name cuts an 8.3 name into the two fields that the
 * comparators and format_entry_line read.
 */
#include "filer/directory_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filer/path_text.h"

namespace filer {

namespace {

constexpr uint8_t SEARCH_DIRECTORIES = platform::ATTR_DIRECTORY;
constexpr uint8_t SEARCH_ALL = 0x3F;
// A directory never answers more entries than this; past it the search is
// taken as running in circles.
constexpr int MAX_FOUND_PER_PASS = 65536;

// The caller must have checked that n is below MAX_ENTRIES. The mark is not written here, so a
// reused list keeps its old marks unless its owner clears them.
void append(EntryList& list, int& n, const platform::FindData& found) {
    DirEntry& e = list[n++];
    split_name(e, found.name);
    e.time = found.time;
    e.date = found.date;
    e.size = found.size;
    e.attr = found.attributes;
}

// One find-first/find-next pass; keep decides what is listed. Returns false
// when the list was full and another entry would have been listed.
template <class Keep>
bool search(platform::Dos& dos, const std::string& pattern, uint8_t attributes, EntryList& list, int& n,
            Keep&& keep) {
    platform::FindData found;
    auto first = dos.find_first(pattern, attributes, found);
    // A failed first search counts as a complete pass with nothing found, so an empty result is
    // not reported as cut.
    if (!first.ok()) return true;
    for (int found_count = 1; found_count <= MAX_FOUND_PER_PASS; ++found_count) {
        if (keep(found)) {
            // Tested only for an entry worth keeping: a full list is not cut until one more would
            // have gone in. This also keeps slot MAX_ENTRIES free for the end mark.
            if (n >= MAX_ENTRIES) return false;
            append(list, n, found);
        }
        auto next = dos.find_next(found);
        if (!next.ok()) return true;
    }
    return true;
}

int compare_bytes(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

int sign_of(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The date fills the upper half, so the time only decides between equal dates: date 1 with time 0
// gives 65536, above date 0 with time 65535.
uint32_t date_key(const DirEntry& e) { return static_cast<uint32_t>(e.date) << 16 | e.time; }

using Comparator = int (*)(const DirEntry&, const DirEntry&);

struct SortCode {
    const char* key;
    const char* mark;
    Comparator compare;
};

// "↓" (ascending) and "↑" (descending) in CP932.
constexpr const char* MARK_UP = "\x81\xab";
constexpr const char* MARK_DOWN = "\x81\xaa";

SortCode sort_code(int code) {
    switch (code) {
    case SORT_NAME: return {"Name", MARK_UP, compare_name_up};
    case SORT_EXT: return {"Ext ", MARK_UP, compare_ext_up};
    case SORT_SIZE: return {"Size", MARK_UP, compare_size_up};
    case SORT_DATE: return {"Date", MARK_UP, compare_date_up};
    case SORT_DESCENDING | SORT_NAME: return {"Name", MARK_DOWN, compare_name_down};
    case SORT_DESCENDING | SORT_EXT: return {"Ext ", MARK_DOWN, compare_ext_down};
    case SORT_DESCENDING | SORT_SIZE: return {"Size", MARK_DOWN, compare_size_down};
    case SORT_DESCENDING | SORT_DATE: return {"Date", MARK_DOWN, compare_date_down};
    default: return {"Off ", "  ", nullptr};
    }
}

}  // namespace

DirectoryCounts read_directory(platform::Dos& dos, std::string_view dir, std::string_view mask, EntryList& list) {
    std::string base(dir);
    if (!ends_with_backslash(base)) base += '\\';
    const std::string file_pattern = base + std::string(mask);
    const std::string directory_pattern = base + "*.*";

    DirectoryCounts counts;
    int n = 0;
    // Only the exact directory attribute counts here. A hidden directory has more bits set, so it
    // fails this test and is left to the second pass, where the mask applies to it.
    bool complete = search(dos, directory_pattern, SEARCH_DIRECTORIES, list, n,
                           [](const platform::FindData& f) { return f.attributes == platform::ATTR_DIRECTORY; });
    counts.ndirs = n;
    if (complete) {
        complete = search(dos, file_pattern, SEARCH_ALL, list, n,
                          [](const platform::FindData& f) { return f.attributes != platform::ATTR_DIRECTORY; });
    }
    counts.cut = !complete;
    counts.n = n;
    list[n].name[0] = 0;
    return counts;
}

void split_name(DirEntry& entry, std::string_view dos_name) {
    std::memset(entry.name, 0, sizeof entry.name);
    std::memset(entry.ext, 0, sizeof entry.ext);
    const size_t name_room = sizeof entry.name - 1;
    const size_t ext_room = sizeof entry.ext - 1;
    // Splitting "." or ".." at the first dot would leave the name empty, so a leading dot puts the
    // whole text in name.
    if (!dos_name.empty() && dos_name[0] == '.') {
        dos_name.copy(entry.name, std::min(dos_name.size(), name_room));
        return;
    }
    size_t dot = dos_name.find('.');
    std::string_view base = dos_name.substr(0, dot);
    base.copy(entry.name, std::min(base.size(), name_room));
    if (dot != std::string_view::npos) {
        // The dot stays with the extension: README.TXT becomes README and .TXT, and joining the
        // two fields gives the DOS name again.
        std::string_view ext = dos_name.substr(dot);
        ext.copy(entry.ext, std::min(ext.size(), ext_room));
    }
}

std::string format_entry_line(const DirEntry& entry) {
    char line[64];
    // Date 7893 splits into 15, 6 and 21 and prints as 95-06-21; time 27584 prints as 13:30. The
    // seconds are dropped.
    int length = std::snprintf(line, sizeof line, " %-8s%-4s %8lu %2d-%02d-%02d %02d:%02d", entry.name, entry.ext,
                               static_cast<unsigned long>(entry.size), (entry.date >> 9) + 80,
                               (entry.date >> 5) & 15, entry.date & 31, entry.time >> 11, (entry.time >> 5) & 63);
    std::string text(line, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof line) - 1)));
    // The size field covers offsets 14 to 21: a blank, 8 cells of name, 4 of extension and a blank
    // come before it.
    if (text.size() >= 22) {
        if (entry.attr & platform::ATTR_DIRECTORY) text.replace(14, 8, " < DIR >");
        if (entry.attr & platform::ATTR_VOLUME) text.replace(14, 8, " < VOL >");
    }
    return text;
}

SortLabel sort_label(int code) {
    SortCode c = sort_code(code);
    return {c.key, c.mark};
}

SortLabel sort_entries(EntryList& list, int n, int ndirs, int code) {
    SortCode c = sort_code(code);
    if (c.compare && ndirs >= 0 && ndirs < n && n <= MAX_ENTRIES) {
        // std::sort is not stable, so files of equal size or equal date may come out in any order
        // among themselves.
        std::sort(list.begin() + ndirs, list.begin() + n,
                  [&](const DirEntry& a, const DirEntry& b) { return c.compare(a, b) < 0; });
    }
    return {c.key, c.mark};
}

int compare_name_up(const DirEntry& a, const DirEntry& b) { return compare_bytes(a.name, b.name); }
int compare_name_down(const DirEntry& a, const DirEntry& b) { return compare_bytes(b.name, a.name); }

int compare_ext_up(const DirEntry& a, const DirEntry& b) {
    int by_ext = compare_bytes(a.ext, b.ext);
    return by_ext != 0 ? by_ext : compare_bytes(a.name, b.name);
}

// Only the extension is reversed; names within one extension still ascend.
int compare_ext_down(const DirEntry& a, const DirEntry& b) {
    int by_ext = compare_bytes(b.ext, a.ext);
    return by_ext != 0 ? by_ext : compare_bytes(a.name, b.name);
}

// Sizes and date keys compare as unsigned numbers: a signed difference
// misorders sizes from 2 GiB apart and dates from 2044 on.
int compare_size_up(const DirEntry& a, const DirEntry& b) { return sign_of(a.size, b.size); }
int compare_size_down(const DirEntry& a, const DirEntry& b) { return sign_of(b.size, a.size); }
int compare_date_up(const DirEntry& a, const DirEntry& b) { return sign_of(date_key(a), date_key(b)); }
int compare_date_down(const DirEntry& a, const DirEntry& b) { return sign_of(date_key(b), date_key(a)); }

}  // namespace filer
