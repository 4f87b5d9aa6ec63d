/*
 * Lays out an image file through a sink: one 208-byte unit of header and map, the track data, then
 * the header again over the start. The calls must come in the order start, put_track, finish.
 * Whether start left a compressor decides if tracks reach the sink as they are or go through it.
 * Compressed sizes are known only at the end, so finish puts them into the kept header.
 */
#include "image/image_writer.h"

#include <algorithm>
#include <array>

#include "image/fast_compressor.h"

namespace image {

bool VectorImageSink::write(std::span<const uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return true;
}

bool VectorImageSink::rewrite_header(const ImageHeader& header) {
    // Overwrites in place, so the first 48 bytes must be there already.
    if (out_.size() < IMAGE_HEADER_SIZE) return false;
    const HeaderBytes bytes = encode_header(header);
    std::copy(bytes.begin(), bytes.end(), out_.begin());
    return true;
}

ImageWriter::ImageWriter(ImageSink& sink, platform::Memory& memory) : sink_(sink), memory_(memory) {}

WriterStatus ImageWriter::start(const ImageHeader& header, const TrackMap& map) {
    header_ = header;
    compressor_.reset();
    if (is_compressed(header)) {
        auto compressor = std::make_unique<Compressor>();
        bool started = false;
        // Tries the largest dictionary first and steps down; the header goes out only after one
        // fits.
        for (unsigned bits = DICT_BITS_MAX; bits >= DICT_BITS_MIN && !started; --bits)
            started = compressor_start(*compressor, sink_, bits, memory_);
        if (!started) return WriterStatus::NO_MEMORY;
        compressor_ = std::move(compressor);
    }
    std::array<uint8_t, IMAGE_DATA_OFFSET> unit{};
    const HeaderBytes bytes = encode_header(header);
    std::copy(bytes.begin(), bytes.end(), unit.begin());
    std::copy(map.begin(), map.end(), unit.begin() + IMAGE_HEADER_SIZE);
    return sink_.write(unit) ? WriterStatus::OK : WriterStatus::WRITE_FAILED;
}

bool ImageWriter::put_track(std::span<const uint8_t> track) {
    if (!compressor_) return sink_.write(track);
    if (fast_) {
        whole_.insert(whole_.end(), track.begin(), track.end());
        return true;
    }
    compressor_put_bytes(*compressor_, track.data(), track.size());
    return true;
}

WriterStatus ImageWriter::finish() {
    if (compressor_) {
        const CompressResult result = fast_ ? compress_fast(*compressor_, whole_) : compressor_finish(*compressor_);
        compressor_.reset();
        std::vector<uint8_t>().swap(whole_);
        if (!result.output_ok) return WriterStatus::WRITE_FAILED;
        // finish_compressed_header adds one to the output count itself: a stored_size of 501 goes
        // in as 500.
        finish_compressed_header(header_, result.given, result.stored_size - 1);
    }
    return sink_.rewrite_header(header_) ? WriterStatus::OK : WriterStatus::WRITE_FAILED;
}

}  // namespace image
