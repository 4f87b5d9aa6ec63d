#pragma once
// Image files and their compressed stream to and from an open DOS file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_writer.h"
#include "image/stream_io.h"
#include "platform/dos.h"

namespace image {

class DosFileSink final : public ImageSink {
public:
    DosFileSink(platform::Dos& dos, int handle) : dos_(dos), handle_(handle) {}
    bool write(std::span<const uint8_t> bytes) override;
    bool rewrite_header(const ImageHeader& header) override;
    // The disk took fewer bytes than given: it is full.
    bool disk_full() const { return disk_full_; }

private:
    platform::Dos& dos_;
    int handle_;
    bool disk_full_ = false;
};

class DosFileSource final : public InputSource {
public:
    DosFileSource(platform::Dos& dos, int handle) : dos_(dos), handle_(handle) {}
    size_t read(std::span<uint8_t> buffer) override;
    bool failed() const { return failed_; }

private:
    platform::Dos& dos_;
    int handle_;
    bool failed_ = false;
};

}  // namespace image
