// The one writer of image files: header, map, data part and the final
// header; the largest dictionary memory allows, from 2^13 down to 2^10.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/compressor.h"
#include "image/decompressor.h"
#include "image/image_writer.h"

namespace {

using image::ImageHeader;
using image::TrackMap;
using image::WriterStatus;

constexpr size_t TRACK = 4608;  // 720KB

// The t term makes tracks differ, so a swapped or repeated track shows up. The i / 500 term shifts
// the pattern now and then, which keeps it from being a plain 256-byte cycle. Track 1, byte 500:
// 3500 + 31 + 1 = 3532, low byte 204.
std::vector<uint8_t> track_bytes(int t) {
    std::vector<uint8_t> bytes(TRACK);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + t * 31 + i / 500) & 0xFF);
    return bytes;
}

// There is no clipping here, unlike a map built from a range: n must not exceed the number of
// entries in the map.
TrackMap first_tracks(int n) {
    TrackMap map{};
    for (int t = 0; t < n; ++t) map[static_cast<size_t>(t)] = 1;
    return map;
}

// Writes n tracks of the pattern.
WriterStatus write(std::vector<uint8_t>& out, bool compress, int n, platform::Memory& memory) {
    image::VectorImageSink sink(out);
    image::ImageWriter writer(sink, memory);
    // The same map goes into the header, where it sets the sizes, and to start, which writes it
    // out. Both have to agree with the n tracks put below.
    const TrackMap map = first_tracks(n);
    const WriterStatus started = writer.start(image::make_header(0, 144, compress, map, "c"), map);
    // A failed start ends the run before any track is offered, so the caller sees the reason
    // itself, such as NO_MEMORY.
    if (started != WriterStatus::OK) return started;
    for (int t = 0; t < n; ++t)
        if (!writer.put_track(track_bytes(t))) return WriterStatus::WRITE_FAILED;
    // Finish is called for raw files as well; for compressed ones its result also carries write
    // failures that put_track did not report.
    return writer.finish();
}

std::vector<uint8_t> decoded(std::span<const uint8_t> stream) {
    platform::Memory memory;
    image::SpanSource source(stream);
    auto d = std::make_unique<image::Decompressor>();
    // The returned window is where the decompressor leaves its output; the loop below reads it
    // again and again through the same pointer.
    const auto window = image::decompressor_start(*d, source, memory);
    std::vector<uint8_t> out;
    size_t n;
    // Each read puts n fresh bytes at the start of the window, so they are copied out before the
    // next call overwrites them. Zero ends the stream. The callback runs on corrupt input and
    // fails the test.
    while ((n = image::decompressor_read(*d, [] { ADD_FAILURE() << "corrupt"; })) > 0)
        out.insert(out.end(), window->begin(), window->begin() + static_cast<std::ptrdiff_t>(n));
    image::decompressor_end(*d);
    return out;
}

TEST(ImageWriter, AFileIsItsHeaderMapAndTracksWithTheFinalSizes) {
    // The plain bytes of the three tracks in order. They are the expected data part of the raw
    // file and the expected result of unpacking the compressed one.
    std::vector<uint8_t> tracks;
    for (int t = 0; t < 3; ++t) {
        const auto b = track_bytes(t);
        tracks.insert(tracks.end(), b.begin(), b.end());
    }
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "raw");
        platform::Memory memory;
        std::vector<uint8_t> file;
        ASSERT_EQ(write(file, compress, 3, memory), WriterStatus::OK);
        ImageHeader expected = image::make_header(0, 144, compress, first_tracks(3), "c");
        // The data part begins behind header and map and runs to the end of the file, so its
        // length is the true stored length in both modes.
        const std::span<const uint8_t> data(file.begin() + image::IMAGE_DATA_OFFSET, file.end());
        if (compress) {
            // A compressed header cannot have its final sizes before the data is written, so the
            // expectation is completed here from the file just made. The raw one already has them
            // from make_header.
            image::finish_compressed_header(expected, static_cast<uint32_t>(tracks.size()),
                                            static_cast<uint32_t>(data.size()));
            EXPECT_EQ(decoded(data), tracks);
        } else {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), tracks.begin(), tracks.end()));
        }
        const image::HeaderBytes header = image::encode_header(expected);
        // Compares the header as it stands in the file after finish. If the writer left the
        // preliminary sizes of a compressed file in place, this would fail.
        EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
        const TrackMap map = first_tracks(3);
        EXPECT_TRUE(std::equal(map.begin(), map.end(), file.begin() + image::IMAGE_HEADER_SIZE));
    }
}

