/*
 * Holds the tracks of a diskette and the layout tests that tell which medium and drive a track
 * suits. Tracks sit in one flat array, and each method that alters one goes through
 * track_for_change, which raises the modified flag. The payload count feeds both layout tests.
 */
#include "platform/floppy/diskette.h"

#include <utility>

namespace platform::floppy {

Track& Diskette::track_for_change(int cylinder, int head) {
    modified_ = true;
    // Both heads of a cylinder lie side by side: cylinder 3, head 1 is index 7. There is no range
    // check, so the position must be valid beforehand.
    return tracks_[cylinder * HEADS + head];
}

void Diskette::set_track(int cylinder, int head, Track track) {
    track_for_change(cylinder, head) = std::move(track);
}

void Diskette::unformat_track(int cylinder, int head) {
    set_track(cylinder, head, Track{});
}

int Diskette::formatted_cylinders() const {
    for (int index = MAX_TRACKS - 1; index >= 0; --index) {
        // A track on head 1 alone still counts its cylinder: index 7 gives 7 / 2 + 1 = 4.
        if (tracks_[index].formatted) return index / HEADS + 1;
    }
    return 0;
}

void Diskette::set_write_protected(bool on) {
    if (write_protected_ != on) modified_ = true;
    write_protected_ = on;
}

bool same_contents(const Diskette& a, const Diskette& b) {
    if (a.density() != b.density() || a.write_protected() != b.write_protected() ||
        !(a.extras == b.extras)) {
        return false;
    }
    for (int index = 0; index < MAX_TRACKS; ++index) {
        if (!(a.track(index) == b.track(index))) return false;
    }
    return true;
}

size_t track_payload(const Track& track) {
    size_t bytes = 0;
    for (const Sector& sector : track.sectors) {
        if (!sector.fm) bytes += sector.nominal_size();
    }
    return bytes;
}

bool is_hd_layout(const Track& track) { return track_payload(track) > 12 * 512; }

bool needs_360_rpm(const Track& track) {
    if (!track.formatted || track.rate != DataRate::KBPS_500 || track.sectors.empty()) return false;
    size_t payload = track_payload(track);
    // The limit lets 8 x 1024 (8192 bytes) through and turns away 18 x 512 (9216 bytes), which may
    // share the same rate.
    if (payload > 8192) return false;
    bool has_1024 = false;
    for (const Sector& sector : track.sectors) has_1024 = has_1024 || (!sector.fm && sector.n == 3);
    return has_1024 || (track.sectors.size() == 15 && payload == 15 * 512);
}

Track make_track(int cylinder, int head, int sectors, uint8_t size_code, uint8_t fill,
                 DataRate rate) {
    Track track;
    track.formatted = true;
    track.rate = rate;
    for (int r = 1; r <= sectors; ++r) {
        Sector sector;
        sector.c = static_cast<uint8_t>(cylinder);
        sector.h = static_cast<uint8_t>(head);
        sector.r = static_cast<uint8_t>(r);
        sector.n = size_code;
        sector.data.assign(sector.nominal_size(), fill);
        track.sectors.push_back(std::move(sector));
    }
    return track;
}

}  // namespace platform::floppy
