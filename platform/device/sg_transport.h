#pragma once
// SCSI commands through the kernel's SG_IO on an open block device (sd
// takes them; a loop device does not).
#include <optional>

#include "platform/device/scsi.h"

namespace platform::device {

class SgTransport final : public ScsiTransport {
public:
    // A transport on fd (not owned) when the device takes SG_IO, else none.
    [[nodiscard]] static std::optional<SgTransport> probe(int fd);

    [[nodiscard]] ScsiReply execute(const ScsiCommand& command) override;

private:
    explicit SgTransport(int fd) : fd_(fd) {}

    int fd_;
};

}  // namespace platform::device
