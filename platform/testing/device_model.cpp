/*
 * Simulates a diskette drive or loop device in memory, for tests. A Node is one open handle: its
 * block reads and writes go to block_transfer, its SCSI commands through Transport to execute, and
 * both work on the same medium in the model. Two pieces of state tell of a changed diskette: the
 * generation number makes block handles opened earlier fail, and the attention flag makes the next
 * SCSI command that needs the medium fail once. Transfers, commands and format parameters are
 * logged even when they fail. Nodes refer to the model, so it must outlive them.
 */
#include "platform/testing/device_model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::testing {

using device::DataDirection;
using device::ScsiCommand;
using device::ScsiReply;
using device::Sense;

namespace {

constexpr uint8_t ASC_INVALID_FIELD_IN_CDB = 0x24;
constexpr uint8_t ASC_INVALID_FIELD_IN_PARAMETERS = 0x26;

constexpr Sense NO_MEDIUM{device::SENSE_NOT_READY, device::ASC_NO_MEDIUM, 0};
constexpr Sense MEDIUM_CHANGED{device::SENSE_UNIT_ATTENTION, device::ASC_MEDIUM_CHANGED, 0};
constexpr Sense UNRECOVERED_READ{device::SENSE_MEDIUM_ERROR, device::ASC_UNRECOVERED_READ, 0};
constexpr Sense INCOMPATIBLE_MEDIUM{device::SENSE_MEDIUM_ERROR, device::ASC_INCOMPATIBLE_MEDIUM, 0};
constexpr Sense FORMAT_CORRUPTED{device::SENSE_MEDIUM_ERROR, device::ASC_FORMAT_CORRUPTED, 0};
constexpr Sense WRITE_PROTECTED{device::SENSE_DATA_PROTECT, device::ASC_WRITE_PROTECTED, 0};
constexpr Sense INVALID_COMMAND{device::SENSE_ILLEGAL_REQUEST, device::ASC_INVALID_COMMAND, 0};
constexpr Sense OUT_OF_RANGE{device::SENSE_ILLEGAL_REQUEST, device::ASC_LBA_OUT_OF_RANGE, 0};
constexpr Sense INVALID_FIELD_IN_CDB{device::SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD_IN_CDB, 0};
constexpr Sense INVALID_PARAMETERS{device::SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD_IN_PARAMETERS, 0};

void put_be32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Writes an 8-byte capacity descriptor: block count, code, then a 24-bit block length. The code
// goes in last because put_be32 also writes the byte it belongs in. 2880 blocks of 512 with code 2
// give 00 00 0B 40 02 00 02 00.
void put_capacity(uint8_t* out, uint32_t blocks, uint32_t block_length, uint8_t code) {
    put_be32(out, blocks);
    put_be32(out + 4, block_length);
    out[4] = code;
}

uint32_t be32(const uint8_t* in) {
    return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
}

// A FROM_DEVICE answer: as much of `answer` as the allocation length and
// the buffer take.
ScsiReply answer_with(const ScsiCommand& command, const std::vector<uint8_t>& answer, size_t allocation) {
    ScsiReply reply;
    if (command.direction != DataDirection::FROM_DEVICE || command.data == nullptr) {
        reply.error = EINVAL;
        return reply;
    }
    const size_t n = std::min({answer.size(), allocation, command.length});
    std::memcpy(command.data, answer.data(), n);
    reply.transferred = n;
    return reply;
}

}  // namespace

std::vector<Layout> single_mode_layouts() { return {LAYOUT_1440K, LAYOUT_720K}; }

std::vector<Layout> three_mode_layouts() { return {LAYOUT_1440K, LAYOUT_1232K, LAYOUT_1200K, LAYOUT_720K}; }

// Test contents that differ from place to place, so that a misplaced sector shows. The first term
// alone repeats every 256 bytes; the second shifts each 512-byte step by 31, and the third tells
// apart places 128 KiB away, where the first two repeat. With seed 0, offset 0 gives 0, offset 512
// gives 31 and offset 131072 gives 1.
uint8_t pattern_byte(uint64_t offset, uint8_t seed) {
    return static_cast<uint8_t>(offset * 7 + (offset >> 9) * 31 + (offset >> 17) + seed);
}

