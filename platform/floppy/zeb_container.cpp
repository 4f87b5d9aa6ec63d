/*
 * Converts between the system's image files and the in-memory Diskette. Loading parses the header
 * and map, lays out every track of the format filled with the blank byte, then lets the decoder
 * push its output through TrackFiller into the stored tracks. The header fields and map stay in
 * the diskette's extras, and a later save starts from them. The incompatibility check, the save
 * and the recording after it all derive their fields from planned_save, so they agree as long as
 * the diskette does not change between the calls.
 */
#include "platform/floppy/zeb_container.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "types/format_table.h"
#include "platform/floppy/diskette_format.h"
#include "platform/floppy/raw_image.h"
#include "platform/memory.h"

namespace platform::floppy {

namespace {

using disk::FormatInfo;

// A sector holds 128 << code bytes: 3 gives 1024 and 2 gives 512. Any size but 1024 is taken as
// 512.
uint8_t size_code_of(const FormatInfo& format) { return format.sector_size == 1024 ? 3 : 2; }

Track blank_track(const FormatInfo& format, int cylinder, int head, DataRate rate) {
    return make_track(cylinder, head, format.sectors_per_track, size_code_of(format), image::BLANK_FILL, rate);
}

// Judged on a sample track at a fixed rate, because the real rate comes from the diskette, which
// is only built once its density is known.
Density density_of_format(const FormatInfo& format) {
    return is_hd_layout(blank_track(format, 0, 0, DataRate::KBPS_500)) ? Density::HD : Density::DD;
}

// Puts the data part's bytes into the stored tracks' sectors, in order.
class TrackFiller {
public:
    // Both arguments are held by reference and must outlive the filler.
    TrackFiller(Diskette& d, const std::vector<int>& stored) : diskette_(d), stored_(stored) {}

