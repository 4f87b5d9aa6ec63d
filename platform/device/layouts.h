#pragma once
// The diskette layouts a block device can hold: what a medium's size and
// sector size mean in cylinders, heads and sectors, and the block count a
// USB floppy drive formats them with.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::device {

struct Layout {
    uint32_t blocks;
    uint32_t block_size;
    int sectors_per_track;
    int cylinders;
    const char* name;  // "1.44 MB"

    [[nodiscard]] constexpr uint64_t bytes() const { return uint64_t{blocks} * block_size; }
    [[nodiscard]] constexpr uint32_t track_bytes() const {
        return static_cast<uint32_t>(sectors_per_track) * block_size;
    }
    [[nodiscard]] constexpr int tracks() const { return cylinders * 2; }
    // The sector size code N (128 << N bytes).
    [[nodiscard]] constexpr int size_code() const { return block_size == 1024 ? 3 : 2; }
    constexpr bool operator==(const Layout& other) const {
        return blocks == other.blocks && block_size == other.block_size;
    }
};

inline constexpr std::array<Layout, 4> LAYOUTS = {{
    {2880, 512, 18, 80, "1.44 MB"},
    {2400, 512, 15, 80, "1.2 MB"},
    {1440, 512, 9, 80, "720 KB"},
    {1232, 1024, 8, 77, "1232 KB"},
}};

// The largest medium a diskette drive takes.
inline constexpr uint64_t LARGEST_DISKETTE = 1474560;

// nullptr when no diskette is that size.
[[nodiscard]] const Layout* layout_of(uint64_t bytes, uint32_t block_size);
[[nodiscard]] const Layout* layout_of_track(int sectors_per_track, uint32_t block_size);

// "1.5 MB", "256.0 GB", "512 bytes".
[[nodiscard]] std::string size_text(uint64_t bytes);
// A medium's size as a user knows it: "1.44 MB" for a diskette's, "no
// diskette" for none, else its size ("10.5 MB").
[[nodiscard]] std::string medium_text(uint64_t bytes, uint32_t block_size);
// Why a medium of this size is no diskette ("10.5 MB in sectors of 512
// bytes is no diskette size"); empty for a diskette's size or none (0).
[[nodiscard]] std::string size_problem(uint64_t bytes, uint32_t block_size);

// "18 x 512 (1.44 MB)".
[[nodiscard]] std::string layout_text(const Layout& layout);
// "18 x 512 (1.44 MB), 8 x 1024 (1232 KB)".
[[nodiscard]] std::string layouts_text(const std::vector<Layout>& layouts);

}  // namespace platform::device