// Null for an unformatted medium, whatever its bytes, so callers have to check before using the
// result.
const Layout* Medium::layout() const {
    return formatted ? device::layout_of(bytes.size(), block_size) : nullptr;
}

Medium Medium::diskette(const Layout& layout, uint8_t seed) {
    Medium medium;
    medium.bytes.resize(layout.bytes());
    for (size_t i = 0; i < medium.bytes.size(); ++i) medium.bytes[i] = pattern_byte(i, seed);
    medium.block_size = layout.block_size;
    return medium;
}

Medium Medium::of_bytes(std::vector<uint8_t> bytes, uint32_t block_size) {
    Medium medium;
    medium.bytes = std::move(bytes);
    medium.block_size = block_size;
    return medium;
}

Medium Medium::blank() {
    Medium medium;
    medium.formatted = false;
    return medium;
}

// The SCSI side of a node: commands reach the device only through an open
// descriptor.
class DeviceModel::Transport final : public device::ScsiTransport {
public:
    // Holds a reference to the node's open flag, not a copy, so a transport pointer obtained
    // earlier starts failing with EBADF as soon as the node is closed.
    Transport(DeviceModel& model, const bool& open) : model_(model), open_(open) {}
    ScsiReply execute(const ScsiCommand& command) override {
        if (!open_) return ScsiReply{EBADF, false, {}, 0};
        return model_.execute(command);
    }

private:
    DeviceModel& model_;
    const bool& open_;
};

class DeviceModel::Node final : public device::DeviceNode {
public:
    explicit Node(DeviceModel& model) : model_(model), transport_(model, open_) {}
    ~Node() override { close(); }

    const std::string& path() const override { return model_.path_; }
    int open() override {
        // Closing first keeps open_nodes_ right when an open node is opened again: it drops by one
        // before it can rise by one.
        close();
        const int error = model_.open_node(opened_);
        // An empty SCSI drive still opens (without a medium), so that
        // commands reach it; a loop device without one does not.
        open_ = error == 0 || (error == ENOMEDIUM && model_.kind_ != DeviceKind::PLAIN);
        if (open_) ++model_.open_nodes_;
        return error;
    }
    void close() override {
        if (open_) --model_.open_nodes_;
        open_ = false;
    }
    bool is_open() const override { return open_; }
    std::string why_busy() const override { return model_.busy_ ? "mounted at /mnt/test" : std::string(); }
    uint64_t size() const override { return opened_.size; }
    uint32_t sector_size() const override { return opened_.sector_size; }
    bool read_only() const override { return opened_.read_only; }
    int read(uint64_t offset, std::span<uint8_t> data) override {
        if (!open_) return EBADF;
        return model_.block_transfer(opened_, offset, data.data(), data.size(), false);
    }
    int write(uint64_t offset, std::span<const uint8_t> data) override {
        if (!open_) return EBADF;
        // The const_cast holds because block_transfer only reads from the buffer when its write
        // flag is true.
        return model_.block_transfer(opened_, offset, const_cast<uint8_t*>(data.data()), data.size(), true);
    }
    device::ScsiTransport* scsi() override { return model_.kind_ == DeviceKind::PLAIN ? nullptr : &transport_; }

private:
    DeviceModel& model_;
    bool open_ = false;
    Opened opened_;
    Transport transport_;
};

DeviceModel::DeviceModel(DeviceKind kind, std::optional<Medium> medium, std::string path)
    : kind_(kind), path_(std::move(path)), medium_(std::move(medium)) {
    // An empty path argument selects a default name by kind. A UFI drive also starts with a list
    // of layouts it can format; set_formattable replaces it.
    if (path_.empty()) path_ = kind == DeviceKind::PLAIN ? "/dev/loop7" : "/dev/sdz";
    if (kind == DeviceKind::UFI) formattable_ = single_mode_layouts();
}

DeviceModel::~DeviceModel() = default;

