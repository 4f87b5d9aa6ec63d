// Image header reader on arbitrary bytes: never reads past its input, and
// whatever it accepts encodes back to the same 48 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "image/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto header = image::decode_header(bytes);
    if (!header) return 0;
    if (size < image::IMAGE_HEADER_SIZE || !image::has_image_magic(bytes)) std::abort();
    if (header->drive > 1 || !image::track_layout(header->format_kind)) std::abort();
    image::HeaderBytes again = image::encode_header(*header);
    if (std::memcmp(again.data(), data, again.size()) != 0) std::abort();
    if (image::comment_text(*header).size() > image::IMAGE_COMMENT_SIZE) std::abort();
    auto layout = image::track_layout(header->format_kind);
    if (image::track_count(*header) != header->raw_size / layout->track_size) std::abort();
    return 0;
}
