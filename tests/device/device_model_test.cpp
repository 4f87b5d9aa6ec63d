// The model of real drives answers as real drives were measured to: the
// kernel's block path (errno, a size kept across a change) and the SCSI
// commands with their sense data.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/device/scsi.h"
#include "platform/testing/device_model.h"

using namespace platform::device;
using platform::testing::DeviceModel;
using platform::testing::LAYOUT_1232K;
using platform::testing::LAYOUT_1440K;
using platform::testing::LAYOUT_720K;
using platform::testing::Medium;

namespace {

// The outcome of one command with its data buffer. The buffer keeps the requested size even after
// a short transfer, so reply.transferred tells how much of it counts.
struct Answer {
    ScsiReply reply;
    std::vector<uint8_t> data;
};

// Runs one command through the node's SCSI channel, which must exist. A length of 0 forces
// DataDirection::NONE whatever direction was passed, so a command that sends data needs a nonzero
// length even when out supplies the bytes.
Answer send(DeviceNode& node, const Cdb& cdb, size_t length = 0, DataDirection direction = DataDirection::FROM_DEVICE,
            std::vector<uint8_t> out = {}) {
    Answer answer;
    // Without out the buffer is length zero bytes, so a write given only a length of 512 sends one
    // block of zeros. With out, the size of out counts and not length.
    answer.data = out.empty() ? std::vector<uint8_t>(length, 0) : std::move(out);
    ScsiCommand command{cdb, length ? direction : DataDirection::NONE, answer.data.data(), answer.data.size()};
    answer.reply = node.scsi()->execute(command);
    return answer;
}

// Gives the zero Sense when there was no check condition, so results compare directly with OK. A
// transport error is not seen here; the check after vanish() looks at reply.error instead.
Sense sense_of(const Answer& answer) { return answer.reply.check_condition ? answer.reply.sense : Sense{}; }

constexpr Sense OK{};
// Sense key 6 is UNIT ATTENTION, and 28h says the medium may have changed. Key 2 with 3Ah below is
// NOT READY, medium not present.
constexpr Sense CHANGED{6, 0x28, 0};
constexpr Sense NO_MEDIUM{2, 0x3A, 0};

}  // namespace

TEST(DeviceModelBlockPath, AnswersAsTheKernelDoes) {
    DeviceModel loop(DeviceKind::PLAIN);
    auto node = loop.node();
    EXPECT_EQ(node->scsi(), nullptr);
    // A plain block device without a medium stays closed, unlike the UFI drive in the next test,
    // which reports the same errno but is left open for commands.
    EXPECT_EQ(node->open(), ENOMEDIUM);
    EXPECT_FALSE(node->is_open());

    loop.insert(Medium::diskette(LAYOUT_1232K));
    ASSERT_EQ(node->open(), 0);
    // 77 cylinders * 2 sides * 8 sectors * 1024 bytes = 1261568.
    EXPECT_EQ(node->size(), 1261568u);
    EXPECT_EQ(node->sector_size(), 1024u);
    std::vector<uint8_t> block(1024);
    EXPECT_EQ(node->read(512, std::span(block).first(512)), EINVAL) << "512 bytes of a 1024-byte device";
    EXPECT_EQ(node->read(1024, block), 0);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), loop.block(1).begin()));
    // The offset equals the size, so it is the first one with no block behind it.
    EXPECT_EQ(node->read(1261568, block), EIO) << "past the end";

    loop.medium()->bad_blocks.insert(3);
    // Eight blocks from offset 0 take in the bad block 3, and the whole read fails with EIO.
    std::vector<uint8_t> track(8 * 1024);
    EXPECT_EQ(node->read(0, track), EIO);

    // A change under an open descriptor: the old size stays, reads fail.
    loop.swap(Medium::diskette(LAYOUT_1440K));
    EXPECT_EQ(node->size(), 1261568u);
    EXPECT_EQ(node->read(0, block), EIO);
    // Opening again, with no close before it, is what picks up the new medium's size: 2880 * 512 =
    // 1474560.
    ASSERT_EQ(node->open(), 0);
    EXPECT_EQ(node->size(), 1474560u);
    EXPECT_EQ(node->read(0, block), 0);

    Medium protected_medium = Medium::diskette(LAYOUT_720K);
    protected_medium.write_protected = true;
    loop.swap(std::move(protected_medium));
    ASSERT_EQ(node->open(), 0);
    // A protected medium does not make open() fail. The node reports it through read_only(), and a
    // write gets EPERM.
    EXPECT_TRUE(node->read_only());
    EXPECT_EQ(node->write(0, block), EPERM);

    loop.set_busy(true);
    EXPECT_EQ(node->open(), EBUSY);
    EXPECT_EQ(node->why_busy(), "mounted at /mnt/test");
    loop.set_busy(false);
    ASSERT_EQ(node->open(), 0);
    loop.vanish();
    EXPECT_EQ(node->read(0, block), ENODEV);
    EXPECT_EQ(node->open(), ENOENT);
    // Every open() call above counts, the failed ones too: ENOMEDIUM, EBUSY and ENOENT, and four
    // that return 0.
    EXPECT_EQ(loop.counters().opens, 7);
}

