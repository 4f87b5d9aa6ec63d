/*
 * Records the encoder's literals and matches as packed integers instead of coding them, and later
 * replays such a log into a block coder.
 */
#include "image/parallel/symbol_log.h"

#include <cstring>

#include "image/encoder.h"

namespace image {

namespace {

struct LogSink {
    SymbolLog& log;
    void literal(uint8_t byte) { log.push_back(byte); }
    // The low 9 bits hold the length symbol and the rest the distance: 260 at distance 2 gives 260
    // + 1024 = 1284.
    void match(unsigned length_symbol, unsigned dist) { log.push_back(length_symbol | dist << 9); }
    void end() {}
};

}  // namespace

void log_put_bytes(Compressor& c, SymbolLog& log, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        size_t room = static_cast<size_t>(c.put_end - c.put_next);
        size_t k = n < room ? n : room;
        std::memcpy(c.put_next, bytes, k);
        c.put_next += k;
        bytes += k;
        n -= k;
        // Bytes that don't fill the buffer stay there unencoded until a later call or log_finish.
        if (c.put_next == c.put_end) encode_input(c, LogSink{log});
    }
}

void log_finish(Compressor& c, SymbolLog& log) {
    if (compressor_running(c)) encode_rest(c, LogSink{log});
    (void)compressor_close(c, c.given);
}

void code_logged_symbols(BlockCoder& coder, std::span<const uint32_t> symbols) {
    for (uint32_t s : symbols) {
        if (logged_literal(s)) coder.output_literal(static_cast<uint8_t>(s));
        else coder.output_match(s & 511, s >> 9);
    }
}

}  // namespace image
