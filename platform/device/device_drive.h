#pragma once
// A real diskette drive behind the disk BIOS: a block device, a SCSI
// device that takes no format command (a card reader), or a USB floppy
// drive (UFI), told apart when the device is first opened. It answers the
// disk BIOS as a controller would, so the system's detection, loops,
// format and compare run unchanged:
// - A call moves a track's sectors in one request; a failed run is read
//   again sector by sector, and the bad sector's status comes back with AL
//   the sectors done before it.
// - Addresses follow the medium's real geometry; a sector past the track
//   or a size code not the medium's gives 04h, a cylinder past the last
//   or an unformatted medium 02h, a medium error 10h, write protection
//   03h, no diskette 80h, a change of diskette 06h once.
// - A USB floppy drive moves every sector through SCSI commands in the
//   layout last sensed or formatted, and formats any layout it lists; the
//   others format only their medium's own layout (by writing its sectors).
//   Another layout is refused with 0Ch and a notice naming the layouts.
// - A device that is not plainly a diskette (larger than 1.44 MB, of a
//   size no diskette has, mounted or held elsewhere) is refused at every
//   open.
// - It lets go of the device whenever the system waits for a key (poll),
//   so nothing stops the user's swap; the next call opens it afresh and
//   sees a change by the device's word, a new size or sector size, or a
//   boot sector that is not the one read last.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device_node.h"
#include "platform/device/layouts.h"
#include "platform/device/real_drive.h"

namespace platform::device {

enum class DeviceKind : uint8_t { PLAIN, SCSI, UFI };
[[nodiscard]] const char* kind_name(DeviceKind kind);

struct DeviceSetup {
    // How the host names the device ("USB TEAC FD-05PUB"); empty: the
    // vendor and product the device itself gives, if any.
    std::string label;
    // The user's word on the drive type; unset: 3-mode when the drive lists
    // a 1.2 MB family layout.
    std::optional<bool> three_mode;
};

class DeviceDrive : public RealDrive {
public:
    DeviceDrive(std::unique_ptr<DeviceNode> node, DeviceSetup setup);

    // The first open: finds the kind and the medium. The error names the
    // device and why it cannot be used (a refusal, no permission, gone).
    // A drive without a diskette opens.
    [[nodiscard]] floppy::Outcome open();

    [[nodiscard]] DiskReply call(const DiskRequest& request, const uint8_t* table) override;

    uint8_t cmos_code() const override { return CMOS_TYPE_1440K; }
    bool three_mode() const override;

    bool has_diskette() const override { return medium_present_; }
    const std::string& path() const override { return node_->path(); }
    bool blank() const override { return medium_present_ && !layout_; }
    bool write_protected() const override { return medium_present_ && write_protected_; }
    std::string describe() const override;

    bool poll() override;

    DeviceKind kind() const { return kind_; }
    // The medium's layout, sensed or formatted; empty when the drive is
    // empty or the diskette unformatted.
    const std::optional<Layout>& layout() const { return layout_; }
    // The layouts the drive formats (a USB floppy drive's list, else the
    // medium's own).
    const std::vector<Layout>& listed_layouts() const { return listed_; }
    // "USB TEAC FD-05PUB /dev/sdb" or "/dev/loop3".
    std::string name() const override;

private:
    enum class Access : uint8_t { READY, NO_MEDIUM, CHANGED, GONE, REFUSED };
    // Opens the device when it is not open and looks at what it holds.
    Access ensure_open();
    Access reopen();
    // no_medium: the device file said so at open.
    Access sense_medium(bool no_medium);
    void forget_medium();
    // The device is gone or cannot be opened: why, for the notice.
    void lose_device(const std::string& why);
    DiskReply transfer(const DiskRequest& request, const uint8_t* table);
    DiskReply format(const DiskRequest& request, const uint8_t* table);
    uint8_t read_blocks(uint32_t lba, uint32_t count, uint8_t* data, bool single);
    uint8_t write_blocks(uint32_t lba, uint32_t count, const uint8_t* data);
    uint8_t status_of_errno(int error, bool writing);
    uint8_t status_of_reply(const ScsiReply& reply, bool writing);
    uint8_t check_boot_sector(const uint8_t* block0);
    uint8_t take_change();
    void refuse(const std::string& why);

    std::unique_ptr<DeviceNode> node_;
    DeviceSetup setup_;
    DeviceKind kind_ = DeviceKind::PLAIN;
    bool kind_known_ = false;
    bool medium_present_ = false;
    bool write_protected_ = false;
    bool gone_ = false;
    bool attention_ = false;  // the device said "medium changed" at the last reopen
    std::optional<Layout> layout_;
    std::vector<Layout> listed_;
    std::string identity_;  // vendor and product from INQUIRY
    // The boot sector (block 0) as last read or written; empty: unknown.
    std::vector<uint8_t> boot_;
    // Reopened since block 0 was last compared: the next access compares it.
    bool boot_unchecked_ = false;
    std::string refusal_;  // why the device is refused now; empty when it is not
    std::vector<uint8_t> scratch_;  // what a verify reads
};

}  // namespace platform::device
