/*
 * Reads an image file in two steps. read_zeb_start checks the header against the file's size and
 * works out which tracks have data; read_zeb_diskette and read_zeb_raw then take that result with
 * the whole file. Both begin with a target filled with F6h and let decode_data_part push the data,
 * plain or decompressed, into a callback that lays it over the stored tracks. The ZebStart must be
 * one that read_zeb_start accepted, because later steps look its format up without testing the
 * result.
 */
#include "zebimg/zeb_reader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "disk/format_table.h"
#include "image/decompressor.h"
#include "image/stream_io.h"
#include "platform/memory.h"

namespace zebimg {

namespace {

using Start = Loaded<ZebStart>;

constexpr uint8_t FILL_BYTE = 0xF6;

std::string number(uint64_t n) { return std::to_string(n); }

}  // namespace

std::string track_name(int track) {
    return "track " + std::to_string(track) + " (cylinder " + std::to_string(track / 2) + ", head " +
           std::to_string(track % 2) + ")";
}

Start read_zeb_start(std::span<const uint8_t> start, uint64_t file_size) {
    // Both sizes are tested because start may hold less than the file does. Nothing may be read
    // from start before this, not even the drive and format bytes.
    if (file_size < image::IMAGE_HEADER_SIZE || start.size() < image::IMAGE_HEADER_SIZE)
        return Start::failure("truncated: " + number(file_size) + " bytes, where the header alone takes 48");
    const uint8_t drive = start[5];
    const uint8_t kind = start[6];
    // This check is what allows the format lookup further down to be dereferenced untested.
    if (!disk::format_info(kind)) return Start::failure("format code " + number(kind) + " is none of 144 to 150");
    if (drive > 1) return Start::failure("recorded drive " + number(drive) + " is neither A: nor B:");
    const std::optional<image::ImageHeader> header = image::decode_header(start);
    if (!header) return Start::failure("not an image file");
    if (file_size < image::IMAGE_DATA_OFFSET || start.size() < image::IMAGE_DATA_OFFSET)
        return Start::failure("truncated: " + number(file_size) + " bytes, where header and map take 208");

    ZebStart z;
    z.header = *header;
    std::copy_n(start.begin() + image::IMAGE_HEADER_SIZE, image::TRACK_MAP_SIZE, z.map.begin());
    z.file_size = file_size;
    const disk::FormatInfo& format = *disk::format_info(kind);
    z.track_size = static_cast<uint32_t>(format.bytes_per_track());
    z.last_track = format.last_track();
    // Counting upwards keeps listed ascending, the order in which the data part's tracks are
    // assigned to it.
    for (int t = 0; t <= z.last_track; ++t)
        if (image::is_stored_track(z.map, kind, t)) z.listed.push_back(t);
    const std::vector<int>& listed = z.listed;

    const uint64_t data_size = file_size - image::IMAGE_DATA_OFFSET;
    uint64_t tracks = 0;
    if (image::is_compressed(z.header)) {
        // The header records one more than the stream's length: a stream of 5000 bytes has a
        // stored_size of 5001. A stored_size of 0 would wrap around here, so it is refused
        // separately.
        const uint64_t stream = uint64_t{z.header.stored_size} - 1;
        if (z.header.stored_size == 0 || stream != data_size)
            return Start::failure((data_size < stream ? "truncated: the stream holds " : "the stream holds ") +
                                  number(data_size) + " bytes, the header says " + number(stream));
        if (z.header.raw_size % z.track_size != 0)
            return Start::failure("the header's raw size " + number(z.header.raw_size) + " is no whole number of " +
                                  number(z.track_size) + "-byte tracks");
        tracks = z.header.raw_size / z.track_size;
        // Fewer tracks than the map lists are accepted, but more would have no place to go.
        if (tracks > listed.size())
            return Start::failure("the header's raw size holds " + number(tracks) + " tracks, the map lists " +
                                  number(listed.size()));
    } else {
        // With 9216-byte tracks and five listed, 27648 bytes of data give three stored tracks,
        // while 27700 bytes end inside the fourth and are refused. Bytes after the last listed
        // track are not counted.
        tracks = std::min<uint64_t>(data_size / z.track_size, listed.size());
        // A save stopped early ends after a whole track; anything else was cut.
        if (tracks < listed.size() && data_size % z.track_size != 0)
            return Start::failure("truncated inside " + track_name(listed[static_cast<size_t>(tracks)]));
    }
    // Data is taken to cover the listed tracks from the first on, so the stored ones are a prefix
    // of listed.
    z.stored.assign(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(tracks));
    return Start::success(std::move(z));
}

namespace {

// Puts the data part's bytes into the stored tracks' sectors, in order.
class TrackFiller {
public:
    // Only references are kept, so the diskette and the list must outlive the filler.
    TrackFiller(platform::floppy::Diskette& d, const std::vector<int>& stored) : diskette_(d), stored_(stored) {}

