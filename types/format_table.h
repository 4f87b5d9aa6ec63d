#pragma once
// The seven diskette formats by the FormatKind code that image files, the
// settings and every operation use. Plain data with a lookup and no
// dependency, so that every folder reads the one table.
#include <array>
#include <cstdint>

namespace disk {

inline constexpr int16_t FORMAT_720K = 144;
inline constexpr int16_t FORMAT_1200K = 145;
inline constexpr int16_t FORMAT_1440K = 146;
inline constexpr int16_t FORMAT_JPN2HD = 147;
inline constexpr int16_t FORMAT_512_18 = 148;
inline constexpr int16_t FORMAT_512_9 = 149;
inline constexpr int16_t FORMAT_1024_8 = 150;

struct FormatInfo {
    int16_t kind;
    const char* format_name;
    int sectors_per_track;
    int sector_size;
    int cylinders;
    const char* bar_blank;  // the empty track bar: one cell per two cylinders
    bool dos_file_system;

    [[nodiscard]] constexpr int bytes_per_track() const { return sectors_per_track * sector_size; }
    [[nodiscard]] constexpr int last_track() const { return cylinders * 2 - 1; }
};

inline constexpr std::array<FormatInfo, 7> FORMAT_TABLE = {{
    {FORMAT_720K, "720KB", 9, 512, 80, "                                        ", true},
    {FORMAT_1200K, "1.2MB", 15, 512, 80, "                                        ", true},
    {FORMAT_1440K, "1.44MB", 18, 512, 80, "                                        ", true},
    {FORMAT_JPN2HD, "JPN2HD", 8, 1024, 77, "                                       ", true},
    {FORMAT_512_18, "512/18", 18, 512, 80, "                                        ", false},
    {FORMAT_512_9, "512/9", 9, 512, 80, "                                        ", false},
    {FORMAT_1024_8, "1024/8", 8, 1024, 77, "                                       ", false},
}};

// nullptr for a code that is no FormatKind.
[[nodiscard]] constexpr const FormatInfo* format_info(int kind) {
    for (const FormatInfo& info : FORMAT_TABLE)
        if (info.kind == kind) return &info;
    return nullptr;
}

// The table is in FormatKind order; other tables indexed by kind rely on it.
[[nodiscard]] constexpr bool format_table_in_kind_order() {
    for (size_t i = 0; i < FORMAT_TABLE.size(); ++i) {
        const FormatInfo& f = FORMAT_TABLE[i];
        if (f.kind != FORMAT_720K + static_cast<int>(i)) return false;
        int cells = 0;
        while (f.bar_blank[cells]) ++cells;
        if (cells != (f.cylinders + 1) / 2) return false;
    }
    return true;
}
static_assert(format_table_in_kind_order());

}  // namespace disk
