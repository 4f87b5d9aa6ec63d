#pragma once
// DOS console output on the host. While the screen is full-screen the bytes
// are kept; once the terminal is restored they go to the output as UTF-8.
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace platform::host {

class HostConsole : public platform::Console {
public:
    void put_byte(uint8_t byte) override { pending_ += static_cast<char>(byte); }
    // Writes what was collected (CP932 converted to UTF-8) and forgets it.
    void write_out(FILE* output);
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
};

}  // namespace platform::host
