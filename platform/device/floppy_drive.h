#pragma once
// A drive on the PC's floppy controller (/dev/fdN) behind the disk BIOS,
// through the Linux floppy driver. The driver takes geometries and block
// transfers, not controller commands, so each call becomes a geometry
// (FDSETPRM) and a transfer under it:
// - Reads probe the geometry as a BIOS does: the sector size code and last
//   sector of the parameter table in force, the high data rate first and
//   then the drive's double-density one; the rate that reads stays until
//   the diskette changes.
// - Errors come as EIO only, so they are told apart this way: EIO before
//   any sector read under a new size code or rate is a geometry that does
//   not fit (04h); EIO on a run is read again sector by sector, and the sector that
//   fails alone gives 10h, with no data (the driver hands none over). A
//   protected diskette (FDPOLLDRVSTAT, EROFS) gives 03h, an empty drive
//   80h, a change of diskette (FDPOLLDRVSTAT's change flag, or the driver's
//   change count at a reopen) 06h once.
// - A format takes its layout from the set-media-type call and the address
//   list; through the driver (FDFMTTRK) only a standard track can be made
//   (R 1 upward, one N, the driver's fill F6h), anything else is 0Ch. The
//   new track's sectors are then written with the fill, as not every
//   controller (an emulated one) fills them itself.
// - Where the kernel takes raw controller commands (FDRAWCMD), the medium
//   is sensed by READ ID, reads report the controller's marks (CRC error
//   with the data, deleted data) and any address list is formatted.
// - The drive type is the driver's CMOS type: 720 KB drives are 1.44 MB
//   drives that take no high-density diskette, 2.88 MB drives 1.44 MB
//   drives; a 1.44 MB drive reads the 1.2 MB family only when the user says
//   it is a 3-mode drive.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <linux/fd.h>

#include "platform/device/floppy_node.h"
#include "platform/device/real_drive.h"

namespace platform::device {

// Data rate codes of the controller (the rate byte of a geometry).
inline constexpr uint8_t RATE_500K = 0;
inline constexpr uint8_t RATE_300K = 1;
inline constexpr uint8_t RATE_250K = 2;

// The driver's CMOS drive type as the system sees it.
struct FloppyType {
    int driver_cmos = 0;  // FDGETDRVPRM's cmos: 1..6
    const char* name = "";  // "1.44 MB drive"
    uint8_t cmos_code = 0;  // CMOS_TYPE_1440K or CMOS_TYPE_1200K; NONE: unusable
    bool high_density = false;  // takes HD diskettes
    uint8_t double_rate = RATE_250K;  // the rate of a 720 KB diskette in it
};
[[nodiscard]] FloppyType floppy_type(int driver_cmos);

// Whether the kernel takes raw controller commands on this open device.
[[nodiscard]] bool has_raw_commands(FloppyNode& node);

struct FloppySetup {
    // The user's word that a 1.44 MB drive is a 3-mode drive.
    std::optional<bool> three_mode;
};

class FloppyDrive : public RealDrive {
public:
    FloppyDrive(std::unique_ptr<FloppyNode> node, FloppySetup setup);

    // The first open: the drive type and which way the driver is used. The
    // error names the device and why it cannot be used. An empty drive
    // opens.
    [[nodiscard]] floppy::Outcome open();

    [[nodiscard]] DiskReply call(const DiskRequest& request, const uint8_t* table) override;

    uint8_t cmos_code() const override { return type_.cmos_code; }
    bool three_mode() const override;

    bool has_diskette() const override { return present_; }
    const std::string& path() const override { return node_->path(); }
    bool blank() const override { return false; }
    bool write_protected() const override { return present_ && write_protected_; }
    std::string describe() const override;

    bool poll() override;

    const FloppyType& type() const { return type_; }
    bool raw_commands() const { return raw_; }
    // "/dev/fd0 (1.44 MB drive)".
    std::string name() const override;

    // What FDSETPRM is given.
    struct Geometry {
        int size_code = 2;
        int sectors = 18;
        uint8_t rate = RATE_500K;
        uint8_t gap = 0x1B;
        uint8_t format_gap = 0x6C;
        bool operator==(const Geometry&) const = default;
    };

private:
    enum class Access : uint8_t { READY, GONE, REFUSED };
    Access ensure_open();
    Access reopen();
    // The change flag and write protection, as the driver polls them.
    Access look_at_drive();
    void forget_medium();
    uint8_t take_change();
    void release();
    void refuse(const std::string& why);
    void lose_device(const std::string& why);
    [[nodiscard]] bool apply(const Geometry& geometry);
    [[nodiscard]] bool in_force();
    std::vector<uint8_t> rates() const;
    bool layout_allowed(int sectors, int size_code) const;

    DiskReply transfer(const DiskRequest& request, const uint8_t* table);
    DiskReply format(const DiskRequest& request, const uint8_t* table);
    DiskReply raw_format(const DiskRequest& request, const uint8_t* table);
    // One run of sectors first..first+count-1 under the geometry in force.
    int blocks(const DiskRequest& request, int first, int count, uint8_t* data, bool writing);
    DiskReply run_blocks(const DiskRequest& request, int run, uint8_t* data, bool writing, const uint8_t* table);
    DiskReply run_raw(const DiskRequest& request, int run, uint8_t* data, bool writing, const uint8_t* table);
    uint8_t status_of_errno(int error);
    std::optional<uint8_t> sense_rate();

    std::unique_ptr<FloppyNode> node_;
    FloppySetup setup_;
    FloppyType type_;
    bool raw_ = false;
    bool present_ = false;
    bool write_protected_ = false;
    bool gone_ = false;
    int generation_ = -1;         // the driver's change count last seen; -1: none yet
    std::string refusal_;
    // The rate that read this diskette; unset until one did.
    std::optional<uint8_t> rate_;
    std::optional<Geometry> set_;  // the geometry given to the driver last
    bool confirmed_ = false;       // a sector moved under it
    int media_sectors_ = 0;        // from the last set-media-type call
    std::vector<uint8_t> scratch_;
    // The driver's retry counts from before the open, while ours are in force.
    std::optional<floppy_max_errors> saved_errors_;
};

}  // namespace platform::device
