#pragma once
// What a diskette image holds, track by track: its layouts, formatted,
// unformatted and empty tracks, sectors with error marks, and what of it
// lies outside a format of the system.
#include <string>
#include <utility>
#include <vector>

#include "platform/floppy/diskette.h"

namespace zebimg {

// "0-1,5,7-159"; "none" for no track.
[[nodiscard]] std::string track_list(const std::vector<int>& tracks);

struct SectorMark {
    int track = 0;
    int r = 0;
    std::string what;  // "data CRC error", "deleted", ...
};

struct Survey {
    int cylinders = 0;  // up to the last one with a formatted track
    platform::floppy::Density density = platform::floppy::Density::HD;
    std::vector<std::pair<std::string, std::vector<int>>> layouts;  // "18 x 512" and its tracks
    std::vector<int> formatted;
    std::vector<int> unformatted;  // below `tracks` (or the last formatted cylinder)
    std::vector<int> empty;        // formatted, every byte F6h as a format leaves it
    std::vector<SectorMark> marks;
};

// tracks: how many tracks the diskette should have (a format's), 0 when unknown.
[[nodiscard]] Survey survey_diskette(const platform::floppy::Diskette& diskette, int tracks);

// What an image file of the format cannot hold of the diskette, one
// line each: tracks past the format's last, sectors a read of the format
// does not reach. Empty when nothing.
[[nodiscard]] std::vector<std::string> outside_format(const platform::floppy::Diskette& diskette, int kind);

}  // namespace zebimg
