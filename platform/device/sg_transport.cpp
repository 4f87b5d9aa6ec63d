#include "platform/device/sg_transport.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform::device {

namespace {

// SCSI status bytes as the device sends them (not shifted).
constexpr uint8_t STATUS_CHECK_CONDITION = 0x02;
constexpr uint8_t STATUS_MASK = 0x3E;
constexpr uint8_t MASKED_CHECK_CONDITION = 0x01;  // the same, shifted right once
// Host and driver status the kernel adds.
constexpr uint16_t DID_OK = 0x00;
constexpr uint16_t DID_NO_CONNECT = 0x01;
constexpr uint16_t DID_TIME_OUT = 0x03;
constexpr uint16_t DRIVER_TIMEOUT = 0x06;
constexpr uint16_t DRIVER_SENSE = 0x08;
constexpr uint16_t DRIVER_STATUS_MASK = 0x07;  // DRIVER_SENSE is a flag beside it
constexpr uint8_t SENSE_RECOVERED_ERROR = 0x01;
// Version 3 of the interface brought sg_io_hdr.
constexpr int SG_VERSION_WITH_SG_IO = 30000;

bool check_condition(const sg_io_hdr_t& header) {
    return (header.status & STATUS_MASK) == STATUS_CHECK_CONDITION || header.masked_status == MASKED_CHECK_CONDITION;
}

int direction_of(DataDirection direction) {
    switch (direction) {
        case DataDirection::FROM_DEVICE: return SG_DXFER_FROM_DEV;
        case DataDirection::TO_DEVICE: return SG_DXFER_TO_DEV;
        case DataDirection::NONE: break;
    }
    return SG_DXFER_NONE;
}

}  // namespace

std::optional<SgTransport> SgTransport::probe(int fd) {
    // A question only: a command here would take the unit attention that
    // tells the drive's user of a change.
    int version = 0;
    if (ioctl(fd, SG_GET_VERSION_NUM, &version) != 0 || version < SG_VERSION_WITH_SG_IO) return std::nullopt;
    return SgTransport(fd);
}

ScsiReply SgTransport::execute(const ScsiCommand& command) {
    ScsiReply reply;
    if (command.cdb.empty() || command.cdb.size() > 16) {
        reply.error = EINVAL;
        return reply;
    }
    std::array<uint8_t, 64> sense{};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = command.length == 0 ? SG_DXFER_NONE : direction_of(command.direction);
    header.cmd_len = static_cast<unsigned char>(command.cdb.size());
    header.cmdp = const_cast<unsigned char*>(command.cdb.data());
    header.dxferp = command.length == 0 ? nullptr : command.data;
    header.dxfer_len = static_cast<unsigned int>(command.length);
    header.sbp = sense.data();
    header.mx_sb_len = static_cast<unsigned char>(sense.size());
    header.timeout = command.timeout_ms;

    if (ioctl(fd_, SG_IO, &header) != 0) {
        reply.error = errno;
        return reply;
    }
    return reply_of(header, command.length);
}

ScsiReply reply_of(const sg_io_hdr_t& header, size_t length) {
    ScsiReply reply;
    if (header.resid >= 0 && static_cast<size_t>(header.resid) <= length)
        reply.transferred = length - static_cast<size_t>(header.resid);

    const size_t sense_length = std::min<size_t>(header.sb_len_wr, size_t{header.mx_sb_len});
    const bool has_sense = sense_length > 0 && (check_condition(header) || (header.driver_status & DRIVER_SENSE) != 0);
    if (has_sense) {
        reply.sense = parse_sense(std::span<const uint8_t>(header.sbp, sense_length));
        // A recovered error did what was asked: the sense only reports it.
        reply.check_condition = reply.sense.key != SENSE_RECOVERED_ERROR;
        return reply;
    }
    if (check_condition(header)) {
        // Refused without saying why.
        reply.check_condition = true;
        return reply;
    }
    if (header.host_status == DID_NO_CONNECT) {
        reply.error = ENODEV;
    } else if (header.host_status == DID_TIME_OUT || (header.driver_status & DRIVER_STATUS_MASK) == DRIVER_TIMEOUT) {
        reply.error = ETIMEDOUT;
    } else if (header.host_status != DID_OK || (header.driver_status & DRIVER_STATUS_MASK) != 0 ||
               (header.status & STATUS_MASK) != 0) {
        // Busy, a reservation, a reset, the transport gone astray.
        reply.error = EIO;
    }
    return reply;
}

}  // namespace platform::device
