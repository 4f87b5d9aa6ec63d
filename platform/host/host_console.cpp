/*
 * Converts all kept bytes at once, so two-byte characters stay together; a second call then writes
 * nothing.
 */
#include "platform/host/host_console.h"

#include "platform/cp932.h"

namespace platform::host {

void HostConsole::write_out(FILE* output) {
    if (pending_.empty()) return;
    std::string text = cp932_to_utf8(pending_);
    std::fwrite(text.data(), 1, text.size(), output);
    std::fflush(output);
    pending_.clear();
}

}  // namespace platform::host
