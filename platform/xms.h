#pragma once
// Extended memory behind an XMS driver, modelled with a budget in KB.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform {

class Xms {
public:
    static constexpr unsigned DEFAULT_KB = 16 * 1024;

    bool present() const { return present_; }
    // Function 08h: largest free block and total free, in KB.
    unsigned largest_free_kb() const;
    unsigned total_free_kb() const { return free_kb_; }
    // Function 09h: a handle (never 0), or nothing when the request is larger
    // than the largest free block.
    [[nodiscard]] std::optional<uint16_t> allocate(unsigned kb);
    // Function 0Ah.
    [[nodiscard]] bool release(uint16_t handle);
    // Function 0Bh between conventional memory and a block; false when the
    // handle or the range is invalid, or a move fault was injected.
    [[nodiscard]] bool move_in(uint16_t handle, uint32_t offset, const uint8_t* source, uint32_t length);
    [[nodiscard]] bool move_out(uint16_t handle, uint32_t offset, uint8_t* destination, uint32_t length);

    // Set-up by the launcher or a test.
    void configure(bool present, unsigned free_kb, unsigned largest_block_kb);
    void set_move_fault(bool fail) { fail_moves_ = fail; }
    size_t block_count() const { return blocks_.size(); }

private:
    bool present_ = true;
    unsigned free_kb_ = DEFAULT_KB;
    unsigned largest_limit_kb_ = DEFAULT_KB;
    bool fail_moves_ = false;
    uint16_t next_handle_ = 1;
    std::map<uint16_t, std::vector<uint8_t>> blocks_;
};

}  // namespace platform