// The steps build on each other: a pending change is consumed by the first command that reports
// it, and medium edits stay in force for the later commands.
TEST(DeviceModelScsi, ReportsChangesAndErrorsWithSense) {
    DeviceModel drive(DeviceKind::UFI);
    auto node = drive.node();
    EXPECT_EQ(node->open(), ENOMEDIUM);
    ASSERT_TRUE(node->is_open()) << "an empty drive still takes commands";
    EXPECT_EQ(sense_of(send(*node, test_unit_ready_cdb())), NO_MEDIUM);

    drive.insert(Medium::diskette(LAYOUT_1440K));
    EXPECT_EQ(sense_of(send(*node, inquiry_cdb(36), 36)), OK) << "INQUIRY never reports the change";
    // The change is still pending after INQUIRY, is reported by this command, and is gone for the
    // next one.
    EXPECT_EQ(sense_of(send(*node, test_unit_ready_cdb())), CHANGED);
    EXPECT_EQ(sense_of(send(*node, test_unit_ready_cdb())), OK);

    Answer capacity = send(*node, read_capacity_cdb(), 8);
    EXPECT_EQ(parse_read_capacity(capacity.data), (Capacity{2880, 512}));

    drive.medium()->bad_blocks.insert(20);
    // Blocks 18 to 35 are asked for and block 20 is bad, so 18 and 19 arrive: 2 * 512 = 1024
    // bytes. The failure is key 3, MEDIUM ERROR, with 11h for an unrecovered read.
    Answer read = send(*node, read12_cdb(18, 18), 18 * 512);
    EXPECT_EQ(sense_of(read), (Sense{3, 0x11, 0}));
    EXPECT_EQ(read.reply.transferred, 2u * 512) << "the blocks before the bad one";
    // REQUEST SENSE hands out the sense of the failed read once more, now as data to be parsed.
    Answer sense = send(*node, request_sense_cdb(18), 18);
    EXPECT_EQ(parse_sense(sense.data), (Sense{3, 0x11, 0}));
    // Block 2879 is the last one, so a read of two blocks from there runs over the end: key 5 with
    // 21h, block address out of range.
    EXPECT_EQ(sense_of(send(*node, read12_cdb(2879, 2), 1024)), (Sense{5, 0x21, 0}));

    // Set on the medium in place, without a swap, so no change is reported before the answers
    // below.
    drive.medium()->write_protected = true;
    Answer mode = send(*node, mode_sense_cdb(8), 8);
    EXPECT_TRUE(mode_sense_write_protected(mode.data));
    EXPECT_EQ(sense_of(send(*node, write12_cdb(0, 1), 512, DataDirection::TO_DEVICE)), (Sense{7, 0x27, 0}));

    (void)drive.eject();
    EXPECT_EQ(sense_of(send(*node, read12_cdb(0, 1), 512)), NO_MEDIUM);
    drive.vanish();
    EXPECT_EQ(send(*node, test_unit_ready_cdb()).reply.error, ENODEV);
}