    // False when the bytes go past the last stored track.
    bool put(std::span<const uint8_t> bytes) {
        // Chunks need not match sector bounds, and the position is kept between calls. With
        // 512-byte sectors, a chunk of 1000 bytes fills one sector and 488 bytes of the next,
        // where the following chunk continues.
        while (!bytes.empty()) {
            // Tested only while bytes remain, so data that ends exactly with the last stored track
            // is accepted.
            if (track_ >= stored_.size()) return false;
            const int t = stored_[track_];
            auto& sectors = diskette_.track_for_change(t / 2, t % 2).sectors;
            std::vector<uint8_t>& data = sectors[sector_].data;
            const size_t n = std::min(bytes.size(), data.size() - offset_);
            std::copy_n(bytes.begin(), n, data.begin() + static_cast<std::ptrdiff_t>(offset_));
            bytes = bytes.subspan(n);
            offset_ += n;
            put_ += n;
            // A full sector moves on at once to the next, and after a track's last sector to the
            // next stored track, which need not be its neighbour on the diskette.
            if (offset_ == data.size()) {
                offset_ = 0;
                if (++sector_ == sectors.size()) {
                    sector_ = 0;
                    ++track_;
                }
            }
        }
        return true;
    }
    uint64_t bytes_put() const { return put_; }

private:
    platform::floppy::Diskette& diskette_;
    const std::vector<int>& stored_;
    size_t track_ = 0;
    size_t sector_ = 0;
    size_t offset_ = 0;
    uint64_t put_ = 0;
};

// Every track of the format formatted and empty.
platform::floppy::Diskette blank_diskette(const ZebStart& z) {
    using namespace platform::floppy;
    const disk::FormatInfo& format = *disk::format_info(z.header.format_kind);
    const uint8_t size_code = format.sector_size == 1024 ? 3 : 2;
    // The density is judged from a trial track in the format's layout, as it must be known before
    // the diskette is made; the data rate follows from it.
    const bool hd = is_hd_layout(make_track(0, 0, format.sectors_per_track, size_code, FILL_BYTE));
    Diskette d(hd ? Density::HD : Density::DD);
    const DataRate rate = hd ? DataRate::KBPS_500 : DataRate::KBPS_250;
    for (int t = 0; t <= z.last_track; ++t)
        d.set_track(t / 2, t % 2, make_track(t / 2, t % 2, format.sectors_per_track, size_code, FILL_BYTE, rate));
    return d;
}

}  // namespace

namespace {

// Hands the data part's stored bytes to put, in order; put returns false for
// bytes past the last stored track. Empty, or why the data part is unusable.
std::string decode_data_part(const ZebStart& z, std::span<const uint8_t> file,
                             const std::function<bool(std::span<const uint8_t>)>& put) {
    // Widened to 64 bits before multiplying, so the product is not limited to 32.
    const uint64_t needed = uint64_t{z.stored.size()} * z.track_size;
    if (file.size() < image::IMAGE_DATA_OFFSET) return "truncated";
    const std::span<const uint8_t> part = file.subspan(image::IMAGE_DATA_OFFSET);
    if (!image::is_compressed(z.header)) {
        if (part.size() < needed) return "truncated";
        (void)put(part.first(static_cast<size_t>(needed)));
        // An empty string means success here and at the end.
        return {};
    }
    platform::Memory memory;
    image::SpanSource source(part);
    auto decoder = std::make_unique<image::Decompressor>();
    const auto window = image::decompressor_start(*decoder, source, memory);
    if (!window) return "no memory for the decompressor";
    bool corrupt = false;
    bool longer = false;
    uint64_t given = 0;
    const image::DecodeErrorHandler on_error = [&corrupt] { corrupt = true; };
    size_t n;
    // The order of the test matters: once put has refused bytes, nothing more is decoded. A read
    // of 0 bytes ends the loop.
    while (!longer && (n = image::decompressor_read(*decoder, on_error)) > 0) {
        // Each read leaves its output at the front of the window, so put has to copy the bytes
        // before the next read.
        longer = !put(window->first(n));
        given += n;
    }
    // Read before the decoder is ended. The error returns wait until after that call, so every
    // outcome of the loop passes through it.
    const bool cut_short = decoder->cut_short;
    image::decompressor_end(*decoder);
    // Corruption is reported first, since a damaged stream may also come out too long or too
    // short.
    if (corrupt) return "corrupt stream";
    if (longer) return "the stream holds more than the header's raw size of " + number(needed);
    if (given < needed || cut_short)
        return "stream cut short: " + number(given) + " of " + number(needed) + " bytes";
    return {};
}

}  // namespace

Loaded<platform::floppy::Diskette> read_zeb_diskette(const ZebStart& z, std::span<const uint8_t> file) {
    using Result = Loaded<platform::floppy::Diskette>;
    // Starting from a complete blank diskette leaves the tracks without data formatted and empty.
    platform::floppy::Diskette d = blank_diskette(z);
    TrackFiller filler(d, z.stored);
    const std::string problem =
        decode_data_part(z, file, [&filler](std::span<const uint8_t> bytes) { return filler.put(bytes); });
    // By now some tracks may have been filled; on failure the partly filled diskette is dropped,
    // not returned.
    if (!problem.empty()) return Result::failure(problem);
    d.mark_saved();
    return Result::success(std::move(d));
}

Loaded<std::vector<uint8_t>> read_zeb_raw(const ZebStart& z, std::span<const uint8_t> file) {
    using Result = Loaded<std::vector<uint8_t>>;
    // The raw image is the tracks in order, those not stored as a format
    // leaves them: the same bytes as the diskette saved raw.
    std::vector<uint8_t> raw(static_cast<size_t>(z.last_track + 1) * z.track_size, FILL_BYTE);
    // Counts places in z.stored, not tracks of the diskette; offset is the position within that
    // track and both last from one chunk to the next.
    size_t track = 0;
    size_t offset = 0;
    const std::string problem = decode_data_part(z, file, [&](std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            if (track >= z.stored.size()) return false;
            const size_t n = std::min<size_t>(bytes.size(), z.track_size - offset);
            // The target is found from the track's own number, which leaves gaps at F6h: with
            // tracks 0 and 3 stored and 9216-byte tracks, the second one starts at byte 27648.
            std::copy_n(bytes.begin(), n, raw.begin() + static_cast<std::ptrdiff_t>(
                                                            static_cast<size_t>(z.stored[track]) * z.track_size + offset));
            bytes = bytes.subspan(n);
            offset += n;
            if (offset == z.track_size) {
                offset = 0;
                ++track;
            }
        }
        return true;
    });
    if (!problem.empty()) return Result::failure(problem);
    return Result::success(std::move(raw));
}

}  // namespace zebimg
