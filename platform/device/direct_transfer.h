#pragma once
// Whole transfers on a device opened with O_DIRECT: the kernel moves data
// only from aligned memory, so it goes through a bounce buffer of ours, in
// pieces, each repeated until all of it has moved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace platform::device {

class DirectTransfer {
public:
    // 0, or the errno: the call's, EIO when the device moves nothing more
    // (past its end), ENOMEM when no buffer can be had.
    [[nodiscard]] int read(int fd, uint64_t offset, std::span<uint8_t> data);
    [[nodiscard]] int write(int fd, uint64_t offset, std::span<const uint8_t> data);

private:
    struct Free {
        void operator()(uint8_t* data) const { std::free(data); }
    };
    // The buffer for a piece of up to length bytes; nullptr when it cannot
    // be had.
    uint8_t* bounce(size_t length);

    std::unique_ptr<uint8_t, Free> bounce_;
    size_t bounce_size_ = 0;
};

}  // namespace platform::device
