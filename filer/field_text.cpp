/*
 * Makes arbitrary bytes fit to show in a field, counting one cell for each byte.
 */
#include "filer/field_text.h"

#include <cstdint>

#include "ui/keys.h"

namespace filer {

namespace {

bool is_control(uint8_t b) { return b < 0x20 || b == 0x7F; }

bool is_trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

}  // namespace

std::string field_text(std::string_view bytes, size_t width) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && out.size() < width;) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (ui::is_key_lead_byte(b) && i + 1 < bytes.size() && is_trail_byte(static_cast<uint8_t>(bytes[i + 1]))) {
            // A pair is never split: at width 2, a letter followed by a pair gives the letter
            // alone.
            if (out.size() + 2 > width) break;
            out.append(bytes.substr(i, 2));
            i += 2;
            continue;
        }
        out += is_control(b) || ui::is_key_lead_byte(b) ? ' ' : static_cast<char>(b);
        ++i;
    }
    return out;
}

}  // namespace filer
