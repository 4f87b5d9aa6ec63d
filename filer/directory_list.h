#pragma once
// The filer's list model: one directory read into DirEntry records (the
// plain subdirectories first, then every entry matching the mask), the
// display line of an entry and the eight sort orders of the file part.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/sort_code.h"
#include "platform/dos.h"

namespace filer {

inline constexpr int MAX_ENTRIES = 255;

struct DirEntry {
    char name[9] = {};  // base name, or "." / ".."
    char ext[5] = {};   // ".EXT" or empty
    uint16_t time = 0;  // DOS packed time
    uint16_t date = 0;  // DOS packed date
    uint32_t size = 0;
    uint16_t attr = 0;  // DOS attribute byte
    uint8_t mark = 0;
};

// MAX_ENTRIES entries and the end mark (name[0] = 0) after the last.
using EntryList = std::array<DirEntry, MAX_ENTRIES + 1>;

struct DirectoryCounts {
    int n = 0;           // entries listed
    int ndirs = 0;       // plain directories at the front
    bool cut = false;    // more entries matched than the list holds
};

// A plain directory has exactly the directory bit.
[[nodiscard]] inline bool is_plain_directory(const DirEntry& e) { return e.attr == platform::ATTR_DIRECTORY; }
[[nodiscard]] inline bool has_directory_bit(const DirEntry& e) { return (e.attr & platform::ATTR_DIRECTORY) != 0; }

// dir: an absolute path with drive ("C:\" or "C:\WORK"); mask: a wildcard
// mask such as "*.*". Entries past MAX_ENTRIES are left out and reported as
// cut. The search stops where DOS stops answering (a damaged directory).
[[nodiscard]] DirectoryCounts read_directory(platform::Dos& dos, std::string_view dir, std::string_view mask,
                                             EntryList& list);

// Fills name and ext from an 8.3 name; never more than 8 and 4 bytes.
void split_name(DirEntry& entry, std::string_view dos_name);

// " NAME    .EXT     size yy-mm-dd hh:mm": 37 bytes, 38 from the year 2000;
// the size becomes " < DIR >" or " < VOL >" for directories and labels.
[[nodiscard]] std::string format_entry_line(const DirEntry& entry);

struct SortLabel {
    const char* key = "Off ";
    const char* mark = "  ";
};

// The key text and direction mark the filer shows for a sort code; codes
// outside the table show "Off " and a blank mark.
[[nodiscard]] SortLabel sort_label(int code);

// Sorts entries ndirs .. n - 1 by the code and returns its label. Codes
// without a comparator leave the order DOS gave.
SortLabel sort_entries(EntryList& list, int n, int ndirs, int code);

// Comparators: negative, 0 or positive. Names compare as unsigned bytes.
[[nodiscard]] int compare_name_up(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_name_down(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_ext_up(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_ext_down(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_size_up(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_size_down(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_date_up(const DirEntry& a, const DirEntry& b);
[[nodiscard]] int compare_date_down(const DirEntry& a, const DirEntry& b);

}  // namespace filer
