#pragma once
// Keyboard BIOS and DOS direct console input. Keys are BIOS key words:
// scan code << 8 | character. Extended keys carry character 0.
#include <cstdint>
#include <optional>

namespace platform {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // The waiting key, left in the buffer; nothing when none waits. A host
    // with no key waiting sleeps briefly here, so polling loops stay idle.
    [[nodiscard]] virtual std::optional<uint16_t> peek_key() = 0;
    // Waits for a key and removes it.
    [[nodiscard]] virtual uint16_t read_key_word() = 0;
    // DOS direct console input: waits, removes the key, returns its character.
    [[nodiscard]] uint8_t read_char() { return static_cast<uint8_t>(read_key_word() & 0xFF); }
};

}  // namespace platform
