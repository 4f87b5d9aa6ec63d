#include "zebimg/zeb_reader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "disk/format_table.h"
#include "image/decompressor.h"
#include "image/stream_io.h"
#include "platform/memory.h"

namespace zebimg {

namespace {

using Start = Loaded<ZebStart>;
using Data = Loaded<std::vector<uint8_t>>;

constexpr uint8_t FILL_BYTE = 0xF6;

std::string number(uint64_t n) { return std::to_string(n); }

}  // namespace

std::string track_name(int track) {
    return "track " + std::to_string(track) + " (cylinder " + std::to_string(track / 2) + ", head " +
           std::to_string(track % 2) + ")";
}

Start read_zeb_start(std::span<const uint8_t> start, uint64_t file_size) {
    if (file_size < image::IMAGE_HEADER_SIZE || start.size() < image::IMAGE_HEADER_SIZE)
        return Start::failure("truncated: " + number(file_size) + " bytes, where the header alone takes 48");
    const uint8_t drive = start[5];
    const uint8_t kind = start[6];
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
    std::vector<int> listed;
    for (int t = 0; t <= z.last_track; ++t)
        if (image::is_stored_track(z.map, kind, t)) listed.push_back(t);
    z.listed = static_cast<int>(listed.size());

    const uint64_t data_size = file_size - image::IMAGE_DATA_OFFSET;
    uint64_t tracks = 0;
    if (image::is_compressed(z.header)) {
        const uint64_t stream = uint64_t{z.header.stored_size} - 1;
        if (z.header.stored_size == 0 || stream != data_size)
            return Start::failure((data_size < stream ? "truncated: the stream holds " : "the stream holds ") +
                                  number(data_size) + " bytes, the header says " + number(stream));
        if (z.header.raw_size % z.track_size != 0)
            return Start::failure("the header's raw size " + number(z.header.raw_size) + " is no whole number of " +
                                  number(z.track_size) + "-byte tracks");
        tracks = z.header.raw_size / z.track_size;
        if (tracks > listed.size())
            return Start::failure("the header's raw size holds " + number(tracks) + " tracks, the map lists " +
                                  number(listed.size()));
    } else {
        tracks = std::min<uint64_t>(data_size / z.track_size, listed.size());
        // A save stopped early ends after a whole track; anything else was cut.
        if (tracks < listed.size() && data_size % z.track_size != 0)
            return Start::failure("truncated inside " + track_name(listed[static_cast<size_t>(tracks)]));
    }
    z.stored.assign(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(tracks));
    return Start::success(std::move(z));
}

Data read_zeb_data(const ZebStart& z, std::span<const uint8_t> file) {
    const size_t needed = z.stored.size() * z.track_size;
    if (file.size() < image::IMAGE_DATA_OFFSET) return Data::failure("truncated");
    const std::span<const uint8_t> part = file.subspan(image::IMAGE_DATA_OFFSET);
    if (!image::is_compressed(z.header)) {
        if (part.size() < needed) return Data::failure("truncated");
        return Data::success(std::vector<uint8_t>(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(needed)));
    }
    platform::Memory memory;
    image::SpanSource source(part);
    auto decoder = std::make_unique<image::Decompressor>();
    const auto window = image::decompressor_start(*decoder, source, memory);
    if (!window) return Data::failure("no memory for the decompressor");
    std::vector<uint8_t> out;
    out.reserve(needed);
    bool corrupt = false;
    bool longer = false;
    const image::DecodeErrorHandler on_error = [&corrupt] { corrupt = true; };
    size_t n;
    while ((n = image::decompressor_read(*decoder, on_error)) > 0) {
        if (out.size() + n > needed) {
            longer = true;
            break;
        }
        out.insert(out.end(), window->begin(), window->begin() + static_cast<std::ptrdiff_t>(n));
    }
    const bool cut_short = decoder->cut_short;
    image::decompressor_end(*decoder);
    if (corrupt) return Data::failure("corrupt stream");
    if (longer) return Data::failure("the stream holds more than the header's raw size of " + number(needed));
    if (out.size() < needed || cut_short)
        return Data::failure("stream cut short: " + number(out.size()) + " of " + number(needed) + " bytes");
    return Data::success(std::move(out));
}

platform::floppy::Diskette zeb_diskette(const ZebStart& z, std::span<const uint8_t> data) {
    using namespace platform::floppy;
    const disk::FormatInfo& format = *disk::format_info(z.header.format_kind);
    const uint8_t size_code = format.sector_size == 1024 ? 3 : 2;
    const Track blank = make_track(0, 0, format.sectors_per_track, size_code, FILL_BYTE);
    const bool hd = is_hd_layout(blank);
    Diskette d(hd ? Density::HD : Density::DD);
    const DataRate rate = hd ? DataRate::KBPS_500 : DataRate::KBPS_250;
    size_t k = 0;
    for (int t = 0; t <= z.last_track; ++t) {
        Track track = make_track(t / 2, t % 2, format.sectors_per_track, size_code, FILL_BYTE, rate);
        if (k < z.stored.size() && z.stored[k] == t && (k + 1) * z.track_size <= data.size()) {
            const uint8_t* from = data.data() + k * z.track_size;
            for (Sector& sector : track.sectors) {
                std::copy_n(from, sector.data.size(), sector.data.begin());
                from += sector.data.size();
            }
            ++k;
        }
        d.set_track(t / 2, t % 2, std::move(track));
    }
    d.mark_saved();
    return d;
}

}  // namespace zebimg