std::unique_ptr<device::DeviceNode> DeviceModel::node() { return std::make_unique<Node>(*this); }

// Called for every change of diskette or layout. Each handle remembers the generation it was
// opened at, and block_transfer compares the two.
void DeviceModel::changed() { ++generation_; }

void DeviceModel::insert(Medium medium) {
    medium_ = std::move(medium);
    changed();
    attention_ = true;
}

std::optional<Medium> DeviceModel::eject() {
    std::optional<Medium> out = std::move(medium_);
    // Moving from an optional leaves it engaged with a moved-from medium, so without the reset the
    // drive would still seem to hold a diskette.
    medium_.reset();
    changed();
    // An empty drive answers "no medium"; the change shows at the next insert.
    attention_ = false;
    return out;
}

void DeviceModel::swap(Medium medium) {
    (void)eject();
    // Eject and insert each raise the generation. The double step does not matter, as handles are
    // compared for equality alone. The attention flag ends up set by the insert.
    insert(std::move(medium));
}

void DeviceModel::vanish() { gone_ = true; }
void DeviceModel::set_busy(bool busy) { busy_ = busy; }
void DeviceModel::set_formattable(std::vector<Layout> layouts) { formattable_ = std::move(layouts); }
void DeviceModel::set_rejects_format_capacities(bool rejects) { rejects_format_capacities_ = rejects; }
void DeviceModel::set_open_takes_attention(bool takes) { open_takes_attention_ = takes; }

void DeviceModel::set_identity(std::string vendor, std::string product) {
    vendor_ = std::move(vendor);
    product_ = std::move(product);
}

std::span<const uint8_t> DeviceModel::bytes() const {
    if (!medium_) return {};
    return medium_->bytes;
}

std::span<const uint8_t> DeviceModel::block(uint32_t lba) const {
    if (!medium_) return {};
    // The widening to size_t keeps the product from wrapping in 32 bits. A block that would run
    // past the end gives an empty span, as an empty drive does.
    const size_t at = size_t{lba} * medium_->block_size;
    if (at + medium_->block_size > medium_->bytes.size()) return {};
    return std::span<const uint8_t>(medium_->bytes).subspan(at, medium_->block_size);
}

std::vector<uint8_t> DeviceModel::opcodes() const {
    std::vector<uint8_t> out;
    for (const device::Cdb& cdb : commands_) out.push_back(cdb[0]);
    return out;
}

// Clears the records of past activity only. The medium, the pending attention, the last sense and
// the number of open nodes carry on, so a test can clear the log in the middle of a scenario.
void DeviceModel::clear_log() {
    counters_ = {};
    transfers_.clear();
    commands_.clear();
    format_parameters_.clear();
}

// Takes the snapshot a handle works from. The attempt is counted even if it fails, and the old
// snapshot is wiped first so that a failed open leaves no stale size behind. Absence is reported
// before busy, and busy before a missing medium; a busy or vanished device keeps its pending
// attention.
int DeviceModel::open_node(Opened& opened) {
    ++counters_.opens;
    opened = {};
    if (gone_) return ENOENT;
    if (busy_) return EBUSY;
    if (open_takes_attention_) attention_ = false;
    if (!medium_) return ENOMEDIUM;
    // The kernel takes size and sector size now and keeps them until the
    // next open: a blank diskette has no capacity to give.
    opened.size = medium_->formatted ? medium_->bytes.size() : 0;
    opened.sector_size = medium_->block_size;
    opened.read_only = medium_->write_protected;
    opened.generation = generation_;
    return 0;
}

// Needs a medium in the drive. An empty formatted_tracks means that the whole medium is formatted;
// otherwise it holds one flag per track. At 18 sectors per track, block 40 lies on track 2.
bool DeviceModel::track_formatted(uint32_t lba) const {
    const Medium& m = *medium_;
    if (m.formatted_tracks.empty()) return true;
    const Layout* layout = m.layout();
    if (!layout) return false;
    const size_t track = lba / static_cast<uint32_t>(layout->sectors_per_track);
    return track < m.formatted_tracks.size() && m.formatted_tracks[track];
}

