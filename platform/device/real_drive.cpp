/*
 * Gives real drives their shared answers: image-file actions fail with a hint naming the drive,
 * and a transfer's reach is worked out before it starts. The refusals change no state, so a
 * waiting notice or change flag survives them.
 */
#include "platform/device/real_drive.h"

#include <algorithm>
#include <cerrno>

namespace platform::device {

using floppy::Outcome;

Outcome RealDrive::insert_next() {
    return Outcome::failure(name() + ": a real drive's diskette is changed by hand");
}

Outcome RealDrive::insert_blank(const std::string&, floppy::Density) {
    return Outcome::failure(name() + ": a real drive takes a real diskette; format it to make it blank");
}

Outcome RealDrive::eject(bool) {
    return Outcome::failure(name() + ": take the diskette out by hand (the drive's eject button)");
}

Outcome RealDrive::save_as(const std::string&) {
    return Outcome::failure(name() + ": save a real diskette with \"R FD->file\" or zebimg convert");
}

std::string RealDrive::take_notice() {
    std::string notice = std::move(notice_);
    // A moved-from string has an unspecified value; clearing it keeps the same notice from being
    // handed out twice.
    notice_.clear();
    return notice;
}

std::string RealDrive::busy_refusal(const std::string& device_path, const std::string& why_busy) {
    return device_path + ": " + (why_busy.empty() ? "in use by another program" : why_busy) + ": refused";
}

bool device_gone(int error) { return error == ENODEV || error == ENXIO || error == ENOENT; }

// The track limit includes last_sector: sector 17 of 18 with a count of 4 moves 2 and stops with
// DISK_SECTOR_NOT_FOUND. A verify needs no buffer, so its buffer limit is simply the count.
CallRun call_run(const DiskRequest& request, int last_sector, size_t sector_size) {
    const bool moves_data = request.function != DISK_VERIFY;
    const int on_track = last_sector - request.sector + 1;
    const int in_buffer = !moves_data ? request.count
                          : request.buffer == nullptr ? 0
                                                      : static_cast<int>(request.buffer_size / sector_size);
    CallRun run{std::min<int>(request.count, on_track), DISK_OK};
    if (run.sectors < request.count) run.stop = DISK_SECTOR_NOT_FOUND;
    // Tested last so that the buffer's end wins when it comes first: in that example a buffer of
    // one sector moves 1 and reports DISK_DMA_OVERRUN.
    if (in_buffer < run.sectors) {
        run.sectors = in_buffer;
        run.stop = DISK_DMA_OVERRUN;
    }
    return run;
}

}  // namespace platform::device
