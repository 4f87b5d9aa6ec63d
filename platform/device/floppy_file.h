#pragma once
// /dev/fdN as the floppy backend's device file: one descriptor (the driver
// formats only through a drive opened once), opened exclusively and with
// O_DIRECT, read and written through an aligned buffer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/device/direct_transfer.h"
#include "platform/device/floppy_node.h"
#include "platform/unique_fd.h"

namespace platform::device {

class FloppyFile final : public FloppyNode {
public:
    explicit FloppyFile(std::string path);

    const std::string& path() const override { return path_; }
    int unit() const override { return unit_; }
    [[nodiscard]] int open() override;
    // Opens the device only to ask the driver about the drive: no diskette
    // is looked at, nothing is held exclusively.
    [[nodiscard]] int open_to_ask();
    void close() override { fd_.reset(); }
    bool is_open() const override { return fd_.valid(); }
    std::string why_busy() const override;
    bool read_only() const override { return read_only_; }

    [[nodiscard]] int control(unsigned long request, void* argument) override;
    [[nodiscard]] int read(uint64_t offset, std::span<uint8_t> data) override;
    [[nodiscard]] int write(uint64_t offset, std::span<const uint8_t> data) override;

private:
    std::string path_;
    int unit_ = 0;
    UniqueFd fd_;
    bool read_only_ = false;
    DirectTransfer direct_;
};

// What the driver says of the drive at path: its type ("1.44 MB drive")
// and whether the kernel takes raw controller commands (unknown without
// write permission). None when path is no drive of the floppy driver.
struct FloppyDescription {
    std::string drive_type;
    uint8_t cmos_code = 0;  // as the system sees the drive
    std::optional<bool> raw_commands;
};
[[nodiscard]] std::optional<FloppyDescription> describe_floppy(const std::string& path);

}  // namespace platform::device
