#pragma once
// SCSI commands as a USB floppy drive (UFI) and other SCSI block devices
// take them: the transport the backend sends them through (SG_IO on the
// host, a model in tests), the 12-byte command blocks it sends, and the
// replies it reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::device {

// Sense key, additional sense code and qualifier.
struct Sense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool operator==(const Sense&) const = default;
};

inline constexpr uint8_t SENSE_NOT_READY = 0x02;
inline constexpr uint8_t SENSE_MEDIUM_ERROR = 0x03;
inline constexpr uint8_t SENSE_HARDWARE_ERROR = 0x04;
inline constexpr uint8_t SENSE_ILLEGAL_REQUEST = 0x05;
inline constexpr uint8_t SENSE_UNIT_ATTENTION = 0x06;
inline constexpr uint8_t SENSE_DATA_PROTECT = 0x07;

inline constexpr uint8_t ASC_UNRECOVERED_READ = 0x11;
inline constexpr uint8_t ASC_LBA_OUT_OF_RANGE = 0x21;
inline constexpr uint8_t ASC_INVALID_COMMAND = 0x20;
inline constexpr uint8_t ASC_WRITE_PROTECTED = 0x27;
inline constexpr uint8_t ASC_MEDIUM_CHANGED = 0x28;
inline constexpr uint8_t ASC_INCOMPATIBLE_MEDIUM = 0x30;
inline constexpr uint8_t ASC_FORMAT_CORRUPTED = 0x31;
inline constexpr uint8_t ASC_NO_MEDIUM = 0x3A;

enum class DataDirection : uint8_t { NONE, FROM_DEVICE, TO_DEVICE };

struct ScsiCommand {
    std::span<const uint8_t> cdb;
    DataDirection direction = DataDirection::NONE;
    uint8_t* data = nullptr;  // FROM_DEVICE: filled; TO_DEVICE: sent
    size_t length = 0;
    unsigned timeout_ms = 30000;
};

struct ScsiReply {
    int error = 0;                 // errno when the command did not reach the device
    bool check_condition = false;  // the device refused or failed it: sense says why
    Sense sense;
    size_t transferred = 0;
    [[nodiscard]] bool ok() const { return error == 0 && !check_condition; }
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    [[nodiscard]] virtual ScsiReply execute(const ScsiCommand& command) = 0;
};

using Cdb = std::array<uint8_t, 12>;

inline constexpr uint8_t OP_TEST_UNIT_READY = 0x00;
inline constexpr uint8_t OP_REQUEST_SENSE = 0x03;
inline constexpr uint8_t OP_FORMAT_UNIT = 0x04;
inline constexpr uint8_t OP_INQUIRY = 0x12;
inline constexpr uint8_t OP_READ_FORMAT_CAPACITIES = 0x23;
inline constexpr uint8_t OP_READ_CAPACITY = 0x25;
inline constexpr uint8_t OP_READ_10 = 0x28;
inline constexpr uint8_t OP_WRITE_10 = 0x2A;
inline constexpr uint8_t OP_MODE_SENSE_10 = 0x5A;
inline constexpr uint8_t OP_READ_12 = 0xA8;
inline constexpr uint8_t OP_WRITE_12 = 0xAA;

[[nodiscard]] Cdb test_unit_ready_cdb();
[[nodiscard]] Cdb request_sense_cdb(uint8_t length);
[[nodiscard]] Cdb inquiry_cdb(uint8_t length);
[[nodiscard]] Cdb read_format_capacities_cdb(uint16_t length);
[[nodiscard]] Cdb read_capacity_cdb();
// The whole mode parameter header and pages (page code 3Fh).
[[nodiscard]] Cdb mode_sense_cdb(uint16_t length);
[[nodiscard]] Cdb read12_cdb(uint32_t lba, uint32_t blocks);
[[nodiscard]] Cdb write12_cdb(uint32_t lba, uint32_t blocks);
[[nodiscard]] Cdb read10_cdb(uint32_t lba, uint16_t blocks);
// One track of one side, as a USB floppy format sends it; the parameter
// list (12 bytes) says which side and the layout.
inline constexpr size_t FORMAT_PARAMETERS_SIZE = 12;
[[nodiscard]] Cdb format_track_cdb(uint8_t track);
[[nodiscard]] std::array<uint8_t, FORMAT_PARAMETERS_SIZE> format_track_parameters(uint8_t side, uint32_t blocks,
                                                                                  uint32_t block_length);

// Sense data in fixed (70h/71h) or descriptor (72h/73h) format; all zero
// when it holds none.
[[nodiscard]] Sense parse_sense(std::span<const uint8_t> data);

struct Capacity {
    uint32_t blocks = 0;
    uint32_t block_length = 0;
    bool operator==(const Capacity&) const = default;
};

// What READ FORMAT CAPACITIES answers: the medium in the drive (its
// descriptor type) and the layouts the drive can format it in.
enum class MediumState : uint8_t { UNFORMATTED = 1, FORMATTED = 2, NO_MEDIUM = 3 };
struct FormatCapacities {
    MediumState state = MediumState::NO_MEDIUM;
    Capacity current;                  // formatted: the medium's; else the drive's largest
    std::vector<Capacity> formattable;  // empty: the device cannot format
};
[[nodiscard]] std::optional<FormatCapacities> parse_format_capacities(std::span<const uint8_t> data);

// READ CAPACITY(10): last block address + 1, and the block length.
[[nodiscard]] std::optional<Capacity> parse_read_capacity(std::span<const uint8_t> data);

// Vendor and product of a standard INQUIRY answer, trailing spaces cut.
struct Identity {
    std::string vendor;
    std::string product;
};
[[nodiscard]] Identity parse_inquiry(std::span<const uint8_t> data);

// The write-protect bit of a MODE SENSE(10) header.
[[nodiscard]] bool mode_sense_write_protected(std::span<const uint8_t> data);

// The parts of a command block the model and the transport read back.
[[nodiscard]] uint32_t cdb_lba(std::span<const uint8_t> cdb);
[[nodiscard]] uint32_t cdb_blocks(std::span<const uint8_t> cdb);  // READ/WRITE(10/12)

}  // namespace platform::device