// Returns an index relative to first, or count when all blocks can be read: from block 10 with
// block 12 bad, it returns 2. The flag tells a missing format from a bad block and is left alone
// on success, so callers set it beforehand. A block that is both counts as unformatted.
uint32_t DeviceModel::first_unreadable(uint32_t first, uint32_t count, bool* unformatted) const {
    for (uint32_t i = 0; i < count; ++i) {
        if (!track_formatted(first + i)) {
            if (unformatted) *unformatted = true;
            return i;
        }
        if (medium_->bad_blocks.count(first + i)) {
            if (unformatted) *unformatted = false;
            return i;
        }
    }
    return count;
}

int DeviceModel::block_transfer(const Opened& opened, uint64_t offset, uint8_t* data, size_t length, bool write) {
    ++(write ? counters_.block_writes : counters_.block_reads);
    const uint32_t sector = opened.sector_size;
    Transfer record{false, write, offset / sector, static_cast<uint32_t>(length / sector), false};
    // The checks run inside a lambda so that each way out, failure or success, reaches the logging
    // below it.
    const int error = [&]() -> int {
        if (gone_) return ENODEV;
        // A SCSI node counts as open even on an empty drive, but open_node returned before it
        // filled in a generation. Such a handle stays without a medium until it is opened again,
        // even if a diskette is inserted meanwhile.
        if (opened.generation == 0) return ENOMEDIUM;
        if (offset % sector != 0 || length % sector != 0) return EINVAL;
        // A descriptor held across a change of diskette or layout fails.
        if (!medium_ || generation_ != opened.generation) return EIO;
        if (offset + length > opened.size) return EIO;
        // A read-only loop device fails writes with EPERM; a protected
        // diskette was opened read-only.
        if (write && opened.read_only) return kind_ == DeviceKind::PLAIN ? EPERM : EROFS;
        const auto first = static_cast<uint32_t>(offset / sector);
        const auto count = static_cast<uint32_t>(length / sector);
        bool unformatted = false;
        if (write) {
            // All tracks are checked before a byte is copied, so a failed block write leaves the
            // medium as it was. Bad blocks do not stop a write; they matter to reads.
            for (uint32_t i = 0; i < count; ++i)
                if (!track_formatted(first + i)) return EIO;
            std::memcpy(medium_->bytes.data() + offset, data, length);
            return 0;
        }
        // Unlike the SCSI path, a block read delivers nothing if any sector is unreadable. A bad
        // block gives ENODATA on the SCSI kinds; an unformatted track, or any unreadable sector of
        // a plain device, gives EIO.
        if (first_unreadable(first, count, &unformatted) < count)
            return unformatted || kind_ == DeviceKind::PLAIN ? EIO : ENODATA;
        std::memcpy(data, medium_->bytes.data() + offset, length);
        return 0;
    }();
    record.ok = error == 0;
    transfers_.push_back(record);
    return error;
}

// The sense goes out with the reply and is also stored, so that a later REQUEST SENSE can return
// it.
ScsiReply DeviceModel::fail(Sense sense) {
    last_sense_ = sense;
    ScsiReply reply;
    reply.check_condition = true;
    reply.sense = sense;
    return reply;
}

// Falls back to 1440K when no layouts are listed, so there is a capacity to report in any case.
Layout DeviceModel::largest_formattable() const {
    Layout largest = LAYOUT_1440K;
    if (!formattable_.empty()) {
        largest = formattable_.front();
        for (const Layout& layout : formattable_)
            if (layout.bytes() > largest.bytes()) largest = layout;
    }
    return largest;
}

