/*
 * Fills in SCSI generic headers by hand, as they would stand after a 512-byte transfer, and checks
 * what reply_of makes of them, so no device is needed. Each table row gives the statuses, the
 * residue and whether sense bytes lie in the buffer the header points to. An unrecovered check
 * condition is reported with error 0, even without sense; host, driver and busy failures give an
 * errno instead.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/device/sg_transport.h"

namespace {

using platform::device::reply_of;
using platform::device::ScsiReply;
using platform::device::Sense;

// Fixed-format sense data with key, ASC and ASCQ.
std::array<uint8_t, 18> fixed_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    std::array<uint8_t, 18> data{};
    data[0] = 0x70;
    data[2] = key;
    // The additional length counts the bytes after byte 7: 18 - 8 = 10, which takes in the code
    // and qualifier.
    data[7] = 10;
    data[12] = asc;
    data[13] = ascq;
    return data;
}

struct Case {
    const char* what;
    uint8_t status;
    uint16_t host_status;
    uint16_t driver_status;
    bool with_sense;  // 3/11/00 written, or 1/17/01 when recovered
    bool recovered;
    // The bytes of the 512 that were not moved: 112 left over means 400 transferred.
    int resid;
    // expected
    int error;
    bool check_condition;
    Sense sense;
    size_t transferred;
};

TEST(SgReply, StatusesBecomeSenseOrErrno) {
    const Case cases[] = {
        {"good", 0x00, 0, 0, false, false, 0, 0, false, {}, 512},
        {"short", 0x00, 0, 0, false, false, 112, 0, false, {}, 400},
        {"medium error", 0x02, 0, 0x08, true, false, 512, 0, true, {3, 0x11, 0}, 0},
        // The kernel may only set the driver's sense flag.
        {"sense by driver", 0x00, 0, 0x08, true, false, 512, 0, true, {3, 0x11, 0}, 0},
        {"check without sense", 0x02, 0, 0, false, false, 512, 0, true, {}, 0},
        {"recovered", 0x02, 0, 0x08, true, true, 0, 0, false, {1, 0x17, 1}, 512},
        {"unplugged", 0x00, 0x01, 0, false, false, 512, ENODEV, false, {}, 0},
        {"host timeout", 0x00, 0x03, 0, false, false, 512, ETIMEDOUT, false, {}, 0},
        {"driver timeout", 0x00, 0, 0x06, false, false, 512, ETIMEDOUT, false, {}, 0},
        {"reset", 0x00, 0x08, 0, false, false, 512, EIO, false, {}, 0},
        {"busy", 0x08, 0, 0, false, false, 512, EIO, false, {}, 0},
        {"driver error", 0x00, 0, 0x04, false, false, 512, EIO, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Buffer and header are new and zeroed for each row, so no sense or length is left from
        // the row before.
        std::array<uint8_t, 32> sense_buffer{};
        sg_io_hdr_t header{};
        header.status = c.status;
        // The older form of the status, shifted right by one: 0x02 becomes 1, 0x08 becomes 4.
        header.masked_status = static_cast<unsigned char>((c.status >> 1) & 0x7F);
        header.host_status = c.host_status;
        header.driver_status = c.driver_status;
        header.resid = c.resid;
        header.sbp = sense_buffer.data();
        header.mx_sb_len = sense_buffer.size();
        if (c.with_sense) {
            const auto sense = c.recovered ? fixed_sense(1, 0x17, 1) : fixed_sense(3, 0x11, 0);
            std::copy(sense.begin(), sense.end(), sense_buffer.begin());
            // Without sense this stays 0, which marks the buffer as unwritten.
            header.sb_len_wr = sense.size();
        }
        const ScsiReply reply = reply_of(header, 512);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_EQ(reply.check_condition, c.check_condition);
        EXPECT_EQ(reply.sense, c.sense);
        EXPECT_EQ(reply.transferred, c.transferred);
    }
}

}  // namespace