TEST(ImageWriter, TheLargestDictionaryThatFitsIsTaken) {
    // For each size, a first run measures what the compressor takes, and a second gives the writer
    // exactly that much. Starting from the largest size, the writer then has to step down to this
    // one.
    for (unsigned bits = image::DICT_BITS_MIN; bits <= image::DICT_BITS_MAX; ++bits) {
        SCOPED_TRACE(bits);
        // Exactly what a start with this dictionary takes of each heap.
        platform::Memory measure;
        std::vector<uint8_t> reference;
        image::VectorSink reference_sink(reference);
        auto c = std::make_unique<image::Compressor>();
        // The near and the far heap are measured apart, because a start draws on both and a
        // shortage in either can rule a dictionary out.
        const size_t near = measure.near_heap.free_bytes();
        const size_t far = measure.far_heap.free_bytes();
        ASSERT_TRUE(image::compressor_start(*c, reference_sink, bits, measure));
        const size_t near_used = near - measure.near_heap.free_bytes();
        const size_t far_used = far - measure.far_heap.free_bytes();
        // The reference stream gets the same three tracks in the same portions as the writer will
        // get them.
        for (int t = 0; t < 3; ++t) image::compressor_put_bytes(*c, track_bytes(t).data(), TRACK);
        ASSERT_TRUE(image::compressor_finish(*c).output_ok);

        platform::Memory tight;
        tight.near_heap.set_free_bytes(near_used);
        tight.far_heap.set_free_bytes(far_used);
        std::vector<uint8_t> file;
        ASSERT_EQ(write(file, true, 3, tight), WriterStatus::OK);
        // Equality with the reference stream is what shows which dictionary was used: the
        // reference was made with exactly this number of bits.
        EXPECT_TRUE(std::equal(file.begin() + image::IMAGE_DATA_OFFSET, file.end(), reference.begin(), reference.end()));
        EXPECT_EQ(tight.near_heap.free_bytes(), near_used) << "the compressor's memory is back";
        // With a minimum of 10 bits the near heap is set to 2 << 10 = 2048 bytes. The file is
        // cleared first so that the emptiness check speaks for the second write alone.
        if (bits == image::DICT_BITS_MIN) {
            // Not even the smallest dictionary's text fits.
            tight.near_heap.set_free_bytes(2 << image::DICT_BITS_MIN);
            file.clear();
            EXPECT_EQ(write(file, true, 3, tight), WriterStatus::NO_MEMORY);
            EXPECT_TRUE(file.empty()) << "nothing is written without a dictionary";
        }
    }
}

// A sink that takes a number of bytes, then refuses.
class FullSink final : public image::ImageSink {
public:
    explicit FullSink(size_t room) : room_(room) {}
    // A refused write leaves the room as it was, so a later and smaller write can still be taken.
    // Nothing is stored; the tests look at the reported status.
    bool write(std::span<const uint8_t> bytes) override {
        if (bytes.size() > room_) return false;
        room_ -= bytes.size();
        return true;
    }
    // Rewriting the header succeeds, so a failure seen in the test can only come from write.
    bool rewrite_header(const ImageHeader&) override { return true; }

private:
    size_t room_;
};

TEST(ImageWriter, ARefusedWriteIsReported) {
    const TrackMap map = first_tracks(3);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "raw");
        platform::Memory memory;
        // Room for header and map plus 100 bytes: start succeeds in both modes, while one raw
        // track of 4608 bytes is already too much.
        FullSink sink(image::IMAGE_DATA_OFFSET + 100);
        image::ImageWriter writer(sink, memory);
        ASSERT_EQ(writer.start(image::make_header(0, 144, compress, map, ""), map), WriterStatus::OK);
        bool taken = true;
        // put_track stands before the && so that it is called for all three tracks even after one
        // was refused.
        for (int t = 0; t < 3; ++t) taken = writer.put_track(track_bytes(t)) && taken;
        EXPECT_EQ(taken, compress) << "a raw track is refused at once";
        // The two modes report differently. Raw output tells of the refusal through put_track and
        // finish still answers OK, so a caller must keep the results of put_track. Compressed
        // output accepts the tracks and gives the failure at finish.
        EXPECT_EQ(writer.finish(), compress ? WriterStatus::WRITE_FAILED : WriterStatus::OK);
    }
}

}  // namespace
