#pragma once
// A model of one real diskette drive for tests: a loop device (no SCSI), a
// SCSI block device that cannot format (a card reader, a USB gadget), or a
// USB floppy drive (UFI). It answers the block path as the Linux kernel
// does and SCSI commands as the device does, with the sense data, the
// stale size of a descriptor held across a change and the counts a test
// asserts on. The facts it follows are those measured on real drives and kernels.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/device/device_drive.h"
#include "platform/device/device_node.h"
#include "platform/device/layouts.h"
#include "platform/device/scsi.h"

namespace platform::testing {

using device::DeviceKind;
using device::Layout;

// The layouts as the model's lists name them.
inline constexpr const Layout& LAYOUT_1440K = device::LAYOUTS[0];
inline constexpr const Layout& LAYOUT_1200K = device::LAYOUTS[1];
inline constexpr const Layout& LAYOUT_720K = device::LAYOUTS[2];
inline constexpr const Layout& LAYOUT_1232K = device::LAYOUTS[3];

// What a 1.44 MB USB floppy drive formats, and what a 3-mode one does.
[[nodiscard]] std::vector<Layout> single_mode_layouts();
[[nodiscard]] std::vector<Layout> three_mode_layouts();

// Byte `offset` of a patterned medium; differs from sector to sector.
[[nodiscard]] uint8_t pattern_byte(uint64_t offset, uint8_t seed = 0);

// One diskette or card.
struct Medium {
    std::vector<uint8_t> bytes;  // every block in the current layout
    uint32_t block_size = 512;
    bool formatted = true;  // false: a blank diskette, never formatted
    bool write_protected = false;
    std::set<uint32_t> bad_blocks;  // blocks that fail with a medium error
    // Per track of the layout, once a format has changed it (UFI); empty:
    // every track is formatted.
    std::vector<bool> formatted_tracks;

    // The medium's layout, nullptr when it has none (blank, or a card of
    // another size).
    [[nodiscard]] const Layout* layout() const;

    // A diskette in `layout` holding the pattern.
    [[nodiscard]] static Medium diskette(const Layout& layout, uint8_t seed = 0);
    // Any bytes, as a card or an image of any size.
    [[nodiscard]] static Medium of_bytes(std::vector<uint8_t> bytes, uint32_t block_size = 512);
    [[nodiscard]] static Medium blank();
};

// What the model was asked, in order.
struct Transfer {
    bool scsi = false;  // a SCSI READ/WRITE, else a block-path request
    bool write = false;
    uint64_t first_block = 0;  // in the device's block size of the time
    uint32_t blocks = 0;
    bool ok = false;
};

struct DeviceCounters {
    int opens = 0;         // node open() calls
    int block_reads = 0;   // node read() calls
    int block_writes = 0;  // node write() calls
    int scsi_reads = 0;    // READ(10) and READ(12)
    int scsi_writes = 0;   // WRITE(10) and WRITE(12)
    int formats = 0;       // FORMAT UNIT
};

class DeviceModel {
public:
    // A drive of that kind holding `medium` from before the test (no change
    // pending). A UFI drive formats single_mode_layouts() unless told.
    explicit DeviceModel(DeviceKind kind, std::optional<Medium> medium = std::nullopt, std::string path = {});
    ~DeviceModel();
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // The device file; it refers to the model, which must outlive it.
    [[nodiscard]] std::unique_ptr<device::DeviceNode> node();

    // The user's hands: a diskette in (the device then reports a change
    // once), out (taken back), or a swap of both.
    void insert(Medium medium);
    std::optional<Medium> eject();
    void swap(Medium medium);
    // Unplugged: every request fails as for a device that is gone.
    void vanish();
    // Mounted elsewhere: open() answers EBUSY.
    void set_busy(bool busy);

    // The layouts a UFI drive lists and formats.
    void set_formattable(std::vector<Layout> layouts);
    // A SCSI device that rejects READ FORMAT CAPACITIES (5/20/00).
    void set_rejects_format_capacities(bool rejects);
    // The kernel's own test at open takes the change report, so that SCSI
    // commands after the open no longer see it.
    void set_open_takes_attention(bool takes);
    void set_identity(std::string vendor, std::string product);

    [[nodiscard]] DeviceKind kind() const { return kind_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    // The inserted medium (to look at its bytes, or to mark bad blocks).
    [[nodiscard]] Medium* medium() { return medium_ ? &*medium_ : nullptr; }
    [[nodiscard]] const Medium* medium() const { return medium_ ? &*medium_ : nullptr; }
    [[nodiscard]] std::span<const uint8_t> bytes() const;
    [[nodiscard]] std::span<const uint8_t> block(uint32_t lba) const;

    [[nodiscard]] const DeviceCounters& counters() const { return counters_; }
    [[nodiscard]] const std::vector<Transfer>& transfers() const { return transfers_; }
    // Every SCSI command block received, in order.
    [[nodiscard]] const std::vector<device::Cdb>& commands() const { return commands_; }
    [[nodiscard]] std::vector<uint8_t> opcodes() const;
    // The parameter lists of the FORMAT UNIT commands, in order.
    [[nodiscard]] const std::vector<std::vector<uint8_t>>& format_parameters() const { return format_parameters_; }
    // Nodes open now (a drive that lets go of the device leaves none).
    [[nodiscard]] int open_nodes() const { return open_nodes_; }
    // Forgets counters and logs, so a test counts only what follows.
    void clear_log();

private:
    class Node;
    class Transport;
    friend class Node;
    friend class Transport;

    // The kernel's view of the medium at an open: size, sector size, and
    // which medium it was.
    struct Opened {
        uint64_t size = 0;
        uint32_t sector_size = 512;
        bool read_only = false;
        uint64_t generation = 0;
    };
    [[nodiscard]] int open_node(Opened& opened);
    [[nodiscard]] int block_transfer(const Opened& opened, uint64_t offset, uint8_t* data, size_t length,
                                     bool write);
    [[nodiscard]] device::ScsiReply execute(const device::ScsiCommand& command);
    [[nodiscard]] device::ScsiReply read_write(const device::ScsiCommand& command, bool write);
    [[nodiscard]] device::ScsiReply format_unit(const device::ScsiCommand& command);
    [[nodiscard]] device::ScsiReply read_format_capacities(const device::ScsiCommand& command);
    [[nodiscard]] device::ScsiReply fail(device::Sense sense);
    // The first block of [first, first + count) that cannot be read: a bad
    // block or one on an unformatted track; count when all can.
    [[nodiscard]] uint32_t first_unreadable(uint32_t first, uint32_t count, bool* unformatted) const;
    [[nodiscard]] bool track_formatted(uint32_t lba) const;
    [[nodiscard]] Layout largest_formattable() const;
    void changed();

    DeviceKind kind_;
    std::string path_;
    std::optional<Medium> medium_;
    std::vector<Layout> formattable_;
    bool rejects_format_capacities_ = false;
    bool open_takes_attention_ = false;
    bool gone_ = false;
    bool busy_ = false;
    bool attention_ = false;           // a change not yet reported to a SCSI command
    device::Sense last_sense_;         // for REQUEST SENSE
    uint64_t generation_ = 1;          // a new one at every change of medium or layout
    std::string vendor_ = "ZEBLAB";
    std::string product_ = "MODEL FLOPPY";
    int open_nodes_ = 0;
    DeviceCounters counters_;
    std::vector<Transfer> transfers_;
    std::vector<device::Cdb> commands_;
    std::vector<std::vector<uint8_t>> format_parameters_;
};

}  // namespace platform::testing
