#pragma once
// CMOS RAM as ports 70h/71h show it. Register 10h holds the diskette drive
// types: high nibble drive A:, low nibble drive B: (0 none, 2 1.2 MB, 4 1.44 MB).
#include <array>
#include <cstdint>

namespace platform {

inline constexpr uint8_t CMOS_DRIVE_TYPES = 0x10;
inline constexpr uint8_t CMOS_TYPE_NONE = 0;
inline constexpr uint8_t CMOS_TYPE_1200K = 2;
inline constexpr uint8_t CMOS_TYPE_1440K = 4;

class Cmos {
public:
    Cmos() { registers_[CMOS_DRIVE_TYPES] = (CMOS_TYPE_1440K << 4) | CMOS_TYPE_1200K; }
    uint8_t read(uint8_t reg) const { return registers_[reg & 0x7F]; }
    void write(uint8_t reg, uint8_t value) { registers_[reg & 0x7F] = value; }

private:
    std::array<uint8_t, 128> registers_{};
};

}  // namespace platform
