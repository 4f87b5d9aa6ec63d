#pragma once
// Conventional memory (near heap, far heap) modelled as byte budgets, so that
// every "not enough memory" path of the system can be exercised.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// One allocated block. Releases its bytes to the budget it came from when it
// is destroyed. The bytes start zeroed.
class Block {
public:
    Block() = default;
    Block(Block&&) noexcept;
    Block& operator=(Block&&) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    explicit operator bool() const { return !bytes_.empty(); }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }
    // Modelled physical address of the first byte (for the 64 KiB DMA rule).
    uint32_t physical_address() const { return address_; }

private:
    friend class Heap;
    std::vector<uint8_t> bytes_;
    uint32_t address_ = 0;
    std::shared_ptr<size_t> budget_;  // free bytes of the owning heap
};

// A heap with a byte budget. Blocks are placed one after the other at rising
// modelled addresses, as a DOS far heap places them.
class Heap {
public:
    Heap(size_t free_bytes, uint32_t base_address);
    [[nodiscard]] std::optional<Block> allocate(size_t bytes);
    size_t free_bytes() const { return *free_; }
    void set_free_bytes(size_t bytes) { *free_ = bytes; }
    // Where the next block will be placed (tests use it to provoke a block
    // across a 64 KiB boundary).
    void set_next_address(uint32_t address) { next_address_ = address; }

private:
    std::shared_ptr<size_t> free_;
    uint32_t next_address_;
};

struct Memory {
    static constexpr size_t DEFAULT_NEAR_FREE = 48 * 1024;
    static constexpr size_t DEFAULT_FAR_FREE = 400 * 1024;
    Heap near_heap{DEFAULT_NEAR_FREE, 0x10000};
    Heap far_heap{DEFAULT_FAR_FREE, 0x22000};
};

}  // namespace platform
