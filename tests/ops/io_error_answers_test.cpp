// What every track loop does with an I/O error: where its I/O ERROR box
// shows, how far its bar has come then, how each answer recovers the drive
// (under the WAIT box, a plain reset, or not at all) and which disk call
// follows, or that the loop stops.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk_services.h"
#include "disk/formats.h"
#include "disk/track_store.h"
#include "ops/format.h"
#include "ops/to_disk.h"
#include "ops/to_file.h"
#include "ops/track_loops.h"
#include "tests/ops/box_checks.h"
#include "tests/ops/transfer_rig.h"
#include "ui/screen.h"

namespace {

namespace keys = platform::testing::keys;
using platform::floppy::Diskette;
using transfer_rig::TransferRig;

constexpr int BAD_TRACK = 8;  // cells at 0, 4 and 8: a bar a track late or early has two
constexpr const char* IO_ERROR = "I/O ERROR [10h]";

// Between the machine and the rig's BIOS: fails one function on the bad
// track while armed, and keeps every call with whether " WAIT " stood on
// screen as it was made.
class FailingBios : public platform::DiskBios {
public:
    FailingBios(platform::DiskBios& inner, const platform::testing::TestMachine& tm) : inner_(inner), tm_(tm) {}
    platform::DiskReply call(const platform::DiskRequest& request) override {
        calls.push_back({request, tm_.text_at(22, 9, 6) == " WAIT "});
        if (armed && request.function == failing && request.cylinder == BAD_TRACK / 2 &&
            request.head == BAD_TRACK % 2) {
            if (on_first_failure) std::exchange(on_first_failure, nullptr)();
            return {platform::DISK_CRC_ERROR, 0};
        }
        return inner_.call(request);
    }
    struct Call {
        platform::DiskRequest request;
        bool under_wait;
    };
    std::vector<Call> calls;
    uint8_t failing = 0;
    bool armed = false;
    std::function<void()> on_first_failure;  // before the box covers anything

private:
    platform::DiskBios& inner_;
    const platform::testing::TestMachine& tm_;
};

enum class Recovery { WAIT_BOX, RESET, NONE };

// A disk call on track `track`; count 0 for any count (a format's).
struct Call {
    uint8_t function;
    int track;
    int count;
};

struct Answer {
    uint16_t key;
    Recovery recovery;
    std::optional<Call> next;  // none: the loop stops
    int result;
};

struct Loop {
    const char* name;
    uint8_t failing;
    int box_x;
    int box_y;
    int bar_x;  // the bar's cells of attribute C0h or 90h as the call fails
    int bar_y;
    uint8_t cell_attr;
    int cells;
    // Prepares the rig and arms the fault; runs the loop with `answer`
    // pushed for the box, and the keys to its end.
    std::function<int(TransferRig&, FailingBios&, const std::function<void()>& push_answer, bool stops)> run;
    std::vector<Answer> answers;
};

Diskette sound_144() { return rig::plain_diskette(80, 18, 2, 18); }

// The store filled from a sound diskette in A:, for the compare and write loops.
void fill_store(TransferRig& r, disk::TrackMap& map) {
    r.insert(0, sound_144());
    ASSERT_EQ(disk::detect_and_apply_format(r.ctx.ui, r.ctx.disk, 0), disk::FORMAT_1440K);
    map.fill(1);
    ASSERT_EQ(disk::plan_store(r.machine, r.ctx.disk, map), 160);
}

auto track_loop(int (*loop)(ops::Context&, int, int, int, const disk::TrackMap&), bool read_first) {
    return [=](TransferRig& r, FailingBios& bios, const std::function<void()>& push, bool) {
        disk::TrackMap map{};
        fill_store(r, map);
        if (read_first) {
            EXPECT_EQ(ops::read_tracks_into_store(r.ctx, 10, 6, 0, map), 160);
        }
        bios.armed = true;
        push();
        const int result = loop(r.ctx, 10, 6, 0, map);
        disk::discard_store(r.machine, r.ctx.disk);
        return result;
    };
}

auto write_loop(int format) {
    return [=](TransferRig& r, FailingBios& bios, const std::function<void()>& push, bool) {
        disk::TrackMap map{};
        fill_store(r, map);
        EXPECT_EQ(ops::read_tracks_into_store(r.ctx, 10, 6, 0, map), 160);
        r.insert(0, sound_144());
        EXPECT_EQ(disk::disk_changed(r.machine, 0), platform::DISK_CHANGED);
        bios.armed = true;
        push();
        const int result = ops::write_tracks_from_store(r.ctx, 10, 8, 0, format, 0, map);
        disk::discard_store(r.machine, r.ctx.disk);
        return result;
    };
}

int run_format(TransferRig& r, FailingBios& bios, const std::function<void()>& push, bool) {
    r.insert(0, sound_144());  // a track whose format failed still reads back
    EXPECT_EQ(disk::disk_changed(r.machine, 0), platform::DISK_CHANGED);
    disk::apply_format(r.ctx.disk, disk::FORMAT_1440K);
    bios.armed = true;
    push();
    return ops::format_tracks(r.ctx, 10, 8, 0, disk::FORMAT_1440K, 0);
}

int run_to_file(TransferRig& r, FailingBios& bios, const std::function<void()>& push, bool) {
    r.insert(0, sound_144());
    bios.armed = true;  // the detection reads no track as far in
    return r.save(transfer_rig::RAW, transfer_rig::ALL, "C:\\BAD.IMG", "", {}, false, push);
}

int run_to_disk(TransferRig& r, FailingBios& bios, const std::function<void()>& push, bool stops) {
    r.insert(0, sound_144());
    EXPECT_EQ(r.save(transfer_rig::RAW, transfer_rig::ALL, "C:\\GOOD.IMG"), 0);
    r.insert(0, sound_144());
    bios.armed = true;  // the write phase is the first to write
    r.start_restore("C:\\GOOD.IMG");
    push();
    if (stops)
        r.keys.key_if([&] { return r.tm.dump().find("I/O ERROR") == std::string::npos; }, "the path again", keys::ESC);
    else
        r.keys.key_when(transfer_rig::ANOTHER, 'N');
    return ops::restore_from_image(r.ctx, -1);
}

using platform::DISK_FORMAT;
using platform::DISK_READ;
using platform::DISK_VERIFY;
using platform::DISK_WRITE;
constexpr int T = BAD_TRACK;

const Loop LOOPS[] = {
    {"read", DISK_READ, 10, 8, 10, 7, 0x90, 3, track_loop(ops::read_tracks_into_store, false),
     {{'R', Recovery::WAIT_BOX, Call{DISK_READ, T, 18}, 160},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_READ, T, 1}, 160},
      {keys::ESC, Recovery::NONE, Call{DISK_READ, T, 1}, 160}}},
    {"compare", DISK_READ, 10, 8, 10, 7, 0x90, 3, track_loop(ops::compare_tracks_with_store, true),
     {{'R', Recovery::WAIT_BOX, Call{DISK_READ, T, 18}, 0},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_READ, T + 1, 18}, ops::COMPARE_NOT_SAME},
      {keys::ESC, Recovery::NONE, Call{DISK_READ, T, 1}, 0}}},
    {"write loop, format", DISK_FORMAT, 10, 10, 10, 9, 0xC0, 3, write_loop(1),
     {{'R', Recovery::WAIT_BOX, Call{DISK_FORMAT, T, 0}, 0},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_FORMAT, T + 1, 0}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_WRITE, T, 18}, 0}}},
    // A write or verify that fails formats the track once before it asks.
    {"write loop, write", DISK_WRITE, 10, 10, 10, 9, 0xC0, 3, write_loop(0),
     {{'R', Recovery::WAIT_BOX, Call{DISK_FORMAT, T, 0}, 0},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_WRITE, T + 1, 18}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_VERIFY, T, 18}, 0}}},
    {"write loop, verify", DISK_VERIFY, 10, 10, 10, 9, 0xC0, 3, write_loop(0),
     {{'R', Recovery::WAIT_BOX, Call{DISK_WRITE, T, 18}, 0},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_WRITE, T + 1, 18}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_WRITE, T + 1, 18}, 0}}},
    {"format, format", DISK_FORMAT, 10, 10, 10, 9, 0xC0, 3, run_format,
     {{'R', Recovery::WAIT_BOX, Call{DISK_FORMAT, T, 0}, 0},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_FORMAT, T + 1, 0}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_READ, T, 18}, 0}}},
    {"format, verify", DISK_READ, 10, 10, 10, 9, 0xC0, 3, run_format,
     {{'R', Recovery::WAIT_BOX, Call{DISK_FORMAT, T, 0}, 0},
      {'A', Recovery::WAIT_BOX, std::nullopt, -1},
      {'I', Recovery::WAIT_BOX, Call{DISK_FORMAT, T + 1, 0}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_FORMAT, T + 1, 0}, 0}}},
    // Abort keeps the tracks read so far as a complete file.
    {"disk to file", DISK_READ, 10, 8, 10, 10, 0xC0, 3, run_to_file,
     {{'R', Recovery::WAIT_BOX, Call{DISK_READ, T, 18}, 0},
      {'A', Recovery::RESET, std::nullopt, 0},
      {'I', Recovery::RESET, Call{DISK_READ, T, 1}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_READ, T, 1}, 0}}},
    // The track count's bar: 40 cells x 5% (9 of 160 tracks).
    {"file to disk, write", DISK_WRITE, 20, 10, 10, 10, 0xC0, 2, run_to_disk,
     {{'R', Recovery::WAIT_BOX, Call{DISK_WRITE, T, 18}, 0},
      {'A', Recovery::RESET, std::nullopt, -1},
      {'I', Recovery::RESET, Call{DISK_VERIFY, T, 18}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_VERIFY, T, 18}, 0}}},
    {"file to disk, verify", DISK_VERIFY, 10, 10, 10, 10, 0xC0, 2, run_to_disk,
     {{'R', Recovery::RESET, Call{DISK_WRITE, T, 18}, 0},
      {'A', Recovery::RESET, std::nullopt, -1},
      {'I', Recovery::RESET, Call{DISK_WRITE, T + 1, 18}, 0},
      {keys::ESC, Recovery::NONE, Call{DISK_WRITE, T + 1, 18}, 0}}},
};