// Logs the command, then answers it in a fixed order: REQUEST SENSE and INQUIRY first, as they
// work without a medium and must not be stopped by a pending change; then the attention check;
// then the commands proper. The copy of the command block is padded with zeros, so fixed byte
// positions can be read from a short one. The handlers fetch this copy back with commands_.back().
ScsiReply DeviceModel::execute(const ScsiCommand& command) {
    device::Cdb cdb{};
    std::copy_n(command.cdb.begin(), std::min(command.cdb.size(), cdb.size()), cdb.begin());
    commands_.push_back(cdb);
    if (gone_) return ScsiReply{ENODEV, false, {}, 0};
    const uint8_t opcode = cdb[0];

    if (opcode == device::OP_REQUEST_SENSE) {
        // A pending change outranks an empty drive, which outranks the stored sense. Asking uses
        // up both the change and the stored sense, so the command after it runs normally.
        Sense sense = last_sense_;
        if (attention_) sense = MEDIUM_CHANGED;
        else if (!medium_) sense = NO_MEDIUM;
        attention_ = false;
        last_sense_ = {};
        std::vector<uint8_t> answer(18, 0);
        answer[0] = 0x70;
        answer[2] = sense.key;
        // The additional length counts the bytes after this one: 18 - 8 = 10. INQUIRY's 31 follows
        // the same rule, 36 - 5.
        answer[7] = 10;
        answer[12] = sense.asc;
        answer[13] = sense.ascq;
        return answer_with(command, answer, cdb[4]);
    }
    if (opcode == device::OP_INQUIRY) {
        std::vector<uint8_t> answer(36, ' ');
        answer[0] = 0x00;  // direct access
        answer[1] = 0x80;  // removable
        answer[2] = 0x00;
        answer[3] = 0x01;
        answer[4] = 31;
        answer[5] = answer[6] = answer[7] = 0;
        // The answer was filled with spaces, so short names come out padded; longer ones are cut
        // to 8 and 16 characters.
        std::copy_n(vendor_.begin(), std::min<size_t>(vendor_.size(), 8), answer.begin() + 8);
        std::copy_n(product_.begin(), std::min<size_t>(product_.size(), 16), answer.begin() + 16);
        std::copy_n("1.00", 4, answer.begin() + 32);
        last_sense_ = {};
        return answer_with(command, answer, cdb[4]);
    }
    // A change is reported once, to the first command that needs the medium.
    if (attention_) {
        // Cleared before failing, so the same command succeeds when repeated. Any opcode that gets
        // this far uses it up, even one the switch does not know.
        attention_ = false;
        return fail(MEDIUM_CHANGED);
    }

    ScsiReply reply;
    // Cases that break share the clearing of the stored sense after the switch; handlers that
    // return directly look after it themselves.
    switch (opcode) {
    case device::OP_TEST_UNIT_READY:
        if (!medium_) return fail(NO_MEDIUM);
        break;
    case device::OP_READ_FORMAT_CAPACITIES:
        return read_format_capacities(command);
    case device::OP_READ_CAPACITY: {
        if (!medium_) return fail(NO_MEDIUM);
        if (!medium_->formatted) return fail(INCOMPATIBLE_MEDIUM);
        std::vector<uint8_t> answer(8, 0);
        const auto blocks = static_cast<uint32_t>(medium_->bytes.size() / medium_->block_size);
        // The answer carries the address of the last block, not the count: 2880 blocks give 2879.
        put_be32(&answer[0], blocks - 1);
        put_be32(&answer[4], medium_->block_size);
        reply = answer_with(command, answer, 8);
        break;
    }
    case device::OP_MODE_SENSE_10: {
        if (!medium_) return fail(NO_MEDIUM);
        std::vector<uint8_t> answer(8, 0);
        // The length leaves out its own two bytes, hence 6 for an 8-byte header.
        answer[1] = 6;  // the header only: no block descriptor, no page
        if (medium_->write_protected) answer[3] = 0x80;
        reply = answer_with(command, answer, size_t{cdb[7]} << 8 | cdb[8]);
        break;
    }
    case device::OP_READ_10:
    case device::OP_READ_12:
        return read_write(command, false);
    case device::OP_WRITE_10:
    case device::OP_WRITE_12:
        return read_write(command, true);
    case device::OP_FORMAT_UNIT:
        return format_unit(command);
    default:
        return fail(INVALID_COMMAND);
    }
    if (reply.ok()) last_sense_ = {};
    return reply;
}

