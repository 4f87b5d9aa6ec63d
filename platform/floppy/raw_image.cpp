/*
 * Converts between headerless sector files and the Diskette model, in both directions. Loading
 * picks the geometry from the file size alone; saving picks it from the sector count of cylinder 0
 * head 0 and the size code of its first sector. raw_incompatibility is the gate for saving: it
 * compares the tracks with that geometry and words the first mismatch. raw_dropped_cylinders and
 * save_raw run it first, because afterwards they dereference the geometry, and save_raw the
 * sectors, without testing for null.
 */
#include "platform/floppy/raw_image.h"

#include <algorithm>

namespace platform::floppy {

namespace {

std::string track_name(int cylinder, int head) {
    return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

// Gives the first sector with that R wherever it stands in the track, so interleaved tracks need
// no sorting.
const Sector* find_r(const Track& track, int r) {
    for (const Sector& sector : track.sectors) {
        if (sector.r == r) return &sector;
    }
    return nullptr;
}

// Looks at the first sector's size code only; plain_layout_problem checks the others later. The
// four rows differ in sector count, so at most one can match.
const RawGeometry* geometry_of_layout(const Track& track) {
    for (const RawGeometry& geometry : RAW_GEOMETRIES) {
        if (static_cast<int>(track.sectors.size()) == geometry.sectors &&
            !track.sectors.empty() && track.sectors.front().n == geometry.size_code) {
            return &geometry;
        }
    }
    return nullptr;
}

std::string layout_problem(const Track& track, const RawGeometry& geometry, int cylinder,
                           int head, Density density) {
    return plain_layout_problem(track, geometry.sectors, geometry.size_code, cylinder, head, density);
}

// A track past a 77-cylinder layout that holds an 80-cylinder raw layout
// cleanly: what is left of the old layout of a file written over in the
// new one, which no raw image of the new one holds.
bool old_layout_leftover(const Track& track, int cylinder, int head, Density density) {
    // The cylinder test rules out the 77-cylinder row for cylinders 77 and up, leaving the
    // 80-cylinder ones. The density test is needed as well, since layout_problem compares the
    // track with the medium's density and not with the row's.
    return std::any_of(RAW_GEOMETRIES.begin(), RAW_GEOMETRIES.end(), [&](const RawGeometry& geometry) {
        return cylinder < geometry.cylinders && geometry.density == density &&
               layout_problem(track, geometry, cylinder, head, density).empty();
    });
}

}  // namespace

std::string plain_layout_problem(const Track& track, int sectors, uint8_t size_code, int cylinder, int head,
                                 Density density) {
    std::string where = track_name(cylinder, head);
    if (!track.formatted) return where + " is unformatted";
    if (density_of(track.rate) != density) return where + " is recorded at another density";
    if (static_cast<int>(track.sectors.size()) != sectors) {
        return where + " has " + std::to_string(track.sectors.size()) + " sectors, not " +
               std::to_string(sectors);
    }
    // The count already equals `sectors`, so finding each number from 1 up also proves that none
    // occurs twice: nine sectors numbered 1 to 8 and 8 again fail here for want of a 9.
    for (int r = 1; r <= sectors; ++r) {
        const Sector* sector = find_r(track, r);
        if (sector == nullptr) return where + " has no sector " + std::to_string(r);
        std::string at = where + " sector " + std::to_string(r);
        // The bytes held must agree with the size code too: the writers append a sector's data
        // whole, and a short one would shift everything after it.
        if (sector->n != size_code || sector->data.size() != sector->nominal_size()) {
            return at + " has another size";
        }
        if (sector->c != cylinder || sector->h != head) return at + " has a foreign address field";
        if (sector->error != SectorError::NONE) return at + " carries an error mark";
        if (sector->deleted) return at + " carries a deleted-data mark";
        if (sector->fm) return at + " is recorded in FM";
    }
    return {};
}

// Only an exact match counts, for example 80 cylinders x 2 heads x 9 sectors x 512 bytes = 737280.
const RawGeometry* raw_geometry_for_size(size_t file_size) {
    for (const RawGeometry& geometry : RAW_GEOMETRIES) {
        if (geometry.file_size == file_size) return &geometry;
    }
    return nullptr;
}

Loaded<Diskette> load_raw(std::span<const uint8_t> bytes, const std::string& name) {
    const RawGeometry* geometry = raw_geometry_for_size(bytes.size());
    if (geometry == nullptr) {
        return Loaded<Diskette>::failure(
            name + ": " + std::to_string(bytes.size()) +
            " bytes is not the size of a raw diskette image (737280, 1228800, 1474560 or "
            "1261568 bytes)");
    }
    Diskette diskette(geometry->density);
    size_t sector_size = size_t{128} << geometry->size_code;
    // Runs through the file without a bounds check. That holds because the file size equals
    // cylinders x heads x sectors x sector size in each row, so the last copy ends exactly at the
    // end of the file. A new row must keep to this.
    size_t offset = 0;
    for (int cylinder = 0; cylinder < geometry->cylinders; ++cylinder) {
        for (int head = 0; head < HEADS; ++head) {
            Track track = make_track(cylinder, head, geometry->sectors, geometry->size_code, 0,
                                     diskette.native_rate());
            for (Sector& sector : track.sectors) {
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), sector_size,
                            sector.data.begin());
                offset += sector_size;
            }
            diskette.set_track(cylinder, head, std::move(track));
        }
    }
    diskette.mark_saved();
    return Loaded<Diskette>::success(std::move(diskette));
}

