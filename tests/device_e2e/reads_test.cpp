// How much zeb and zebimg read from a device, counted by the kernel: each
// track of a clean diskette once, past the page cache, and a few reads to
// tell the medium.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/device_e2e/device_rig.h"

using namespace device_rig;

namespace {

// Reads besides the tracks: sensing the medium and its boot sector.
constexpr uint64_t DETECTION_READS = 8;
constexpr uint64_t TRACKS = 160;

struct Counters {
    uint64_t reads = 0;    // read I/Os completed
    uint64_t sectors = 0;  // 512-byte sectors read
};

Counters counters(const LoopDevice& loop) {
    std::ifstream stat("/sys/block/" + base(loop) + "/stat");
    Counters c;
    uint64_t merged = 0;
    stat >> c.reads >> merged >> c.sectors;
    return c;
}

class KernelReads : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
        workspace_ = std::make_unique<Workspace>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(make_diskette(workspace_->file("disk.img"), Medium::M144, sample_files()));
        loop_ = attach(workspace_->file("disk.img"), Medium::M144);
        ASSERT_TRUE(loop_);
        // The page cache holds the whole diskette: a reader that takes it
        // from there would not see a swapped diskette.
        ASSERT_EQ(shell("dd if=" + loop_->path() + " of=/dev/null bs=9216 status=none").status, 0);
    }
    // Every byte came from the device, in at most one read per track and
    // the detection's few.
    void expect_reads(const Counters& before, const Counters& after) const {
        EXPECT_LE(after.reads - before.reads, TRACKS + DETECTION_READS);
        EXPECT_GE(after.sectors - before.sectors, medium_info(Medium::M144).bytes / 512) << "served from a cache";
    }
    std::unique_ptr<Workspace> workspace_;
    std::optional<LoopDevice> loop_;
};

TEST_F(KernelReads, VerifyReadsEachTrackOnce) {
    Zeb zeb(*workspace_, "--drive-a " + loop_->path());
    ASSERT_TRUE(zeb.steps({{MENU, "v"}, {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"}, {READY, ""}}));
    const Counters before = counters(*loop_);
    zeb.keys("Enter");
    ASSERT_TRUE(zeb.wait("Track 160(100%)"));
    ASSERT_TRUE(zeb.wait(CONTINUE));
    expect_reads(before, counters(*loop_));
    ASSERT_TRUE(zeb.steps({{CONTINUE, "n"}, {MENU, "Escape"}}));
    ASSERT_TRUE(zeb.ended(0));
}

TEST_F(KernelReads, ConvertReadsEachTrackOnce) {
    const fs::path out = workspace_->file("out.img");
    const Counters before = counters(*loop_);
    const Result converted = shell(q(binary("zebimg")) + " convert " + loop_->path() + " " + q(out));
    const Counters after = counters(*loop_);
    ASSERT_EQ(converted.status, 0) << converted.output;
    expect_reads(before, after);
    EXPECT_EQ(bytes_of(out), bytes_of(workspace_->file("disk.img")));
}

}  // namespace
