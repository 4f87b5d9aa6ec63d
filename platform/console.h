#pragma once
// DOS fast console output (used only outside the full-screen interface).
#include <cstdint>

namespace platform {

class Console {
public:
    virtual ~Console() = default;
    virtual void put_byte(uint8_t byte) = 0;
};

}  // namespace platform