// Answers with a 4-byte header, a descriptor of the current state (code 3 for no medium, 1 for
// unformatted, 2 for formatted) and, on a UFI drive holding a diskette, one descriptor per layout
// it can format. Other kinds need a medium, and may be set to reject the command altogether.
ScsiReply DeviceModel::read_format_capacities(const ScsiCommand& command) {
    if (kind_ != DeviceKind::UFI) {
        if (rejects_format_capacities_) return fail(INVALID_COMMAND);
        if (!medium_) return fail(NO_MEDIUM);
    }
    std::vector<uint8_t> answer(12, 0);
    if (!medium_) {
        // An empty drive gives its largest capacity only.
        const Layout largest = largest_formattable();
        put_capacity(&answer[4], largest.blocks, largest.block_size, 3);
    } else if (!medium_->formatted) {
        const Layout largest = largest_formattable();
        put_capacity(&answer[4], largest.blocks, largest.block_size, 1);
    } else {
        const auto blocks = static_cast<uint32_t>(medium_->bytes.size() / medium_->block_size);
        put_capacity(&answer[4], blocks, medium_->block_size, 2);
    }
    if (kind_ == DeviceKind::UFI && medium_) {
        for (const Layout& layout : formattable_) {
            const size_t at = answer.size();
            // The resize can move the buffer, so the descriptor is addressed by index afterwards.
            answer.resize(at + 8);
            put_capacity(&answer[at], layout.blocks, layout.block_size, 0);
        }
    }
    // The header's length excludes the header: with two formattable layouts the answer is 12 + 16
    // = 28 bytes and this byte is 24.
    answer[3] = static_cast<uint8_t>(answer.size() - 4);
    const device::Cdb& cdb = commands_.back();
    ScsiReply reply = answer_with(command, answer, size_t{cdb[7]} << 8 | cdb[8]);
    if (reply.ok()) last_sense_ = {};
    return reply;
}

// Serves the 10- and 12-byte forms alike. As in block_transfer, a lambda lets every outcome be
// logged; here, though, a transfer can succeed in part.
ScsiReply DeviceModel::read_write(const ScsiCommand& command, bool write) {
    ++(write ? counters_.scsi_writes : counters_.scsi_reads);
    const uint32_t lba = device::cdb_lba(command.cdb);
    const uint32_t blocks = device::cdb_blocks(command.cdb);
    Transfer record{true, write, lba, blocks, false};
    const ScsiReply reply = [&]() -> ScsiReply {
        if (!medium_) return fail(NO_MEDIUM);
        if (!medium_->formatted) return fail(INCOMPATIBLE_MEDIUM);
        const uint32_t size = medium_->block_size;
        const uint64_t length = uint64_t{blocks} * size;
        const DataDirection wanted = write ? DataDirection::TO_DEVICE : DataDirection::FROM_DEVICE;
        // The transport would overrun the caller's buffer: refuse before the device.
        if (blocks > 0 && (command.direction != wanted || command.data == nullptr || command.length < length))
            return ScsiReply{EINVAL, false, {}, 0};
        // Summed in 64 bits, as a block address near the 32-bit limit would otherwise wrap round
        // and pass. On 2880 blocks, address 2879 with 2 blocks gives 2881 and is refused.
        if (uint64_t{lba} + blocks > medium_->bytes.size() / size) return fail(OUT_OF_RANGE);
        if (write && medium_->write_protected) return fail(WRITE_PROTECTED);
        uint8_t* at = medium_->bytes.data() + uint64_t{lba} * size;
        bool unformatted = false;
        uint32_t done = blocks;
        if (write) {
            // Stops at the first block on an unformatted track; those before it are still written.
            // At 18 blocks per track with track 1 unformatted, 4 blocks from address 16 store 2.
            for (uint32_t i = 0; i < blocks && done == blocks; ++i)
                if (!track_formatted(lba + i)) done = i;
            std::memcpy(at, command.data, uint64_t{done} * size);
            unformatted = done < blocks;
        } else {
            // The blocks before a bad one arrive; the command then fails.
            done = first_unreadable(lba, blocks, &unformatted);
            std::memcpy(command.data, at, uint64_t{done} * size);
        }
        if (done < blocks) {
            ScsiReply failed = fail(unformatted ? FORMAT_CORRUPTED : UNRECOVERED_READ);
            // Tells the caller how many bytes were moved before the failure, so the good part of
            // the transfer can be used.
            failed.transferred = uint64_t{done} * size;
            return failed;
        }
        last_sense_ = {};
        return ScsiReply{0, false, {}, static_cast<size_t>(length)};
    }();
    record.ok = reply.ok();
    transfers_.push_back(record);
    return reply;
}

