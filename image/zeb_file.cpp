/*
 * Turns the bytes of an image file into the tracks they hold, and tracks back into such a file.
 * read_zeb_start comes first: it checks header and map against the file size and yields the
 * ZebStart from which both decoding functions take track size, count and order. decode_zeb_data
 * passes the data part, raw or decompressed, to a callback; read_zeb_raw supplies one that puts
 * the pieces at their tracks' places in a full diskette image. write_zeb goes the other way
 * through ImageWriter.
 */
#include "image/zeb_file.h"

#include <algorithm>
#include <memory>

#include "image/decompressor.h"
#include "image/image_writer.h"
#include "image/stream_io.h"

namespace image {

namespace {

std::string number(uint64_t n) { return std::to_string(n); }

}  // namespace

std::string track_name(int track) {
    return "track " + std::to_string(track) + " (cylinder " + std::to_string(track / 2) + ", head " +
           std::to_string(track % 2) + ")";
}

std::optional<ZebStart> read_zeb_start(std::span<const uint8_t> start, uint64_t file_size, std::string& error) {
    auto failure = [&error](std::string why) {
        error = std::move(why);
        return std::nullopt;
    };
    // Both lengths count: file_size is what the caller reports, start is what the lines below
    // index.
    if (file_size < IMAGE_HEADER_SIZE || start.size() < IMAGE_HEADER_SIZE)
        return failure("truncated: " + number(file_size) + " bytes, where the header alone takes 48");
    // Drive and format code are tested as raw bytes before decode_header, so that the message can
    // name the bad value.
    const uint8_t drive = start[5];
    const uint8_t kind = start[6];
    const std::optional<TrackLayout> layout = track_layout(kind);
    if (!layout) return failure("format code " + number(kind) + " is none of 144 to 150");
    if (drive > 1) return failure("recorded drive " + number(drive) + " is neither A: nor B:");
    const std::optional<ImageHeader> header = decode_header(start);
    if (!header) return failure("not an image file");
    if (file_size < IMAGE_DATA_OFFSET || start.size() < IMAGE_DATA_OFFSET)
        return failure("truncated: " + number(file_size) + " bytes, where header and map take 208");

    ZebStart z;
    z.header = *header;
    std::copy_n(start.begin() + IMAGE_HEADER_SIZE, TRACK_MAP_SIZE, z.map.begin());
    z.file_size = file_size;
    z.track_size = layout->track_size;
    z.last_track = layout->last_track;
    // Map entries past the format's last track are not looked at, so every listed track has a
    // place in the raw image.
    for (int t = 0; t <= z.last_track; ++t)
        if (is_stored_track(z.map, kind, t)) z.listed.push_back(t);
    const std::vector<int>& listed = z.listed;

    const uint64_t data_size = file_size - IMAGE_DATA_OFFSET;
    uint64_t tracks = 0;
    if (is_compressed(z.header)) {
        // The header counts one more than the stream's length: a stored_size of 1001 goes with
        // 1000 bytes after header and map.
        const uint64_t stream = uint64_t{z.header.stored_size} - 1;
        if (z.header.stored_size == 0 || stream != data_size)
            return failure((data_size < stream ? "truncated: the stream holds " : "the stream holds ") +
                           number(data_size) + " bytes, the header says " + number(stream));
        if (z.header.raw_size % z.track_size != 0)
            return failure("the header's raw size " + number(z.header.raw_size) + " is no whole number of " +
                           number(z.track_size) + "-byte tracks");
        tracks = z.header.raw_size / z.track_size;
        // Fewer tracks than the map lists are accepted; stored then holds just the first of them.
        if (tracks > listed.size())
            return failure("the header's raw size holds " + number(tracks) + " tracks, the map lists " +
                           number(listed.size()));
    } else {
        // With 4608-byte tracks and three or more listed, 9216 bytes give two stored tracks, while
        // 10000 bytes leave a rest of 784 and fail in the third. Once all listed tracks are there,
        // bytes after them are ignored.
        tracks = std::min<uint64_t>(data_size / z.track_size, listed.size());
        // A save stopped early ends after a whole track; anything else was cut.
        if (tracks < listed.size() && data_size % z.track_size != 0)
            return failure("truncated inside " + track_name(listed[static_cast<size_t>(tracks)]));
    }
    z.stored.assign(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(tracks));
    return z;
}

// Bytes reach put before the whole stream has been judged, so a caller that gets a message back
// must discard what put has received.
std::string decode_zeb_data(const ZebStart& z, std::span<const uint8_t> file, const StoredBytes& put) {
    const uint64_t needed = uint64_t{z.stored.size()} * z.track_size;
    if (file.size() < IMAGE_DATA_OFFSET) return "truncated";
    const std::span<const uint8_t> part = file.subspan(IMAGE_DATA_OFFSET);
    if (!is_compressed(z.header)) {
        // The count in z came from the reported file size; this holds it against the bytes really
        // at hand.
        if (part.size() < needed) return "truncated";
        (void)put(part.first(static_cast<size_t>(needed)));
        return {};
    }
    platform::Memory memory;
    SpanSource source(part);
    auto decoder = std::make_unique<Decompressor>();
    const auto window = decompressor_start(*decoder, source, memory);
    if (!window) return "no memory for the decompressor";
    bool corrupt = false;
    bool longer = false;
    uint64_t given = 0;
    const DecodeErrorHandler on_error = [&corrupt] { corrupt = true; };
    size_t n;
    while (!longer && (n = decompressor_read(*decoder, on_error)) > 0) {
        // Each read leaves its bytes at the start of the window. Only a refusal by put reveals a
        // stream that is too long, since the total is later tested only for being too small.
        longer = !put(window->first(n));
        given += n;
    }
    const bool cut_short = decoder->cut_short;
    decompressor_end(*decoder);
    // Corruption is reported first, because the byte count of a damaged stream says nothing about
    // its length.
    if (corrupt) return "corrupt stream";
    if (longer) return "the stream holds more than the header's raw size of " + number(needed);
    if (given < needed || cut_short) return "stream cut short: " + number(given) + " of " + number(needed) + " bytes";
    return {};
}

std::optional<std::vector<uint8_t>> read_zeb_raw(const ZebStart& z, std::span<const uint8_t> file,
                                                 std::string& error) {
    // The tracks in order, those not stored as a format leaves them: the
    // same bytes as the diskette saved raw.
    std::vector<uint8_t> raw(static_cast<size_t>(z.last_track + 1) * z.track_size, BLANK_FILL);
    // The place reached is kept between calls, as pieces need not end with a track. With 4608-byte
    // tracks, a piece of 8192 bytes fills the first track and 3584 bytes of the second; the next
    // piece begins with the missing 1024.
    size_t track = 0;
    size_t offset = 0;
    error = decode_zeb_data(z, file, [&](std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            if (track >= z.stored.size()) return false;
            const size_t n = std::min<size_t>(bytes.size(), z.track_size - offset);
            // The stored tracks may have gaps: if they are 0 and 3, the second one starts at 3 *
            // 4608 = 13824.
            const size_t at = static_cast<size_t>(z.stored[track]) * z.track_size + offset;
            std::copy_n(bytes.begin(), n, raw.begin() + static_cast<std::ptrdiff_t>(at));
            bytes = bytes.subspan(n);
            offset += n;
            if (offset == z.track_size) {
                offset = 0;
                ++track;
            }
        }
        return true;
    });
    if (!error.empty()) return std::nullopt;
    return raw;
}

