/*
 * Summarises a diskette image track by track and lists what a given disk format would leave out.
 * survey_diskette sorts tracks into formatted and unformatted, groups the formatted ones by a text
 * describing their layout, and notes blank tracks and marked sectors. outside_format compares the
 * same tracks with a format's geometry and words the differences as lines for the user. Both walk
 * the tracks in ascending order, which track_list relies on to form ranges.
 */
#include "zebimg/survey.h"

#include <algorithm>

#include "types/format_table.h"

namespace zebimg {

namespace {

using platform::floppy::DataRate;
using platform::floppy::Diskette;
using platform::floppy::SectorError;
using platform::floppy::Track;

constexpr uint8_t FILL_BYTE = 0xF6;

const char* rate_name(DataRate rate) {
    switch (rate) {
    case DataRate::KBPS_300: return "300 kbps";
    case DataRate::KBPS_250: return "250 kbps";
    case DataRate::KBPS_500: break;
    }
    return "500 kbps";
}

// The text doubles as the grouping key in survey_diskette, so tracks share a group exactly when it
// matches, for example "18 x 512 at 500 kbps".
std::string layout_of(const Track& track) {
    const auto& sectors = track.sectors;
    std::string text;
    // On a track without sectors all_of never calls the lambda, so front() is not reached.
    const bool one_size =
        std::all_of(sectors.begin(), sectors.end(), [&](const auto& s) { return s.n == sectors.front().n; });
    if (sectors.empty()) text = "no sectors";
    else if (one_size) text = std::to_string(sectors.size()) + " x " + std::to_string(sectors.front().nominal_size());
    else text = std::to_string(sectors.size()) + " sectors of mixed sizes";
    if (std::any_of(sectors.begin(), sectors.end(), [](const auto& s) { return s.fm; })) text += " FM";
    return text + " at " + rate_name(track.rate);
}

// A track without sectors, or with a sector that has no data, does not count as empty: there is
// nothing to show that it holds only fill bytes.
bool empty_track(const Track& track) {
    if (track.sectors.empty()) return false;
    for (const auto& s : track.sectors)
        if (s.data.empty() || std::any_of(s.data.begin(), s.data.end(), [](uint8_t b) { return b != FILL_BYTE; }))
            return false;
    return true;
}

const char* error_name(SectorError error) {
    switch (error) {
    case SectorError::ID_CRC: return "ID CRC error";
    case SectorError::DATA_CRC: return "data CRC error";
    case SectorError::NO_ADDRESS_MARK: return "no address mark";
    case SectorError::NO_DATA_MARK: return "no data mark";
    case SectorError::NONE: break;
    }
    return "";
}

}  // namespace

// Expects ascending numbers: 0, 1, 5, 7, 8 gives "0-1,5,7-8". An unsorted list would only split
// into more ranges.
std::string track_list(const std::vector<int>& tracks) {
    if (tracks.empty()) return "none";
    std::string out;
    for (size_t i = 0; i < tracks.size();) {
        size_t j = i;
        while (j + 1 < tracks.size() && tracks[j + 1] == tracks[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += std::to_string(tracks[i]);
        if (j > i) out += "-" + std::to_string(tracks[j]);
        i = j + 1;
    }
    return out;
}

Survey survey_diskette(const Diskette& d, int tracks) {
    Survey s;
    s.cylinders = d.formatted_cylinders();
    s.density = d.density();
    // Takes the larger of the two, so tracks missing from a short image are listed as unformatted
    // and formatted ones past the expected count are still surveyed.
    const int total = std::max(tracks, s.cylinders * platform::floppy::HEADS);
    for (int t = 0; t < total; ++t) {
        const Track& track = d.track(t);
        if (!track.formatted) {
            s.unformatted.push_back(t);
            continue;
        }
        s.formatted.push_back(t);
        const std::string layout = layout_of(track);
        // Layouts stay in the order they first appear, each with its tracks ascending.
        auto same = std::find_if(s.layouts.begin(), s.layouts.end(), [&](const auto& l) { return l.first == layout; });
        if (same == s.layouts.end()) s.layouts.push_back({layout, {t}});
        else same->second.push_back(t);
        if (empty_track(track)) s.empty.push_back(t);
        for (const auto& sector : track.sectors) {
            std::string what = error_name(sector.error);
            // A sector can carry both marks, giving "data CRC error, deleted"; one with neither
            // adds nothing.
            if (sector.deleted) what += what.empty() ? "deleted" : ", deleted";
            if (!what.empty()) s.marks.push_back({t, sector.r, what});
        }
    }
    return s;
}

std::vector<std::string> outside_format(const Diskette& d, int kind) {
    std::vector<std::string> lines;
    const disk::FormatInfo* format = disk::format_info(kind);
    // An unknown kind gives an empty list, the same answer as a diskette that fits.
    if (!format) return lines;
    std::vector<int> beyond;
    std::vector<int> extra;
    // The size code N stands for 128 << N bytes: 3 is 1024 and 2 is 512.
    const int size_code = format->sector_size == 1024 ? 3 : 2;
    for (int t = 0; t < platform::floppy::MAX_TRACKS; ++t) {
        const Track& track = d.track(t);
        if (!track.formatted) continue;
        // A track past the end is reported once, as beyond, and its sectors are not looked at.
        if (t > format->last_track()) {
            beyond.push_back(t);
            continue;
        }
        // A track read of the format takes sectors 1..n of its size, once each.
        const bool more = std::any_of(track.sectors.begin(), track.sectors.end(), [&](const auto& s) {
            return s.fm || s.n != size_code || s.r < 1 || s.r > format->sectors_per_track;
        });
        // When every sector number lies in 1..n, more than n sectors means some number repeats,
        // and a read by number cannot deliver both.
        if (more || track.sectors.size() > static_cast<size_t>(format->sectors_per_track)) extra.push_back(t);
    }
    if (!beyond.empty())
        lines.push_back("tracks " + track_list(beyond) + " lie past the " + format->format_name +
                        " format's last track and are not stored");
    if (!extra.empty())
        lines.push_back("tracks " + track_list(extra) + " hold sectors a " + format->format_name +
                        " read does not reach; they are not stored");
    return lines;
}

}  // namespace zebimg
