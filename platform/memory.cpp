/*
 * Charges each block to a free-byte count that the heap shares with its blocks through a
 * shared_ptr, so a refund works even after the heap is gone.
 */
#include "platform/memory.h"

#include <utility>

namespace platform {

Block::Block(Block&& other) noexcept
    : bytes_(std::move(other.bytes_)), address_(other.address_), budget_(std::move(other.budget_)) {
    other.bytes_.clear();
}

// The bytes held so far go back to their own budget before the other block's storage and budget
// replace them.
Block& Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        if (budget_) *budget_ += bytes_.size();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
        address_ = other.address_;
        budget_ = std::move(other.budget_);
    }
    return *this;
}

// A moved-from block has a null budget, so its bytes are not refunded twice.
Block::~Block() {
    if (budget_) *budget_ += bytes_.size();
}

Heap::Heap(size_t free_bytes, uint32_t base_address)
    : free_(std::make_shared<size_t>(free_bytes)), next_address_(base_address) {}

std::optional<Block> Heap::allocate(size_t bytes) {
    if (bytes == 0 || bytes > *free_) return std::nullopt;
    Block block;
    block.bytes_.assign(bytes, 0);
    block.address_ = next_address_;
    block.budget_ = free_;
    *free_ -= bytes;
    // Blocks are paragraph aligned, as DOS hands them out.
    next_address_ += static_cast<uint32_t>((bytes + 15) & ~size_t{15});
    return block;
}

}  // namespace platform
