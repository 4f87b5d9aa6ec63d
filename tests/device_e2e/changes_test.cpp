// What happens to the diskette under zeb while it runs, on loop devices:
// a swap (the FUSE fault file system serves another image), a read-only
// device, bad sectors, and a device that vanishes during an operation.
#include <gtest/gtest.h>

#include <string>

#include "tests/device_e2e/device_rig.h"

using namespace device_rig;

namespace {

class DeviceChanges : public ::testing::Test {
protected:
    // Skips the test (it returns at once after IsSkipped()) where it cannot run.
    void start(Needs needs) {
        if (std::string why = unavailable(needs); !why.empty()) GTEST_SKIP() << why;
        workspace_ = std::make_unique<Workspace>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path file(const std::string& name) const { return workspace_->file(name); }
    std::unique_ptr<Workspace> workspace_;
};

// The progress line while track (from 0) is read.
std::string read_track_text(int track) {
    char text[32];
    std::snprintf(text, sizeof text, "Read    Track %3d", track + 1);
    return text;
}

std::vector<std::pair<std::string, std::string>> verify_steps() {
    return {{MENU, "v"}, {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"}, {READY, "Enter"}};
}

// The diskette behind the device is swapped while zeb waits in the menu
// (another image, of another size, and `losetup -c`): the status line
// shows the new layout at once, the next verify reads the new diskette, and
// the panel shows it.
TEST_F(DeviceChanges, ASwapUnderTheDeviceIsSeen) {
    start({.fuse = true});
    if (IsSkipped()) return;
    ASSERT_TRUE(make_diskette(file("first.img"), Medium::M144, sample_files(), "FIRST"));
    ASSERT_TRUE(make_diskette(file("second.img"), Medium::M720, {{"OTHER.TXT", "other\r\n"}}, "SECOND"));
    auto fault = FaultFs::start(file("first.img"));
    ASSERT_TRUE(fault);
    auto loop = attach(fault->file(), Medium::M144);
    ASSERT_TRUE(loop);
    Zeb zeb(*workspace_, "--drive-a " + loop->path());
    ASSERT_TRUE(zeb.steps(verify_steps()));
    ASSERT_TRUE(zeb.wait("Track 160(100%)"));
    ASSERT_TRUE(zeb.wait(CONTINUE));
    EXPECT_NE(zeb.screen().find("1.44MB"), std::string::npos) << zeb.screen();
    ASSERT_TRUE(zeb.steps({{CONTINUE, "n"}, {MENU, "F12"}, {PANEL, ""}}));
    EXPECT_NE(zeb.screen().find(loop->path() + ", 1.44 MB"), std::string::npos) << zeb.screen();
    ASSERT_TRUE(zeb.steps({{PANEL, "Escape"}, {MENU, ""}}));

    ASSERT_TRUE(fault->control("swap " + file("second.img").string()));
    const Result resized = shell("losetup -c " + loop->path());
    ASSERT_EQ(resized.status, 0) << resized.output;
    ASSERT_EQ(shell("blockdev --getsize64 " + loop->path()).output, "737280\n");
    // The status line follows while zeb waits for a key.
    ASSERT_TRUE(zeb.wait("A: " + loop->path() + ", 720 KB |"));

    ASSERT_TRUE(zeb.steps(verify_steps()));
    ASSERT_GE(zeb.wait_any({CONTINUE, "I/O ERROR"}), 0);
    const std::string screen = zeb.screen();
    EXPECT_NE(screen.find("A:(1.44) B B:(1.2)  720KB"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Track 160(100%)"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("I/O ERROR"), std::string::npos) << screen;
    ASSERT_TRUE(zeb.steps({{CONTINUE, "n"}, {MENU, "F12"}}));
    ASSERT_TRUE(zeb.wait(loop->path() + ", 720 KB"));
    ASSERT_TRUE(zeb.steps({{PANEL, "Escape"}, {MENU, "Escape"}}));
    ASSERT_TRUE(zeb.ended(0));
}

// A read-only loop device is a write-protected diskette: the status line
// and the panel say so, and a format or a copy onto it stops at write protection, the
// diskette unchanged.
struct ReadOnlyCase {
    const char* name;
    bool copy;  // copy from a writable device onto it; else format it
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyDevice : public DeviceChanges, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyDevice, IsWriteProtected) {
    start({});
    if (IsSkipped()) return;
    ASSERT_TRUE(make_diskette(file("source.img"), Medium::M144, sample_files(), "SOURCE"));
    ASSERT_TRUE(make_diskette(file("locked.img"), Medium::M144, {{"KEEP.TXT", "keep\r\n"}}, "LOCKED"));
    const auto locked_bytes = bytes_of(file("locked.img"));
    {
        auto source = attach(file("source.img"), Medium::M144);
        auto locked = attach(file("locked.img"), Medium::M144, true);
        ASSERT_TRUE(source && locked);
        const std::string panel_line = locked->path() + ", 1.44 MB, write-protected";
        if (GetParam().copy) {
            Zeb zeb(*workspace_, "--drive-a " + source->path() + " --drive-a " + locked->path());
            ASSERT_TRUE(zeb.steps({{MENU, "c"},
                                   {"FLOPPY DISK ONE DRIVE COPY", "Enter"},
                                   {READY, "Enter"},
                                   {DISK_CHANGE, "F12"},
                                   {PANEL, "n"},
                                   {inserted(*locked), ""}}));
            ASSERT_TRUE(zeb.wait(panel_line));
            ASSERT_TRUE(zeb.steps({{PANEL, "Escape"}, {DISK_CHANGE, "y"}}));
            ASSERT_TRUE(zeb.answer("Write protected", "a"));
            ASSERT_TRUE(zeb.leave_by_the_menu());
            ASSERT_TRUE(zeb.ended(0));
        } else {
            Zeb zeb(*workspace_, "--drive-a " + locked->path());
            ASSERT_TRUE(zeb.wait("A: " + panel_line + " |"));  // the status line
            ASSERT_TRUE(zeb.steps({{MENU, "F12"}, {PANEL, ""}}));
            ASSERT_TRUE(zeb.wait(panel_line));
            ASSERT_TRUE(zeb.steps({{PANEL, "Escape"},
                                   {MENU, "f"},
                                   {"FLOPPY DISK FORMAT", "Down Right Enter"},
                                   {READY, "Enter"}}));
            ASSERT_TRUE(zeb.answer("Write protected", "a"));
            ASSERT_TRUE(zeb.leave_by_the_menu());
            ASSERT_TRUE(zeb.ended(0));
        }
    }
    EXPECT_EQ(bytes_of(file("locked.img")), locked_bytes);
}

INSTANTIATE_TEST_SUITE_P(Writes, ReadOnlyDevice,
                         ::testing::Values(ReadOnlyCase{"Format", false}, ReadOnlyCase{"CopyOntoIt", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A sector that fails with EIO: verify stops at its track with the I/O
// ERROR box; Abort ends the verify there, Ignore reads on to the end.
struct BadSectorCase {
    const char* name;
    const char* answer;
    bool reads_to_the_end;
};

void PrintTo(const BadSectorCase& c, std::ostream* out) { *out << c.name; }

class BadSector : public DeviceChanges, public ::testing::WithParamInterface<BadSectorCase> {};

TEST_P(BadSector, VerifyNamesItsTrack) {
    constexpr int BAD_TRACK = 37;
    constexpr int BAD_SECTOR = BAD_TRACK * 18 + 5;
    start({.fuse = true});
    if (IsSkipped()) return;
    ASSERT_TRUE(make_diskette(file("disk.img"), Medium::M144, sample_files()));
    auto fault = FaultFs::start(file("disk.img"), {"--eio", std::to_string(BAD_SECTOR)});
    ASSERT_TRUE(fault);
    auto loop = attach(fault->file(), Medium::M144);
    ASSERT_TRUE(loop);
    Zeb zeb(*workspace_, "--drive-a " + loop->path());
    ASSERT_TRUE(zeb.steps(verify_steps()));
    ASSERT_TRUE(zeb.wait("I/O ERROR ["));
    const std::string screen = zeb.screen();
    EXPECT_NE(screen.find(read_track_text(BAD_TRACK)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Track 160(100%)"), std::string::npos) << screen;
    ASSERT_TRUE(zeb.answer("I/O ERROR [", GetParam().answer));
    if (GetParam().reads_to_the_end) {
        ASSERT_TRUE(zeb.wait(CONTINUE));
        EXPECT_NE(zeb.screen().find("Track 160(100%)"), std::string::npos) << zeb.screen();
    } else {
        // Back in the dialog, the verify given up at that track.
        ASSERT_TRUE(zeb.wait_gone(read_track_text(BAD_TRACK))) << zeb.screen();
        EXPECT_EQ(zeb.screen().find("Track 160(100%)"), std::string::npos) << zeb.screen();
        EXPECT_EQ(zeb.screen().find(CONTINUE), std::string::npos) << zeb.screen();
    }
    ASSERT_TRUE(zeb.leave_by_the_menu());
    ASSERT_TRUE(zeb.ended(0));
    EXPECT_GT(fault->stat("failed_reads"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, BadSector,
                         ::testing::Values(BadSectorCase{"Abort", "a", false}, BadSectorCase{"Ignore", "i", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The device vanishes in the middle of a verify (every request fails from
// then on, as an unplugged drive's): zeb says so, and the user ends it as
// always; the image in B:, ZEB.INI and the diskette are as they were, and
// the terminal is restored.
TEST_F(DeviceChanges, ADeviceThatVanishesMidwayEndsInOrder) {
    start({.fuse = true});
    if (IsSkipped()) return;
    ASSERT_TRUE(make_diskette(file("disk.img"), Medium::M144, sample_files()));
    ASSERT_TRUE(make_diskette(file("b.img"), Medium::M144, {{"B.TXT", "b\r\n"}}, "BDRIVE"));
    const auto disk_bytes = bytes_of(file("disk.img"));
    const auto b_bytes = bytes_of(file("b.img"));
    const auto ini_bytes = bytes_of(workspace_->ini());
    {
        // Slow enough that the verify is under way when the device goes.
        auto fault = FaultFs::start(file("disk.img"), {"--delay", "40"});
        ASSERT_TRUE(fault);
        auto loop = attach(fault->file(), Medium::M144);
        ASSERT_TRUE(loop);
        Zeb zeb(*workspace_, "--drive-a " + loop->path() + " --drive-b b.img --type-b 1.44");
        ASSERT_TRUE(zeb.steps(verify_steps()));
        ASSERT_TRUE(zeb.wait("Read    Track"));
        ASSERT_EQ(zeb.screen().find(CONTINUE), std::string::npos) << "the verify ended before the device went";
        ASSERT_TRUE(fault->control("vanish"));
        const int seen = zeb.wait_any({"I/O ERROR [", CONTINUE});
        ASSERT_EQ(seen, 0) << zeb.screen();
        EXPECT_EQ(zeb.screen().find("Track 160(100%)"), std::string::npos) << zeb.screen();
        ASSERT_TRUE(zeb.answer("I/O ERROR [", "a"));
        ASSERT_TRUE(zeb.leave_by_the_menu());
        ASSERT_TRUE(zeb.ended(0));
        EXPECT_GT(fault->stat("failed_reads"), 0u);
    }
    EXPECT_EQ(bytes_of(file("disk.img")), disk_bytes);
    EXPECT_EQ(bytes_of(file("b.img")), b_bytes);
    EXPECT_EQ(bytes_of(workspace_->ini()), ini_bytes);
    EXPECT_FALSE(fs::exists(file("TEMP.ZEB")));
}

}  // namespace
