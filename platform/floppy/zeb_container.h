#pragma once
// The system's own image files ("zeb files") as diskettes: the tracks a
// file stores as stored, every other track of its format formatted and
// empty (F6h in every byte, as a format leaves it). Saved back, a track
// that holds anything else is stored too and the map lists it; the file
// keeps its recorded drive, format, compression and comment.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/zeb_file.h"
#include "platform/floppy/diskette.h"
#include "platform/floppy/outcome.h"

namespace platform::floppy {

// The diskette the file stands for, with its header fields and map kept in
// its extras. A compressed data part is decoded here, in memory.
[[nodiscard]] Loaded<Diskette> zeb_diskette(const image::ZebStart& start, std::span<const uint8_t> file);

// The same from the whole file; `name` only appears in messages.
[[nodiscard]] Loaded<Diskette> load_zeb(std::span<const uint8_t> bytes, const std::string& name);

// Why the diskette cannot be stored in an image file of its format without
// losing something (a track of another layout, odd sizes, marks, tracks
// past the format); empty when it can. A diskette that comes from no image
// file is saved in a new one of the format it is in (cylinder 0 head 0's
// layout, DOS or not by its boot sector), every track stored, raw, without
// a comment, recorded as drive A:.
[[nodiscard]] std::string zeb_incompatibility(const Diskette& diskette);

// The file's bytes; refused with the reason of zeb_incompatibility.
[[nodiscard]] Loaded<std::vector<uint8_t>> save_zeb(const Diskette& diskette);

// After a save: the extras take the header fields and the map the file now
// has, so that the diskette is the file's again.
void record_zeb_save(Diskette& diskette);

}  // namespace platform::floppy