// The order is start, the tracks ascending, then finish. A return before finish leaves no complete
// file in out.
ZebWriteStatus write_zeb(const ImageHeader& header, const TrackMap& map, const TrackSource& track,
                         std::vector<uint8_t>& out, platform::Memory& memory, bool fast) {
    const std::optional<TrackLayout> layout = track_layout(header.format_kind);
    VectorImageSink sink(out);
    ImageWriter writer(sink, memory);
    if (fast) writer.use_fast_compressor();
    switch (writer.start(header, map)) {
    case WriterStatus::OK: break;
    case WriterStatus::NO_MEMORY: return ZebWriteStatus::NO_MEMORY;
    case WriterStatus::WRITE_FAILED: return ZebWriteStatus::WRITE_FAILED;
    }
    // An unknown format gives -1, so no track is asked for; the minimum keeps the index inside the
    // map.
    const int last = layout ? std::min(layout->last_track, static_cast<int>(TRACK_MAP_SIZE) - 1) : -1;
    for (int t = 0; t <= last; ++t) {
        if (map[static_cast<size_t>(t)] != 1) continue;
        const std::optional<std::span<const uint8_t>> bytes = track(t);
        if (!bytes) return ZebWriteStatus::NO_TRACK;
        if (!writer.put_track(*bytes)) return ZebWriteStatus::WRITE_FAILED;
    }
    return writer.finish() == WriterStatus::OK ? ZebWriteStatus::OK : ZebWriteStatus::WRITE_FAILED;
}

}  // namespace image