int track_of(const platform::DiskRequest& request) { return request.cylinder * 2 + request.head; }

bool moves_data(const platform::DiskRequest& request) {
    return request.function == DISK_READ || request.function == DISK_WRITE || request.function == DISK_VERIFY ||
           request.function == DISK_FORMAT;
}

TEST(IoErrorAnswers, EveryLoopsBoxBarRecoveryAndNextStep) {
    for (const Loop& loop : LOOPS) {
        for (const Answer& answer : loop.answers) {
            SCOPED_TRACE(std::string(loop.name) + ", answer " +
                         (answer.key == keys::ESC ? std::string("Esc") : std::string(1, static_cast<char>(answer.key))));
            TransferRig r;
            FailingBios bios(r.watch, r.tm);
            bios.failing = loop.failing;
            r.tm.set_disk_bios(bios);
            size_t mark = 0;
            bool asked = false;
            int cells = -1;
            bios.on_first_failure = [&] {
                cells = 0;
                for (int x = loop.bar_x; x < loop.bar_x + 40; ++x) cells += r.tm.attr_at(x, loop.bar_y) == loop.cell_attr;
            };
            auto push = [&] {
                r.keys.key_when(IO_ERROR, answer.key, [&] {
                    asked = true;
                    boxes::expect_frame(r.tm, {loop.box_x, loop.box_y, loop.box_x + 29, loop.box_y + 3}, ui::ATTR_FRAME);
                    EXPECT_NE(r.tm.text_at(loop.box_x, loop.box_y, 30).find(IO_ERROR), std::string::npos) << r.tm.dump();
                    bios.armed = false;
                    mark = bios.calls.size();
                });
            };
            const bool stops = !answer.next.has_value();
            EXPECT_EQ(loop.run(r, bios, push, stops), answer.result);
            EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
            ASSERT_TRUE(asked);
            EXPECT_EQ(cells, loop.cells) << "bar cells at track " << BAD_TRACK;
            ASSERT_LT(mark, bios.calls.size());

            // The recovery: the calls under the WAIT box, one plain reset, or none.
            size_t next = mark;
            switch (answer.recovery) {
            case Recovery::WAIT_BOX:
                EXPECT_TRUE(bios.calls[next].under_wait) << "no WAIT box";
                while (next < bios.calls.size() && bios.calls[next].under_wait) ++next;
                break;
            case Recovery::RESET:
                EXPECT_FALSE(bios.calls[next].under_wait) << "a WAIT box";
                EXPECT_EQ(bios.calls[next].request.function, platform::DISK_RESET);
                ++next;
                break;
            case Recovery::NONE:
                EXPECT_FALSE(bios.calls[next].under_wait) << "a WAIT box";
                EXPECT_NE(bios.calls[next].request.function, platform::DISK_RESET);
                break;
            }
            if (answer.next) {
                ASSERT_LT(next, bios.calls.size());
                const platform::DiskRequest& request = bios.calls[next].request;
                EXPECT_EQ(request.function, answer.next->function);
                EXPECT_EQ(track_of(request), answer.next->track);
                if (answer.next->count) {
                    EXPECT_EQ(request.count, answer.next->count);
                }
            } else {
                for (size_t i = next; i < bios.calls.size(); ++i)
                    EXPECT_FALSE(moves_data(bios.calls[i].request) && !bios.calls[i].under_wait &&
                                 track_of(bios.calls[i].request) >= BAD_TRACK)
                        << "call " << i << " on track " << track_of(bios.calls[i].request) << " after the stop";
            }
        }
    }
}

}  // namespace
