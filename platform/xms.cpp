/*
 * Models extended memory as zeroed byte vectors keyed by handle, with a KB budget that allocate
 * draws on and release refills.
 */
#include "platform/xms.h"

#include <algorithm>
#include <cstring>

namespace platform {

unsigned Xms::largest_free_kb() const { return std::min(free_kb_, largest_limit_kb_); }

std::optional<uint16_t> Xms::allocate(unsigned kb) {
    if (!present_ || kb > largest_free_kb()) return std::nullopt;
    while (next_handle_ == 0 || blocks_.count(next_handle_)) ++next_handle_;
    // The counter wraps after 65535, so 0 and handles still in use have been skipped before this
    // one is taken.
    uint16_t handle = next_handle_++;
    blocks_[handle].assign(static_cast<size_t>(kb) * 1024, 0);
    free_kb_ -= kb;
    return handle;
}

bool Xms::release(uint16_t handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return false;
    free_kb_ += static_cast<unsigned>(it->second.size() / 1024);
    blocks_.erase(it);
    return true;
}

bool Xms::move_in(uint16_t handle, uint32_t offset, const uint8_t* source, uint32_t length) {
    auto it = blocks_.find(handle);
    // The sum is made in 64 bits: offset 0xFFFFFFFE plus length 4 would wrap to 2 in 32 bits and
    // pass the check. Odd lengths are refused too.
    if (fail_moves_ || it == blocks_.end() || (length & 1) ||
        uint64_t{offset} + length > it->second.size())
        return false;
    std::memcpy(it->second.data() + offset, source, length);
    return true;
}

bool Xms::move_out(uint16_t handle, uint32_t offset, uint8_t* destination, uint32_t length) {
    auto it = blocks_.find(handle);
    if (fail_moves_ || it == blocks_.end() || (length & 1) ||
        uint64_t{offset} + length > it->second.size())
        return false;
    std::memcpy(destination, it->second.data() + offset, length);
    return true;
}

// Existing blocks stay allocated, and releasing one later adds its size to the new free figure.
void Xms::configure(bool present, unsigned free_kb, unsigned largest_block_kb) {
    present_ = present;
    free_kb_ = free_kb;
    largest_limit_kb_ = largest_block_kb;
}

}  // namespace platform
