#pragma once
// The part of a running stream that decides the symbols still to come,
// taken while the compressor waits for input. Two runs over the same
// input are in the same state when their trees hold the same strings with
// the same positions, whatever the node numbers and chain orders: from
// there on they decide the same symbols, so one run may go on for the other.
#include <cstdint>
#include <memory>

#include "image/compressor.h"

namespace image {

struct SearchState {
    Compressor::State state = Compressor::State::IDLE;
    unsigned dict_bits = 0;
    unsigned pos = 0;
    int ahead = 0;
    unsigned match_len = 0, match_pos = 0, prev_match_len = 0, prev_match_pos = 0, skip_left = 0;
    uint64_t fingerprint = 0;  // of the internal nodes, whatever their numbers
    // The node block as far as a comparison reads it; the backward links
    // are left out (never written, so never faulted in).
    std::unique_ptr<uint8_t[]> nodes;
};

// Without the tables, the state compares as different from every other.
[[nodiscard]] SearchState save_search_state(const Compressor& c, bool with_tables = true);
// Both must have run over the same input up to the same slide.
[[nodiscard]] bool same_search_state(const Compressor& c, const SearchState& s);

}  // namespace image
