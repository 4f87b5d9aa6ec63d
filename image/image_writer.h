#pragma once
// Writing an image file: the header and map, the data part track by track
// (raw, or through the compressor), and at the end the header once more
// with the final sizes. The full-screen save and the command-line
// converter both write through here, so one diskette gives one file.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/compressor.h"
#include "image/image_file.h"
#include "image/stream_io.h"
#include "platform/memory.h"

namespace image {

// Where an image file goes: its bytes in order, then the header again over
// its first 48 bytes.
class ImageSink : public OutputSink {
public:
    [[nodiscard]] virtual bool rewrite_header(const ImageHeader& header) = 0;
};

// An image file in memory (the converter, tests).
class VectorImageSink final : public ImageSink {
public:
    explicit VectorImageSink(std::vector<uint8_t>& out) : out_(out) {}
    bool write(std::span<const uint8_t> bytes) override;
    bool rewrite_header(const ImageHeader& header) override;

private:
    std::vector<uint8_t>& out_;
};

enum class [[nodiscard]] WriterStatus : uint8_t {
    OK,
    NO_MEMORY,     // no dictionary from 2^13 down to 2^10 bytes fits; nothing was written
    WRITE_FAILED,  // the sink refused bytes
};

class ImageWriter {
public:
    ImageWriter(ImageSink& sink, platform::Memory& memory);
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // A compressed file starts the compressor first, with the largest
    // dictionary memory allows; then the header and the map go out.
    WriterStatus start(const ImageHeader& header, const TrackMap& map);
    // One track's bytes, in map order. False when the sink refused a raw
    // track; a compressed stream's refused bytes show at finish.
    [[nodiscard]] bool put_track(std::span<const uint8_t> track);
    // Ends the data part; a compressed file takes the sizes the compressor
    // reports. Then the header is written again.
    WriterStatus finish();

    // As last written (final after finish).
    const ImageHeader& header() const { return header_; }

    // Before start: a compressed data part is kept whole and compressed at
    // finish by the fast compressor (image/fast_compressor.h), into other
    // bytes than the save's.
    void use_fast_compressor() { fast_ = true; }

private:
    ImageSink& sink_;
    platform::Memory& memory_;
    ImageHeader header_;
    // The compressor's memory goes back on every way out, an unwinding
    // Abort included.
    std::unique_ptr<Compressor> compressor_;
    bool fast_ = false;
    std::vector<uint8_t> whole_;  // the data part, for the fast compressor
};

}  // namespace image
