/*
 * Moves a whole span between the caller and a device in pieces of at most CHUNK bytes. read fills
 * the bounce buffer completely and then copies it out; write copies in and then drains it. The
 * buffer is kept from call to call, so one object can serve only one transfer at a time.
 */
#include "platform/device/direct_transfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::device {

namespace {

// Larger than any logical sector size and a multiple of each.
constexpr size_t ALIGNMENT = 4096;
// Transfers go through the bounce buffer in pieces of at most this.
constexpr size_t CHUNK = 256 * 1024;

}  // namespace

uint8_t* DirectTransfer::bounce(size_t length) {
    if (bounce_size_ < length) {
        // aligned_alloc wants a multiple of the alignment: 5000 bytes become 8192.
        const size_t size = (length + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        bounce_.reset(static_cast<uint8_t*>(std::aligned_alloc(ALIGNMENT, size)));
        // After a failed allocation the size is 0, so the next call tries again.
        bounce_size_ = bounce_ ? size : 0;
    }
    return bounce_.get();
}

int DirectTransfer::read(int fd, uint64_t offset, std::span<uint8_t> data) {
    for (size_t done = 0; done < data.size();) {
        const size_t chunk = std::min(data.size() - done, CHUNK);
        uint8_t* buffer = bounce(chunk);
        if (buffer == nullptr) return ENOMEM;
        for (size_t got = 0; got < chunk;) {
            const ssize_t n = ::pread(fd, buffer + got, chunk - got, static_cast<off_t>(offset + done + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return EIO;  // past the end: no progress
            got += static_cast<size_t>(n);
        }
        // Copied only once the piece is complete; after an error, data holds the earlier pieces
        // and nothing of this one.
        std::memcpy(data.data() + done, buffer, chunk);
        done += chunk;
    }
    return 0;
}

int DirectTransfer::write(int fd, uint64_t offset, std::span<const uint8_t> data) {
    for (size_t done = 0; done < data.size();) {
        const size_t chunk = std::min(data.size() - done, CHUNK);
        uint8_t* buffer = bounce(chunk);
        if (buffer == nullptr) return ENOMEM;
        std::memcpy(buffer, data.data() + done, chunk);
        for (size_t put = 0; put < chunk;) {
            const ssize_t n = ::pwrite(fd, buffer + put, chunk - put, static_cast<off_t>(offset + done + put));
            if (n < 0 && errno == EINTR) continue;
            // Pieces written before the error stay on the medium.
            if (n < 0) return errno;
            if (n == 0) return EIO;
            put += static_cast<size_t>(n);
        }
        done += chunk;
    }
    return 0;
}

}  // namespace platform::device
