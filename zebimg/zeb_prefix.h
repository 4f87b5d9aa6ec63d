#pragma once
// A compressed zeb file decoded only as far as asked: the tracks it stores
// first, as a diskette whose stored tracks not decoded yet are unformatted,
// so that anything reading one of them fails instead of seeing other bytes.
// What reads only decoded tracks sees what a full decode would show.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/decompressor.h"
#include "zebimg/input_file.h"

namespace zebimg {

class ZebPrefix {
public:
    // start is the file's (compressed); file its bytes, kept by the caller.
    ZebPrefix(const ZebStart& start, std::span<const uint8_t> file);
    ~ZebPrefix();
    ZebPrefix(const ZebPrefix&) = delete;
    ZebPrefix& operator=(const ZebPrefix&) = delete;

    // Decodes until `tracks` of the stored tracks are whole, or all of them.
    // False when the stream does not read that far (the full decode says why).
    [[nodiscard]] bool decode(size_t tracks);
    size_t tracks() const { return tracks_; }
    bool complete() const { return tracks_ == start_.stored.size(); }

    // The diskette as far as decoded.
    [[nodiscard]] Loaded<platform::floppy::Diskette> diskette() const;

private:
    const ZebStart& start_;
    std::span<const uint8_t> file_;
    image::SpanSource source_;
    platform::Memory memory_;
    std::unique_ptr<image::Decompressor> decoder_;
    std::span<const uint8_t> window_;
    bool failed_ = false;
    std::vector<uint8_t> data_;  // the data part decoded so far
    size_t tracks_ = 0;
};

}  // namespace zebimg