// Formats one side of one cylinder per command; a whole diskette takes one command per track.
// Checks go from the command block to the parameter list to the medium's write protection, and
// nothing on the medium changes until all have passed.
ScsiReply DeviceModel::format_unit(const ScsiCommand& command) {
    ++counters_.formats;
    const bool has_list = command.direction == DataDirection::TO_DEVICE && command.data != nullptr;
    // Adds one entry per command, empty when no list came, so the entries stay in step with the
    // format counter.
    if (has_list) format_parameters_.emplace_back(command.data, command.data + command.length);
    else format_parameters_.emplace_back();
    if (kind_ != DeviceKind::UFI) return fail(INVALID_COMMAND);
    if (!medium_) return fail(NO_MEDIUM);

    const device::Cdb& cdb = commands_.back();
    if (cdb[1] != 0x17 || cdb[8] != device::FORMAT_PARAMETERS_SIZE || !has_list ||
        command.length < device::FORMAT_PARAMETERS_SIZE)
        return fail(INVALID_FIELD_IN_CDB);
    const uint8_t* list = command.data;
    // The mask leaves out the lowest bit, which holds the side and is read further down.
    if ((list[1] & 0xB0) != 0xB0 || list[3] != 8) return fail(INVALID_PARAMETERS);
    // The same descriptor form that put_capacity writes: a 32-bit block count, a byte passed over
    // here, and a 24-bit block length. Only an exact match with a listed layout is accepted.
    const device::Capacity wanted{be32(list + 4), uint32_t{list[9]} << 16 | uint32_t{list[10]} << 8 | list[11]};
    const auto listed = std::find_if(formattable_.begin(), formattable_.end(), [&](const Layout& layout) {
        return layout.blocks == wanted.blocks && layout.block_size == wanted.block_length;
    });
    if (listed == formattable_.end()) return fail(INVALID_PARAMETERS);
    const Layout& layout = *listed;
    const int cylinder = cdb[2];
    const int side = list[1] & 1;
    if (cylinder >= layout.cylinders) return fail(INVALID_FIELD_IN_CDB);
    if (medium_->write_protected) return fail(WRITE_PROTECTED);

    Medium& m = *medium_;
    // Also taken for a blank medium, which has no layout. A track formatted in the layout the
    // medium already has skips this, so the other tracks keep their data and open block handles
    // stay valid.
    if (m.layout() == nullptr || !(*m.layout() == layout)) {
        // Another layout: from this track on the medium is in the new one,
        // and its other tracks hold no sectors of it yet.
        m.bytes.assign(layout.bytes(), 0);
        m.block_size = layout.block_size;
        m.formatted = true;
        m.formatted_tracks.assign(static_cast<size_t>(layout.tracks()), false);
        changed();
    }
    // Tracks alternate sides within a cylinder: cylinder 5, side 1 is track 11. track_formatted
    // arrives at the same numbers by dividing the block address.
    const size_t track = static_cast<size_t>(cylinder * 2 + side);
    std::fill_n(m.bytes.begin() + static_cast<long>(track * layout.track_bytes()), layout.track_bytes(), 0xF6);
    // An empty list already means that every track is formatted, so there is no flag to set.
    if (!m.formatted_tracks.empty()) m.formatted_tracks[track] = true;
    last_sense_ = {};
    return ScsiReply{};
}

}  // namespace platform::testing
