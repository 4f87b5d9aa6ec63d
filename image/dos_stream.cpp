/*
 * Connects the compressed stream and the image header to an open DOS file handle, which the code
 * here neither opens nor closes.
 */
#include "image/dos_stream.h"

namespace image {

bool DosFileSink::write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const auto put = dos_.write(handle_, bytes.data() + done, bytes.size() - done);
        if (!put.ok()) return false;
        // A write of nothing would otherwise repeat this loop forever.
        if (put.value == 0) {
            disk_full_ = true;
            return false;
        }
        done += put.value;
    }
    return true;
}

bool DosFileSink::rewrite_header(const ImageHeader& header) {
    return rewrite_image_header(dos_, handle_, header) == ImageStatus::OK;
}

size_t DosFileSource::read(std::span<uint8_t> buffer) {
    const auto got = dos_.read(handle_, buffer.data(), buffer.size());
    // The decompressor takes 0 for the end of input, so only failed() tells an error apart.
    if (!got.ok()) {
        failed_ = true;
        return 0;
    }
    return got.value;
}

}  // namespace image
