#pragma once
// Runs of the encoder whose symbols are logged instead of coded, and the
// replay of logged symbols into a block coder: a thread encodes a stretch
// of the input on its own, and its symbols are coded into the stream later
// (or not at all).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/block_coder.h"
#include "image/compressor.h"

namespace image {

// A literal is its byte, a match its length symbol (256 to 509) plus the
// distance minus 1 shifted left by 9.
using SymbolLog = std::vector<uint32_t>;

inline bool logged_literal(uint32_t symbol) { return symbol < 256; }

// As compressor_put_bytes, with the symbols appended to log; c's coder is
// never used. Every call on a stream must give the same log.
void log_put_bytes(Compressor& c, SymbolLog& log, const uint8_t* bytes, size_t n);
// As compressor_finish: the rest of the input's symbols go to the log, and
// the memory is freed.
void log_finish(Compressor& c, SymbolLog& log);

// Codes the symbols into the coder's blocks, as the encoder would have.
void code_logged_symbols(BlockCoder& coder, std::span<const uint32_t> symbols);

}  // namespace image