std::string raw_incompatibility(const Diskette& diskette) {
    const Track& first = diskette.track(0, 0);
    if (diskette.blank()) return "the diskette is unformatted";
    if (!first.formatted) return track_name(0, 0) + " is unformatted";
    // Has to come before the layout message below, which calls front() on the sectors.
    if (first.sectors.empty()) return track_name(0, 0) + " has no sectors";
    const RawGeometry* geometry = geometry_of_layout(first);
    if (geometry == nullptr) {
        return "its layout (" + std::to_string(first.sectors.size()) + " sectors of " +
               std::to_string(first.sectors.front().nominal_size()) +
               " bytes) is none of 9, 15 or 18 x 512 or 8 x 1024";
    }
    // The loop below compares tracks with the medium's density only, so 15 sectors of 512 bytes
    // recorded at a double-density rate would pass it. The row's own density is therefore checked
    // here.
    if (geometry->density == Density::HD && diskette.density() == Density::DD) {
        return "a high-density layout on a double-density medium";
    }
    // Goes past the layout's last cylinder on purpose, so that formatted tracks there are refused,
    // not silently lost. Unformatted ones are fine.
    for (int cylinder = 0; cylinder < MAX_CYLINDERS; ++cylinder) {
        for (int head = 0; head < HEADS; ++head) {
            const Track& track = diskette.track(cylinder, head);
            // Reached only once every track of the layout's own cylinders
            // holds it.
            if (cylinder >= geometry->cylinders) {
                if (track.formatted &&
                    !old_layout_leftover(track, cylinder, head, diskette.density())) {
                    return track_name(cylinder, head) + " lies beyond the layout";
                }
                continue;
            }
            std::string problem =
                layout_problem(track, *geometry, cylinder, head, diskette.density());
            if (!problem.empty()) return problem;
        }
    }
    return {};
}

// Both ends of the range are inclusive: a 77-cylinder layout on a diskette with 80 formatted
// cylinders gives 77 to 79. The compatibility test has already shown that those cylinders hold
// nothing but the old layout.
std::optional<CylinderRange> raw_dropped_cylinders(const Diskette& diskette) {
    if (!raw_compatible(diskette)) return std::nullopt;
    const RawGeometry& geometry = *geometry_of_layout(diskette.track(0, 0));
    const int end = diskette.formatted_cylinders();
    if (end <= geometry.cylinders) return std::nullopt;
    return CylinderRange{geometry.cylinders, end - 1};
}

Loaded<std::vector<uint8_t>> save_raw(const Diskette& diskette) {
    std::string problem = raw_incompatibility(diskette);
    if (!problem.empty()) {
        return Loaded<std::vector<uint8_t>>::failure("not storable as a raw image: " + problem);
    }
    const RawGeometry& geometry = *geometry_of_layout(diskette.track(0, 0));
    std::vector<uint8_t> bytes;
    bytes.reserve(geometry.file_size);
    for (int cylinder = 0; cylinder < geometry.cylinders; ++cylinder) {
        for (int head = 0; head < HEADS; ++head) {
            const Track& track = diskette.track(cylinder, head);
            for (int r = 1; r <= geometry.sectors; ++r) {
                // Picks sectors by number, not by their place in the track, so the file is in
                // ascending R whatever the interleave. Cannot be null here, as the check above
                // found each R from 1 to geometry.sectors.
                const Sector* sector = find_r(track, r);
                bytes.insert(bytes.end(), sector->data.begin(), sector->data.end());
            }
        }
    }
    return Loaded<std::vector<uint8_t>>::success(std::move(bytes));
}

}  // namespace platform::floppy
