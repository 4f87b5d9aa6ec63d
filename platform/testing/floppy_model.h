#pragma once
// A model of the Linux floppy driver and one drive on the PC's floppy
// controller, for tests: the ioctls the floppy backend uses (FDSETPRM,
// FDGETPRM, FDGETDRVPRM, FDFMTBEG/FDFMTTRK/FDFMTEND, FDPOLLDRVSTAT,
// FDFLUSH, FDSETMAXERRS, FDGETMAXERRS, and FDRAWCMD when the kernel has
// it) and block transfers that fail as a whole with EIO. The diskette is
// recorded track by track at a data rate and speed, so a geometry or rate
// that does not fit reads nothing, as on the real drive.
#include <linux/fd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/floppy_node.h"
#include "platform/device/layouts.h"

namespace platform::testing {

struct FloppySector {
    uint8_t c = 0, h = 0, r = 1, n = 2;
    std::vector<uint8_t> data;
    bool crc_error = false;  // the data field fails its CRC
    bool deleted = false;    // deleted data address mark
};

struct FloppyTrack {
    bool formatted = false;
    int kbps = 500;  // the data rate it was recorded at
    int rpm = 300;   // and the drive's speed then
    std::vector<FloppySector> sectors;
};

struct FloppyDisk {
    static constexpr int CYLINDERS = 84;
    std::vector<FloppyTrack> tracks = std::vector<FloppyTrack>(CYLINDERS * 2);
    bool write_protected = false;

    // A diskette of a standard layout, as its drive formats it, holding a
    // pattern (pattern_byte of the offset in the image).
    [[nodiscard]] static FloppyDisk diskette(const device::Layout& layout, uint8_t seed = 0);
    [[nodiscard]] static FloppyDisk blank() { return {}; }
    [[nodiscard]] FloppyTrack& track(int cylinder, int head) { return tracks[size_t(cylinder) * 2 + size_t(head)]; }
    [[nodiscard]] const FloppyTrack& track(int cylinder, int head) const {
        return tracks[size_t(cylinder) * 2 + size_t(head)];
    }
    // nullptr when the track has no such sector.
    [[nodiscard]] FloppySector* sector(int cylinder, int head, int r);
    // The sectors 1..n of each track of the layout, in block order; a
    // sector that is not there reads as zeros.
    [[nodiscard]] std::vector<uint8_t> image(const device::Layout& layout) const;
};

struct FloppyCounters {
    int set_geometry = 0;  // FDSETPRM
    int block_reads = 0;
    int block_writes = 0;
    int failed_transfers = 0;
    int retries = 0;  // what failing transfers cost the driver (its abort count each)
    int track_formats = 0;  // FDFMTTRK
    int raw_commands = 0;   // FDRAWCMD that ran
    int flushes = 0;
    int guesses = 0;  // geometries of ours the driver dropped
    // Sectors the driver's read-ahead to the end of its track failed on.
    int read_ahead_failures = 0;
};

class FloppyModel {
public:
    struct Drive {
        int cmos = 4;  // the driver's CMOS type: 2 = 1.2 MB, 3 = 720 KB, 4 = 1.44 MB, 6 = 2.88 MB
        bool three_mode = false;  // a 3.5-inch drive that also spins at 360 rpm
        bool raw_commands = false;  // the kernel was built with FDRAWCMD
    };

    explicit FloppyModel(Drive drive, std::optional<FloppyDisk> disk = std::nullopt, std::string path = "/dev/fd0");
    ~FloppyModel();
    FloppyModel(const FloppyModel&) = delete;
    FloppyModel& operator=(const FloppyModel&) = delete;

    // The device file; the model must outlive it.
    [[nodiscard]] std::unique_ptr<device::FloppyNode> node();

    // The user's hands; the driver then sees the change line.
    void insert(FloppyDisk disk);
    std::optional<FloppyDisk> eject();
    void swap(FloppyDisk disk);
    void set_busy(bool busy) { busy_ = busy; }

    [[nodiscard]] FloppyDisk* disk() { return disk_ ? &*disk_ : nullptr; }
    [[nodiscard]] const FloppyCounters& counters() const { return counters_; }
    [[nodiscard]] const floppy_max_errors& max_errors() const { return max_errors_; }
    [[nodiscard]] int open_nodes() const { return open_nodes_; }
    void clear_counters() { counters_ = {}; }

private:
    class Node;
    friend class Node;

    [[nodiscard]] int open_node(bool& read_only);
    [[nodiscard]] int control(unsigned long request, void* argument);
    [[nodiscard]] int transfer(uint64_t offset, uint8_t* data, size_t length, bool write);
    [[nodiscard]] int raw(floppy_raw_cmd& command);
    [[nodiscard]] bool readable(const FloppyTrack& track, int kbps) const;
    // The speed a track recorded now at this rate gets.
    [[nodiscard]] int recording_rpm(int kbps, size_t track_bytes) const;
    [[nodiscard]] int format_track(int cylinder, int head, int kbps, const std::vector<FloppySector>& sectors);
    void changed();
    // The geometry the driver's own probing settles on; none when track 0
    // holds nothing it knows.
    [[nodiscard]] std::optional<floppy_struct> guessed_geometry() const;

    Drive drive_;
    std::string path_;
    std::optional<FloppyDisk> disk_;
    std::optional<floppy_struct> geometry_;
    floppy_max_errors max_errors_{3, 1, 2, 0, 2};
    bool change_flag_ = false;
    // The drive's change line, active until the first transfer after a
    // change: the driver then drops a geometry set by FDSETPRM and guesses.
    bool line_active_ = true;
    int generation_ = 0;
    bool busy_ = false;
    int open_nodes_ = 0;
    FloppyCounters counters_;
};

}  // namespace platform::testing
