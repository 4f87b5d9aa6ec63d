#pragma once
// SCSI commands through the kernel's SG_IO on an open block device (sd
// takes them; a loop device does not).
#include <scsi/sg.h>

#include <cstddef>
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

// What a completed SG_IO call of a command moving length bytes says: sense
// when the device answered with it, an errno when the host or the driver
// failed it.
[[nodiscard]] ScsiReply reply_of(const sg_io_hdr_t& header, size_t length);

}  // namespace platform::device
