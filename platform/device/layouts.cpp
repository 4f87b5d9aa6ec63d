/*
 * Maps a medium's size and sector size onto the LAYOUTS table and words the result for messages.
 * Both lookups scan that constant table and return pointers into it, so there is nothing to free.
 * medium_text and size_problem build on layout_of and fall back to size_text where no row fits.
 */
#include "platform/device/layouts.h"

#include <cstdio>

namespace platform::device {

// Both values must match: 1474560 bytes in 512-byte sectors is the 2880-block row, while the same
// total in 1024-byte sectors gives nullptr.
const Layout* layout_of(uint64_t bytes, uint32_t block_size) {
    for (const Layout& layout : LAYOUTS)
        if (layout.bytes() == bytes && layout.block_size == block_size) return &layout;
    return nullptr;
}

const Layout* layout_of_track(int sectors_per_track, uint32_t block_size) {
    for (const Layout& layout : LAYOUTS)
        if (layout.sectors_per_track == sectors_per_track && layout.block_size == block_size) return &layout;
    return nullptr;
}

std::string size_text(uint64_t bytes) {
    char text[32];
    // Units are decimal, so 1474560 bytes reads "1.5 MB" here; the familiar "1.44 MB" comes from a
    // layout's name instead.
    if (bytes >= 1000000000ULL) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    } else if (bytes >= 1000000ULL) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

std::string medium_text(uint64_t bytes, uint32_t block_size) {
    if (bytes == 0) return "no diskette";
    if (const Layout* layout = layout_of(bytes, block_size)) return layout->name;
    return size_text(bytes);
}

std::string size_problem(uint64_t bytes, uint32_t block_size) {
    // The largest rule comes first: no typo can pick a system disk.
    if (bytes > LARGEST_DISKETTE) return size_text(bytes) + ", larger than any diskette (1.44 MB)";
    if (bytes != 0 && layout_of(bytes, block_size) == nullptr)
        return size_text(bytes) + " in sectors of " + std::to_string(block_size) + " bytes is no diskette size";
    return {};
}

std::string layout_text(const Layout& layout) {
    return std::to_string(layout.sectors_per_track) + " x " + std::to_string(layout.block_size) + " (" +
           layout.name + ")";
}

std::string layouts_text(const std::vector<Layout>& layouts) {
    std::string text;
    for (const Layout& layout : layouts) {
        // The separator goes before each entry but the first, so an empty list gives an empty
        // string.
        if (!text.empty()) text += ", ";
        text += layout_text(layout);
    }
    return text;
}

}  // namespace platform::device