TEST(DeviceModelScsi, FormatCapacitiesAndFormatUnitByKind) {
    struct Case {
        const char* what;
        DeviceKind kind;
        std::optional<Medium> medium;
        MediumState state;
        Capacity current;
        size_t formattable;
    };
    // Only the UFI drive with a medium lists formattable capacities. An empty one still gives 2880
    // blocks of 512 bytes as current, so state has to be looked at before current is believed.
    const Case cases[] = {
        {"card reader", DeviceKind::SCSI, Medium::diskette(LAYOUT_1232K), MediumState::FORMATTED, {1232, 1024}, 0},
        {"USB floppy drive", DeviceKind::UFI, Medium::diskette(LAYOUT_720K), MediumState::FORMATTED, {1440, 512}, 2},
        {"blank diskette", DeviceKind::UFI, Medium::blank(), MediumState::UNFORMATTED, {2880, 512}, 2},
        {"empty USB floppy drive", DeviceKind::UFI, std::nullopt, MediumState::NO_MEDIUM, {2880, 512}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failing ASSERT returns only from this lambda, so the remaining cases still run.
        [&] {
            DeviceModel drive(c.kind, c.medium);
            auto node = drive.node();
            (void)node->open();
            Answer answer = send(*node, read_format_capacities_cdb(252), 252);
            ASSERT_TRUE(answer.reply.ok());
            // Cut to what the drive sent; otherwise the parser would also be given the zeros that
            // fill up the 252 bytes.
            answer.data.resize(answer.reply.transferred);
            const auto parsed = parse_format_capacities(answer.data);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->state, c.state);
            EXPECT_EQ(parsed->current, c.current);
            EXPECT_EQ(parsed->formattable.size(), c.formattable);
        }();
    }

    // Formats one track and gives the sense. The block count and length in the parameter list name
    // the layout of the whole diskette, not of the track.
    auto format = [](DeviceNode& node, uint8_t track, uint8_t side, uint32_t blocks, uint32_t length) {
        const auto list = format_track_parameters(side, blocks, length);
        return sense_of(send(node, format_track_cdb(track), list.size(), DataDirection::TO_DEVICE,
                             std::vector<uint8_t>(list.begin(), list.end())));
    };
    DeviceModel reader(DeviceKind::SCSI, Medium::diskette(LAYOUT_1440K));
    auto reader_node = reader.node();
    ASSERT_EQ(reader_node->open(), 0);
    // Key 5 with 20h means the command itself is unknown to the device; 26h further down means a
    // parameter the drive does not take.
    EXPECT_EQ(format(*reader_node, 0, 0, 2880, 512), (Sense{5, 0x20, 0}));
    reader.set_rejects_format_capacities(true);
    EXPECT_EQ(sense_of(send(*reader_node, read_format_capacities_cdb(252), 252)), (Sense{5, 0x20, 0}));

    DeviceModel ufi(DeviceKind::UFI, Medium::diskette(LAYOUT_1440K));
    auto node = ufi.node();
    ASSERT_EQ(node->open(), 0);
    EXPECT_EQ(format(*node, 0, 0, 1232, 1024), (Sense{5, 0x26, 0})) << "not listed";
    ufi.set_formattable(platform::testing::three_mode_layouts());
    EXPECT_EQ(format(*node, 76, 1, 1232, 1024), OK);
    // Side 1 of cylinder 76 is the last track: F6h there, and the medium
    // answers in the new layout at once.
    EXPECT_EQ(ufi.medium()->block_size, 1024u);
    // Track 76 * 2 + 1 = 153 starts at block 153 * 8 = 1224, so 1231 is its last block. The read
    // of 1224 to 1231 succeeds, while track 0 gives 31h because it has not been formatted in the
    // new layout.
    EXPECT_EQ(ufi.block(1231)[0], 0xF6);
    Answer capacity = send(*node, read_capacity_cdb(), 8);
    EXPECT_EQ(parse_read_capacity(capacity.data), (Capacity{1232, 1024}));
    EXPECT_EQ(sense_of(send(*node, read12_cdb(1224, 8), 8192)), OK);
    EXPECT_EQ(sense_of(send(*node, read12_cdb(0, 8), 8192)), (Sense{3, 0x31, 0})) << "not formatted yet";
    // The kernel keeps what it saw at the open.
    EXPECT_EQ(node->sector_size(), 512u);
    ufi.medium()->write_protected = true;
    EXPECT_EQ(format(*node, 0, 0, 1232, 1024), (Sense{7, 0x27, 0}));
}
