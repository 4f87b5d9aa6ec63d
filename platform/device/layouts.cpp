#include "platform/device/layouts.h"

namespace platform::device {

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

std::string layout_text(const Layout& layout) {
    return std::to_string(layout.sectors_per_track) + " x " + std::to_string(layout.block_size) + " (" +
           layout.name + ")";
}

std::string layouts_text(const std::vector<Layout>& layouts) {
    std::string text;
    for (const Layout& layout : layouts) {
        if (!text.empty()) text += ", ";
        text += layout_text(layout);
    }
    return text;
}

}  // namespace platform::device
