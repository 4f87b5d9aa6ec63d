/*
 * Decodes a compressed image step by step and builds a diskette from what is decoded so far.
 * decode() appends to data_ and raises tracks_; diskette() uses only those whole tracks. A later
 * decode() goes on from where the last one stopped.
 */
#include "zebimg/zeb_prefix.h"

#include <algorithm>

#include "image/image_file.h"
#include "platform/floppy/zeb_container.h"

namespace zebimg {

ZebPrefix::ZebPrefix(const ZebStart& start, std::span<const uint8_t> file)
    : start_(start), file_(file),
      source_(file.size() > image::IMAGE_DATA_OFFSET ? file.subspan(image::IMAGE_DATA_OFFSET)
                                                      : std::span<const uint8_t>()),
      decoder_(std::make_unique<image::Decompressor>()) {
    const auto window = image::decompressor_start(*decoder_, source_, memory_);
    if (window) window_ = *window;
    else failed_ = true;
}

ZebPrefix::~ZebPrefix() { image::decompressor_end(*decoder_); }

bool ZebPrefix::decode(size_t tracks) {
    tracks = std::min(tracks, start_.stored.size());
    const size_t wanted = tracks * start_.track_size;
    const image::DecodeErrorHandler on_error = [this] { failed_ = true; };
    // Once failed_ is set it stays set, so later calls return false even for tracks already
    // decoded, while tracks_ keeps its count.
    while (!failed_ && data_.size() < wanted) {
        const size_t n = image::decompressor_read(*decoder_, on_error);
        if (n == 0) break;
        // Each read leaves its n bytes at the start of the window, so they are copied out before
        // the next read.
        data_.insert(data_.end(), window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (failed_ || data_.size() < wanted) return false;
    // Asking for fewer tracks than before does not lower the count.
    tracks_ = std::max(tracks_, tracks);
    return true;
}

Loaded<platform::floppy::Diskette> ZebPrefix::diskette() const {
    // The decoded tracks as the data part of a file that stores only them.
    ZebStart prefix = start_;
    prefix.header.compressed = 0;
    prefix.stored.resize(tracks_);
    std::vector<uint8_t> file(file_.begin(), file_.begin() + image::IMAGE_DATA_OFFSET);
    // data_ can end inside a track, so only tracks_ whole ones are copied.
    file.insert(file.end(), data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(tracks_ * start_.track_size));
    Loaded<platform::floppy::Diskette> diskette = platform::floppy::zeb_diskette(prefix, file);
    if (!diskette.ok()) return diskette;
    for (size_t k = tracks_; k < start_.stored.size(); ++k) {
        const int t = start_.stored[k];
        diskette.value->set_track(t / platform::floppy::HEADS, t % platform::floppy::HEADS, {});
    }
    return diskette;
}

}  // namespace zebimg
