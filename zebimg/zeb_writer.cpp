/*
 * Builds an image file from either kind of input through an emulated drive. First the format,
 * recorded drive, comment and track map are settled, from the input's own header or by detection;
 * then the used option may narrow the map. Last, write_zeb fetches tracks through a callback that
 * reads them from the drive, and its status becomes either the output or an error message.
 */
#include "zebimg/zeb_writer.h"

#include <cstdio>
#include <string_view>

#include "types/format_table.h"
#include "disk/formats.h"
#include "image/zeb_file.h"
#include "zebimg/emulated_drive.h"
#include "zebimg/survey.h"

namespace zebimg {

namespace {

// Two hex digits and an h: status 4 gives 04h.
std::string status_text(uint8_t status) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02Xh", status);
    return buffer;
}

}  // namespace

Loaded<ZebOutput> make_zeb(InputFile input, const ZebOptions& options) {
    using Result = Loaded<ZebOutput>;
    ZebOutput output;
    // Only the diskette is moved out; input.name and input.zeb are still needed below.
    EmulatedDrive drive(std::move(input.diskette));
    int kind = 0;
    int recorded_drive = 0;
    std::string comment = options.comment.value_or("");
    disk::TrackMap map{};
    if (input.zeb) {
        const ZebStart& z = *input.zeb;
        kind = z.header.format_kind;
        recorded_drive = z.header.drive;
        // Tests whether a comment was given, not whether it has text, so a given empty one still
        // replaces the recorded one.
        if (!options.comment)
            comment.assign(reinterpret_cast<const char*>(z.header.comment.data()), z.header.comment.size());
        drive.use_format(kind);
        // Built from stored rather than listed: a track whose bytes the data part lacks is left
        // out of the new map.
        for (int t : z.stored) map[static_cast<size_t>(t)] = 1;
    } else {
        kind = drive.detect_format();
        if (kind == disk::FORMAT_UNKNOWN)
            return Result::failure(input.name +
                                   ": in none of the formats an image file holds (720KB, 1.2MB, 1.44MB, JPN2HD, "
                                   "512/18, 512/9, 1024/8)");
        map.fill(1);
        output.notes = outside_format(drive.diskette(), kind);
        for (std::string& note : output.notes) note = input.name + ": " + note;
    }
    const disk::FormatInfo& format = *disk::format_info(kind);
    if (options.used) {
        if (!format.dos_file_system) {
            output.notes.push_back(input.name + ": " + format.format_name +
                                   " has no DOS file system: every track is stored");
        } else {
            const disk::TrackMap used = drive.used_tracks(kind);
            if (input.zeb) {
                // A track stays only if the input stores it and the FAT uses it; a used track the
                // input does not store is not added.
                for (size_t t = 0; t < map.size(); ++t) map[t] = map[t] == 1 && used[t] == 1;
            } else {
                map = used;
            }
        }
    }

    int failed_track = -1;
    uint8_t failed_status = 0;
    // Keeps the track and status of a failed read outside the lambda, because the NO_TRACK result
    // carries neither and the message names both.
    const image::TrackSource track_bytes = [&](int t) -> std::optional<std::span<const uint8_t>> {
        const uint8_t status = drive.read_track(t);
        if (status != 0) {
            failed_track = t;
            failed_status = status;
            return std::nullopt;
        }
        return drive.track_bytes();
    };
    switch (image::write_zeb(image::make_header(recorded_drive, kind, options.compress, map, comment), map,
                             track_bytes, output.bytes, drive.memory(), options.fast)) {
    case image::ZebWriteStatus::OK: break;
    case image::ZebWriteStatus::NO_MEMORY: return Result::failure(input.name + ": no memory for the compressor");
    case image::ZebWriteStatus::WRITE_FAILED:
        return Result::failure(input.name + ": the image could not be written");
    case image::ZebWriteStatus::NO_TRACK:
        return Result::failure(input.name + ": " + track_name(failed_track) + " does not read as " +
                               format.format_name + " (status " + status_text(failed_status) +
                               "); an image file cannot hold it, a D88 or IMD file can");
    }
    return Result::success(std::move(output));
}

}  // namespace zebimg
