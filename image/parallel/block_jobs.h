#pragma once
// Coding the blocks after the caller's run apart: once every run is done,
// the symbols left are cut where the stream's blocks would start, each
// block is coded by whichever thread takes it, and the bits are appended
// to the stream in order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/block_coder.h"
#include "platform/memory.h"

namespace image::parallel {

using Pieces = std::vector<std::span<const uint32_t>>;  // symbols over one log or more

struct BlockJob {
    Pieces pieces;                         // its symbols
    std::vector<uint8_t> bytes;            // its bits: whole bytes,
    unsigned tail_count = 0, tail = 0;     // then the rest
    bool coded = false;                    // false: the coder got no memory
    std::atomic<bool> done{false};
};

// What a block coder for a stream's blocks must match.
struct StreamShape {
    unsigned dist_symbols = 0;
    size_t block_size = 0;
};

// A block coder of a thread's own, for blocks coded apart.
struct ScratchCoder {
    platform::Memory memory;
    BlockCoder coder;
};

// Null when memory is short, or its buffer would be smaller than the
// stream's (a block might not fit then).
[[nodiscard]] std::unique_ptr<ScratchCoder> make_scratch(const StreamShape& stream);

class BlockJobs {
public:
    // The symbols before the first new block into head(), each block after
    // it into a job. False when there is no new block.
    [[nodiscard]] bool cut(const BlockCoder& coder, const Pieces& rest);
    // After a cut that threw: nothing to code apart.
    void clear();

    const Pieces& head() const { return head_; }
    const std::vector<std::unique_ptr<BlockJob>>& jobs() const { return jobs_; }
    bool all_taken() const { return next_job_.load() >= jobs_.size(); }

    // Codes jobs until none is left to take. Without a coder of its own (no
    // memory), the thread marks the jobs it takes done uncoded: they are
    // then coded in place into the stream.
    void take(ScratchCoder* scratch);

private:
    Pieces head_;
    std::vector<std::unique_ptr<BlockJob>> jobs_;
    std::atomic<size_t> next_job_{0};
};

}  // namespace image::parallel