    // False when the bytes go past the last stored track.
    bool put(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            // Checked only while bytes remain, so data that ends exactly with the last stored
            // track still succeeds; one byte more fails.
            if (track_ >= stored_.size()) return false;
            const int t = stored_[track_];
            // Filled in the order of the sectors vector, whereas save_zeb collects by sector
            // number: the two match only while make_track lists its sectors in ascending order.
            auto& sectors = diskette_.track_for_change(t / HEADS, t % HEADS).sectors;
            std::vector<uint8_t>& data = sectors[sector_].data;
            // A chunk may end anywhere. With 512-byte sectors, a first chunk of 700 bytes fills
            // sector 0 and leaves 188 bytes in sector 1, where the next call goes on.
            const size_t n = std::min(bytes.size(), data.size() - offset_);
            std::copy_n(bytes.begin(), n, data.begin() + static_cast<std::ptrdiff_t>(offset_));
            bytes = bytes.subspan(n);
            offset_ += n;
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

private:
    Diskette& diskette_;
    const std::vector<int>& stored_;
    size_t track_ = 0;
    size_t sector_ = 0;
    size_t offset_ = 0;
};

// The map as a save writes it: every entry a reader takes as a stored track
// is 1 (entries past the format stay as they are).
ZebFields fields_of(const image::ZebStart& start) {
    ZebFields fields;
    fields.drive = start.header.drive;
    fields.format_kind = start.header.format_kind;
    fields.compressed = start.header.compressed;
    fields.comment = start.header.comment;
    fields.map = start.map;
    for (int t = 0; t <= start.last_track; ++t) {
        uint8_t& entry = fields.map[static_cast<size_t>(t)];
        entry = entry != 0 ? 1 : 0;
    }
    return fields;
}

// With two heads, track 5 is cylinder 2 head 1.
std::string track_place(int track) {
    return "cylinder " + std::to_string(track / HEADS) + " head " + std::to_string(track % HEADS);
}

// What the file's format cannot hold of the diskette; empty when nothing.
std::string layout_problem(const Diskette& diskette, const FormatInfo& format) {
    if (density_of_format(format) == Density::HD && diskette.density() == Density::DD) {
        return std::string("a ") + format.format_name + " image file on a double-density medium";
    }
    for (int t = 0; t < MAX_TRACKS; ++t) {
        const Track& track = diskette.track(t);
        // Past the format there is no layout to compare with, so an unformatted track passes and a
        // formatted one is refused, whatever it holds.
        if (t > format.last_track()) {
            if (track.formatted) return track_place(t) + " lies beyond the " + format.format_name + " format";
            continue;
        }
        std::string problem = plain_layout_problem(track, format.sectors_per_track, size_code_of(format), t / HEADS,
                                                   t % HEADS, diskette.density());
        if (!problem.empty()) return problem;
    }
    return {};
}

// Every byte as a format leaves it: a track the file need not store.
bool holds_only_fill(const Track& track) {
    // A track without sectors counts as fill too, since all_of over nothing is true.
    return std::all_of(track.sectors.begin(), track.sectors.end(), [](const Sector& sector) {
        return std::all_of(sector.data.begin(), sector.data.end(), [](uint8_t b) { return b == image::BLANK_FILL; });
    });
}

// The header fields and map a save writes: the file's own (a new file's
// recorded as drive A:, without a comment, raw), its map listing besides
// every track that holds anything but the fill.
Loaded<ZebFields> planned_save(const Diskette& diskette) {
    using Result = Loaded<ZebFields>;
    ZebFields fields;
    if (diskette.extras.zeb) {
        fields = *diskette.extras.zeb;
    } else {
        // A new file: the format the diskette is in, every track stored.
        if (diskette.blank()) return Result::failure("the diskette is unformatted");
        const std::optional<int> kind = format_kind_of(diskette);
        if (!kind) return Result::failure("cylinder 0 head 0 is in none of the formats of an image file");
        fields.format_kind = static_cast<uint8_t>(*kind);
        // Covers the entries past the format's last track as well.
        fields.map.fill(1);
    }
    // Looked up for recorded fields too: save_zeb dereferences the same lookup without a test and
    // relies on this refusal.
    const FormatInfo* format = disk::format_info(fields.format_kind);
    if (format == nullptr) return Result::failure("format code " + std::to_string(fields.format_kind) + " is unknown");
    if (std::string problem = layout_problem(diskette, *format); !problem.empty()) return Result::failure(problem);
    // Entries are only ever set here, never cleared: a track the file already stored stays stored
    // even when it now holds nothing but fill.
    for (int t = 0; t <= format->last_track(); ++t) {
        if (!holds_only_fill(diskette.track(t))) fields.map[static_cast<size_t>(t)] = 1;
    }
    return Result::success(fields);
}

}  // namespace

Loaded<Diskette> zeb_diskette(const image::ZebStart& start, std::span<const uint8_t> file) {
    using Result = Loaded<Diskette>;
    const FormatInfo* format = disk::format_info(start.header.format_kind);
    if (format == nullptr) return Result::failure("format code " + std::to_string(start.header.format_kind) + " is unknown");
    Diskette diskette(density_of_format(*format));
    // Has to come before the decoding, as the filler writes into existing sectors and creates
    // none. Tracks outside the stored list keep this fill.
    for (int t = 0; t <= format->last_track(); ++t)
        diskette.set_track(t / HEADS, t % HEADS, blank_track(*format, t / HEADS, t % HEADS, diskette.native_rate()));
    TrackFiller filler(diskette, start.stored);
    const std::string problem =
        image::decode_zeb_data(start, file, [&filler](std::span<const uint8_t> bytes) { return filler.put(bytes); });
    if (!problem.empty()) return Result::failure(problem);
    diskette.extras.zeb = fields_of(start);
    diskette.mark_saved();
    return Result::success(std::move(diskette));
}

Loaded<Diskette> load_zeb(std::span<const uint8_t> bytes, const std::string& name) {
    using Result = Loaded<Diskette>;
    std::string error;
    // Only the part before the data is parsed here. The min keeps first() within a shorter file,
    // and the full size is passed separately.
    const std::optional<image::ZebStart> start =
        image::read_zeb_start(bytes.first(std::min(bytes.size(), size_t{image::IMAGE_DATA_OFFSET})), bytes.size(), error);
    if (!start) return Result::failure(name + ": an image file that does not read: " + error);
    Loaded<Diskette> diskette = zeb_diskette(*start, bytes);
    if (!diskette.ok()) return Result::failure(name + ": an image file that does not read: " + diskette.error);
    return diskette;
}

// Runs the plan but not the writer, so an empty answer does not rule out a failure of save_zeb,
// for example for lack of memory.
std::string zeb_incompatibility(const Diskette& diskette) {
    Loaded<ZebFields> planned = planned_save(diskette);
    return planned.ok() ? std::string() : planned.error;
}

Loaded<std::vector<uint8_t>> save_zeb(const Diskette& diskette) {
    using Result = Loaded<std::vector<uint8_t>>;
    Loaded<ZebFields> planned = planned_save(diskette);
    if (!planned.ok()) return Result::failure("not storable as an image file: " + planned.error);
    const ZebFields& fields = *planned.value;
    const FormatInfo& format = *disk::format_info(fields.format_kind);

    // The comment as the file had it, all 32 bytes.
    const std::string_view comment(reinterpret_cast<const char*>(fields.comment.data()), fields.comment.size());
    image::ImageHeader header =
        image::make_header(fields.drive, fields.format_kind, fields.compressed == 1, fields.map, comment);
    // A flag other than 1 reads as raw: kept as it was.
    header.compressed = fields.compressed;
    // Outside the lambda because the returned span points into it; each call overwrites it, so a
    // track's span holds only until the next one is requested.
    std::vector<uint8_t> track_bytes;
    const image::TrackSource source = [&](int t) -> std::optional<std::span<const uint8_t>> {
        track_bytes.clear();
        const Track& track = diskette.track(t);
        // Sectors go out by number, not by their place on the track: one laid out 1, 4, 2, 5, 3 is
        // written 1, 2, 3, 4, 5. A missing number would add nothing and shorten the track, so this
        // leans on the layout check in planned_save.
        for (int r = 1; r <= format.sectors_per_track; ++r) {
            for (const Sector& sector : track.sectors) {
                if (sector.r != r) continue;
                track_bytes.insert(track_bytes.end(), sector.data.begin(), sector.data.end());
                break;
            }
        }
        return std::span<const uint8_t>(track_bytes);
    };
    std::vector<uint8_t> bytes;
    platform::Memory memory;
    switch (image::write_zeb(header, fields.map, source, bytes, memory)) {
    case image::ZebWriteStatus::OK: return Result::success(std::move(bytes));
    case image::ZebWriteStatus::NO_MEMORY: return Result::failure("no memory for the compressor");
    // Both leave the switch for the general message below; whatever was written to bytes is
    // dropped.
    case image::ZebWriteStatus::WRITE_FAILED:
    case image::ZebWriteStatus::NO_TRACK: break;
    }
    return Result::failure("the image file could not be made");
}

// Plans again from the present content, so it belongs right after the save, before any change to
// the diskette. A failed plan leaves the extras as they were. Once a new file is recorded, later
// saves keep its format instead of detecting it again.
void record_zeb_save(Diskette& diskette) {
    Loaded<ZebFields> planned = planned_save(diskette);
    if (planned.ok()) diskette.extras.zeb = *planned.value;
}

}  // namespace platform::floppy
