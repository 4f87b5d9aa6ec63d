#pragma once
// A Linux block device as a drive's device file: opened exclusively, so
// that a mounted device or one another program holds is refused, read and
// written with O_DIRECT, so that every transfer reaches the medium and no
// stale page survives a swap. SCSI commands go through SG_IO where the
// device takes them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/device/device_node.h"
#include "platform/device/direct_transfer.h"
#include "platform/device/sg_transport.h"
#include "platform/unique_fd.h"

namespace platform::device {

class DeviceFile final : public DeviceNode {
public:
    explicit DeviceFile(std::string path);

    const std::string& path() const override { return path_; }
    [[nodiscard]] int open() override;
    void close() override;
    bool is_open() const override { return fd_.valid(); }
    std::string why_busy() const override;

    uint64_t size() const override { return size_; }
    uint32_t sector_size() const override { return sector_size_; }
    bool read_only() const override { return read_only_; }

    [[nodiscard]] int read(uint64_t offset, std::span<uint8_t> data) override;
    [[nodiscard]] int write(uint64_t offset, std::span<const uint8_t> data) override;

    ScsiTransport* scsi() override { return sg_ ? &*sg_ : nullptr; }

private:
    // 0, or EINVAL when the request is not in whole sectors.
    [[nodiscard]] int check_request(uint64_t offset, size_t length) const;

    std::string path_;
    UniqueFd fd_;
    bool writable_ = false;  // opened for writing
    bool read_only_ = false;
    uint64_t size_ = 0;
    uint32_t sector_size_ = 512;
    std::optional<SgTransport> sg_;
    DirectTransfer direct_;
};

}  // namespace platform::device
