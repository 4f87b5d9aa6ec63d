// The device drive over a device that answers anything: a broken or
// hostile drive picks every open's result, size and sector size, every
// SCSI command's status, sense and reply bytes, and every transfer's
// errno, while the disk BIOS calls come from the same input. The drive
// never reads or writes past a buffer, answers only statuses a controller
// gives, and never reports more sectors done than were asked.
//
// Input: a stream of bytes taken in turn by the device and by the calls.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_drive.h"

namespace {

using namespace platform;
using namespace platform::device;

// Hands out the fuzz bytes in order. The device, its SCSI side and the calling loop draw from one
// shared cursor, so adding, removing or reordering a draw changes what all later bytes of a saved
// input mean.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Past the end this yields 0 instead of failing, so a call begun on the last bytes still
    // completes, with zeros for the remaining choices.
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool done() const { return at_ >= size_; }
    size_t take(uint8_t* out, size_t length) {
        // Copies at most what is left; the tail of out keeps its old contents and the return value
        // tells how much was filled.
        const size_t n = std::min(length, size_ - at_);
        std::memcpy(out, data_ + at_, n);
        at_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Entry 0 is success, so a byte of 0, 12 or 24 picks no error, while 13 picks EIO.
constexpr int ERRNOS[] = {0, EIO, ENODATA, EROFS, EPERM, ENOMEDIUM, ENODEV, ENXIO, EINVAL, EBUSY, EACCES, ENOENT};
constexpr uint64_t SIZES[] = {0, 737280, 1228800, 1474560, 1261568, 1474560 * 2, 512, 10 * 1024 * 1024};

int pick_errno(Input& in) { return ERRNOS[in.byte() % std::size(ERRNOS)]; }

class AnyTransport final : public ScsiTransport {
public:
    explicit AnyTransport(Input& in) : in_(in) {}
    ScsiReply execute(const ScsiCommand& command) override {
        ScsiReply reply;
        const uint8_t how = in_.byte();
        // The remainder by 8 picks the outcome: 1 gives an errno (possibly 0), 2 to 4 a check
        // condition, and 0, 5, 6 or 7 a completed command.
        if (how % 8 == 1) {
            reply.error = pick_errno(in_);
            return reply;
        }
        if (how % 8 >= 2 && how % 8 <= 4) {
            reply.check_condition = true;
            // A braced list is evaluated left to right, so the three draws have a fixed order.
            reply.sense = {static_cast<uint8_t>(in_.byte() & 0x0F), in_.byte(), in_.byte()};
            return reply;
        }
        if (command.direction == DataDirection::FROM_DEVICE && command.data != nullptr) {
            // An odd byte makes the reply short: for a 512-byte command, the bytes 1 and 18 offer
            // 18 bytes. If only 5 input bytes remain, transferred is 5.
            const size_t length = std::min<size_t>(command.length, in_.byte() % 2 == 0 ? command.length : in_.byte());
            reply.transferred = in_.take(command.data, length);
        } else {
            reply.transferred = command.length;
        }
        return reply;
    }

private:
    Input& in_;
};

class AnyNode final : public DeviceNode {
public:
    explicit AnyNode(Input& in) : in_(in), scsi_(in) {}
    const std::string& path() const override { return path_; }
    int open() override {
        const int error = pick_errno(in_);
        // With ENOMEDIUM the node counts as open although open() returns an error. The geometry
        // below is drawn anew even when opening fails.
        open_ = error == 0 || error == ENOMEDIUM;
        size_ = SIZES[in_.byte() % std::size(SIZES)];
        // Drawn independently of the size, so the two may disagree: a 512-byte medium can claim
        // 1024-byte sectors.
        sector_size_ = in_.byte() % 2 == 0 ? 512 : 1024;
        read_only_ = in_.byte() % 4 == 0;
        with_scsi_ = in_.byte() % 2 == 0;
        return error;
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    uint64_t size() const override { return size_; }
    uint32_t sector_size() const override { return sector_size_; }
    bool read_only() const override { return read_only_; }
    int read(uint64_t offset, std::span<uint8_t> data) override {
        // A transfer that isn't in whole sectors is the drive's fault, and ends the run. The
        // offset is not compared with size_.
        if (offset % sector_size_ != 0 || data.size() % sector_size_ != 0) std::abort();
        const int error = pick_errno(in_);
        if (error == 0) (void)in_.take(data.data(), data.size());
        return error;
    }
    int write(uint64_t offset, std::span<const uint8_t> data) override {
        if (offset % sector_size_ != 0 || data.size() % sector_size_ != 0) std::abort();
        // volatile keeps the compiler from dropping the sum, and with it the reads that would
        // reveal a span too long.
        volatile uint8_t sum = 0;
        for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);  // every byte is readable
        return pick_errno(in_);
    }
    ScsiTransport* scsi() override { return with_scsi_ ? &scsi_ : nullptr; }

private:
    Input& in_;
    AnyTransport scsi_;
    std::string path_ = "/dev/fuzz";
    bool open_ = false;
    uint64_t size_ = 0;
    uint32_t sector_size_ = 512;
    bool read_only_ = false;
    bool with_scsi_ = false;
};

bool known_status(uint8_t status) {
    for (uint8_t s : {DISK_OK, DISK_BAD_COMMAND, DISK_ADDRESS_MARK, DISK_WRITE_PROTECTED, DISK_SECTOR_NOT_FOUND,
                      DISK_CHANGED, DISK_DMA_OVERRUN, DISK_MEDIA_TYPE, DISK_CRC_ERROR, DISK_CONTROLLER, DISK_SEEK,
                      DISK_TIMEOUT})
        if (s == status) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The drive owns the node, which refers to in; in is declared first and so outlives both.
    DeviceDrive drive(std::make_unique<AnyNode>(in), DeviceSetup{});
    (void)drive.open();
    constexpr uint8_t FUNCTIONS[] = {DISK_RESET, DISK_READ, DISK_WRITE, DISK_VERIFY, DISK_FORMAT, DISK_CHANGE_LINE,
                                     DISK_SET_MEDIA_TYPE};
    // The cap bounds long inputs; the done() test stops short ones from spending the remaining
    // rounds on zeros.
    for (int calls = 0; calls < 64 && !in.done(); ++calls) {
        if (in.byte() % 8 == 0) {
            (void)drive.poll();
            (void)drive.take_notice();
            (void)drive.describe();
            continue;
        }
        DiskRequest request;
        request.function = FUNCTIONS[in.byte() % std::size(FUNCTIONS)];
        // The ranges deliberately include odd requests, such as head 2, sector 0 or a count of 0.
        request.cylinder = in.byte() % 90;
        request.head = in.byte() % 3;
        request.sector = in.byte() % 24;
        request.count = in.byte() % 40;
        // Exactly as large as the input says, so a transfer past it is seen.
        std::vector<uint8_t> buffer(static_cast<size_t>(in.byte()) * 64);
        // Fills the buffer with four-byte address fields, as a format call takes them: cylinder,
        // head, sector from 1, size code. Size codes are mostly 2 or 3 (512 or 1024 bytes),
        // sometimes arbitrary. Each field draws two input bytes.
        for (size_t i = 0; i + 3 < buffer.size(); i += 4) {
            buffer[i] = request.cylinder;
            buffer[i + 1] = request.head;
            buffer[i + 2] = static_cast<uint8_t>(i / 4 + 1);
            buffer[i + 3] = in.byte() % 8 == 0 ? in.byte() : (in.byte() % 2 == 0 ? 2 : 3);
        }
        request.buffer = buffer.empty() ? nullptr : buffer.data();
        request.buffer_size = buffer.size();
        // Rebuilt for each call, so the size code in entry 3 (0 to 7) and the byte after it can
        // change between calls.
        uint8_t table[11] = {0xDF, 0x02, 0x25, static_cast<uint8_t>(in.byte() % 8), in.byte(), 0x1B, 0xFF, 0x6C,
                             0xF6, 0x0F, 0x08};
        const DiskReply reply = drive.call(request, table);
        if (!known_status(reply.status)) std::abort();
        const bool moves = request.function == DISK_READ || request.function == DISK_WRITE ||
                           request.function == DISK_VERIFY;
        if (moves && reply.sectors_done > request.count) std::abort();
    }
    return 0;
}
