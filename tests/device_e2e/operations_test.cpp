// The five operations of the real zeb in tmux on loop devices: verify,
// compare and copy across a queue of devices, format, disk to file and
// file to disk. Results are read from the backing files with cmp, mdir and
// fsck.fat.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/device_e2e/device_rig.h"

using namespace device_rig;

namespace {

class DeviceOperations : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
        workspace_ = std::make_unique<Workspace>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path file(const std::string& name) const { return workspace_->file(name); }
    std::unique_ptr<Workspace> workspace_;
};

class DeviceVerify : public DeviceOperations, public ::testing::WithParamInterface<Medium> {};

// Verify reads the diskette of a 512-byte and of a 1024-byte device: the
// dialog names its format and counts its tracks to the last.
TEST_P(DeviceVerify, ReadsEveryTrackOfTheMedium) {
    const MediumInfo medium = medium_info(GetParam());
    ASSERT_TRUE(make_diskette(file("disk.img"), GetParam(), sample_files()));
    const auto before = bytes_of(file("disk.img"));
    auto loop = attach(file("disk.img"), GetParam());
    ASSERT_TRUE(loop);
    {
        Zeb zeb(*workspace_, "--drive-a " + loop->path());
        ASSERT_TRUE(zeb.steps({{MENU, "v"}, {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"}, {READY, "Enter"}}));
        ASSERT_TRUE(zeb.wait("Track " + std::to_string(medium.tracks) + "(100%)"));
        ASSERT_TRUE(zeb.wait(CONTINUE));
        const std::string screen = zeb.screen();
        EXPECT_NE(screen.find(std::string("A:(1.44) B B:(1.2)  ") + medium.screen_name), std::string::npos) << screen;
        EXPECT_EQ(screen.find("I/O ERROR"), std::string::npos) << screen;
        ASSERT_TRUE(zeb.steps({{CONTINUE, "n"}, {MENU, "Escape"}}));
        ASSERT_TRUE(zeb.ended(0));
    }
    EXPECT_EQ(bytes_of(file("disk.img")), before) << "a verify writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Media, DeviceVerify, ::testing::Values(Medium::M144, Medium::JPN2HD),
                         [](const auto& p) { return p.param == Medium::M144 ? "M144" : "JPN2HD"; });

// Compare across two devices in one drive's queue: the first is read, F12 N
// puts the second in, and it is compared track by track.
struct CompareCase {
    const char* name;
    bool changed;  // one sector of the second diskette differs
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class DeviceCompare : public DeviceOperations, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(DeviceCompare, TellsTheDifferingTrack) {
    constexpr int CHANGED_TRACK = 37;
    ASSERT_TRUE(make_diskette(file("first.img"), Medium::M144, sample_files()));
    fs::copy_file(file("first.img"), file("second.img"));
    if (GetParam().changed) {
        ASSERT_TRUE(patch(file("second.img"), track_offset(Medium::M144, CHANGED_TRACK) + 3 * 512 + 17, "changed"));
    }
    auto first = attach(file("first.img"), Medium::M144);
    auto second = attach(file("second.img"), Medium::M144);
    ASSERT_TRUE(first && second);
    Zeb zeb(*workspace_, "--drive-a " + first->path() + " --drive-a " + second->path());
    ASSERT_TRUE(zeb.steps({{MENU, "v"},
                           {"FLOPPY DISK ONE DRIVE COMPARE", "Down Right Enter"},
                           {READY, "Enter"},
                           {DISK_CHANGE, "F12"},
                           {PANEL, "n"},
                           {inserted(*second), "Escape"},
                           {DISK_CHANGE, "y"}}));
    const int seen = zeb.wait_any({COMPARE_ANOTHER, DIFFERENT});
    ASSERT_GE(seen, 0);
    const std::string screen = zeb.screen();
    if (GetParam().changed) {
        EXPECT_EQ(seen, 1) << screen;
        EXPECT_NE(screen.find("Track [ " + std::to_string(CHANGED_TRACK) + "]"), std::string::npos) << screen;
        ASSERT_TRUE(zeb.answer(DIFFERENT, "a"));
    } else {
        EXPECT_EQ(seen, 0) << screen;
        EXPECT_NE(screen.find("Compare Track 160(100%)"), std::string::npos) << screen;
    }
    ASSERT_TRUE(zeb.leave_by_the_menu());
    ASSERT_TRUE(zeb.ended(0));
}

INSTANTIATE_TEST_SUITE_P(Diskettes, DeviceCompare,
                         ::testing::Values(CompareCase{"Same", false}, CompareCase{"OneSectorChanged", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// One-drive copy from one device onto the next in the queue, a diskette
// that held other files: afterwards the two are the same bytes.
TEST_F(DeviceOperations, CopyOntoTheNextDeviceInTheQueue) {
    ASSERT_TRUE(make_diskette(file("source.img"), Medium::M144, sample_files(), "SOURCE"));
    ASSERT_TRUE(make_diskette(file("target.img"), Medium::M144, {{"OLD.TXT", "old contents\r\n"}}, "TARGET"));
    const auto source_bytes = bytes_of(file("source.img"));
    {
        auto source = attach(file("source.img"), Medium::M144);
        auto target = attach(file("target.img"), Medium::M144);
        ASSERT_TRUE(source && target);
        Zeb zeb(*workspace_, "--drive-a " + source->path() + " --drive-a " + target->path());
        auto steps = copy_onto_next(*target);
        steps.push_back({MENU, "Escape"});
        ASSERT_TRUE(zeb.steps(steps));
        ASSERT_TRUE(zeb.ended(0));
        EXPECT_EQ(zeb.screen().find("I/O ERROR"), std::string::npos) << zeb.screen();
    }
    EXPECT_EQ(bytes_of(file("target.img")), source_bytes);
    EXPECT_EQ(bytes_of(file("source.img")), source_bytes) << "the source is only read";
    EXPECT_NE(shell("mtype -i " + q(file("target.img")) + " ::LAST.TXT").output.find("last"), std::string::npos);
}

// A physical format of the device's own layout on a medium of garbage: the
// result is a DOS diskette other tools accept.
struct FormatCase {
    const char* name;
    Medium medium;
    const char* type_key;  // the dialog's type row
    // The boot sector has an extended record; the Japanese format's has
    // none, and fsck.fat reads its absent label as a bad one.
    bool extended_boot_record;
};

// What fsck.fat -n finds wrong, less the absent label of a boot sector
// without an extended record.
std::string fsck_problems(const fs::path& image, bool extended_boot_record) {
    const Result fsck = shell("fsck.fat -n " + q(image));
    if (fsck.status == 0) return {};
    std::string problems;
    std::istringstream lines(fsck.output);
    for (std::string line; std::getline(lines, line);) {
        const bool label = line.find("Label '' stored in boot sector is not valid") != std::string::npos ||
                           line.find("Auto-removing label from boot sector") != std::string::npos;
        const bool summary = line.rfind("fsck.fat ", 0) == 0 || line.find("Leaving filesystem unchanged") != std::string::npos ||
                             line.find(image.string() + ":") == 0 || line.empty();
        if (extended_boot_record || !(label || summary)) problems += line + "\n";
    }
    return problems.empty() ? std::string() : fsck.output;
}

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class DeviceFormat : public DeviceOperations, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DeviceFormat, MakesADosDisketteOtherToolsRead) {
    const MediumInfo medium = medium_info(GetParam().medium);
    fat_image::write_file(file("blank.img"), std::string(medium.bytes, '\xAA'));
    {
        auto loop = attach(file("blank.img"), GetParam().medium);
        ASSERT_TRUE(loop);
        Zeb zeb(*workspace_, "--drive-a " + loop->path());
        ASSERT_TRUE(zeb.steps({{MENU, "f"},
                               {"FLOPPY DISK FORMAT", std::string("Down Right Down ") + GetParam().type_key + " Enter"},
                               {READY, "Enter"},
                               {CONTINUE, ""}}));
        const std::string screen = zeb.screen();
        EXPECT_EQ(screen.find("I/O ERROR"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Logical Formating"), std::string::npos) << screen;
        ASSERT_TRUE(zeb.steps({{CONTINUE, "n"}, {MENU, "Escape"}}));
        ASSERT_TRUE(zeb.ended(0));
    }
    ASSERT_EQ(fs::file_size(file("blank.img")), medium.bytes);
    EXPECT_EQ(fsck_problems(file("blank.img"), GetParam().extended_boot_record), "");
    const Result mdir = shell("mdir -i " + q(file("blank.img")) + " ::");
    EXPECT_EQ(mdir.status, 0) << mdir.output;
    EXPECT_EQ(bytes_of(file("blank.img"))[24], medium.sectors_per_track);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeviceFormat,
                         ::testing::Values(FormatCase{"M144", Medium::M144, "1", true},
                                           FormatCase{"JPN2HD", Medium::JPN2HD, "4", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// A layout the device cannot hold: the format is refused with 0Ch and a
// notice naming the layout it takes, over the screen and on the status
// line, and the diskette stays as it was.
TEST_F(DeviceOperations, AnotherLayoutIsRefusedWithANotice) {
    ASSERT_TRUE(make_diskette(file("disk.img"), Medium::M144, sample_files(), "KEEP"));
    const auto before = bytes_of(file("disk.img"));
    {
        auto loop = attach(file("disk.img"), Medium::M144);
        ASSERT_TRUE(loop);
        Zeb zeb(*workspace_, "--drive-a " + loop->path());
        ASSERT_TRUE(zeb.steps({{MENU, "f"}, {"FLOPPY DISK FORMAT", "Down Right Down 4 Enter"}, {READY, "Enter"}}));
        const std::string notice = "cannot format 8 x 1024 (1232 KB)";
        ASSERT_TRUE(zeb.wait(notice));
        const std::string screen = zeb.screen();
        EXPECT_NE(screen.find("diskette's own layout, 18 x 512 (1.44 MB)"), std::string::npos) << screen;
        EXPECT_NE(screen.rfind("A: " + loop->path() + " cannot format"), std::string::npos) << screen;
        ASSERT_TRUE(zeb.answer("any key: go on", "Enter"));
        ASSERT_TRUE(zeb.wait("I/O ERROR [0ch]"));
        EXPECT_NE(zeb.screen().find(notice), std::string::npos) << "the status line keeps it:\n" << zeb.screen();
        ASSERT_TRUE(zeb.answer("I/O ERROR [0ch]", "a"));
        ASSERT_TRUE(zeb.leave_by_the_menu());
        ASSERT_TRUE(zeb.ended(0));
    }
    EXPECT_EQ(bytes_of(file("disk.img")), before);
}

// Disk to file, uncompressed: the image file's data part is the device's
// bytes. Then the next device of the queue goes in and file to disk writes
// the file onto it: it becomes the diskette that was saved. On 512- and
// 1024-byte sectors.
class DeviceToFile : public DeviceOperations, public ::testing::WithParamInterface<Medium> {};

TEST_P(DeviceToFile, AndBackOntoAnotherDevice) {
    const Medium medium = GetParam();
    ASSERT_TRUE(make_diskette(file("source.img"), medium, sample_files(), "SOURCE"));
    ASSERT_TRUE(make_diskette(file("target.img"), medium, {{"OLD.TXT", "old\r\n"}}, "TARGET"));
    const auto source_bytes = bytes_of(file("source.img"));
    {
        auto source = attach(file("source.img"), medium);
        auto target = attach(file("target.img"), medium);
        ASSERT_TRUE(source && target);
        Zeb zeb(*workspace_, "--drive-a " + source->path() + " --drive-a " + target->path());
        ASSERT_TRUE(zeb.steps({{MENU, "r"},
                               {"FLOPPY DISK TO FILE", "Down Right Enter"},  // 圧縮 N No
                               {READY, "Enter"},
                               {"Path   [", "X . I M G Enter"},
                               {"Comment[", "Enter"},
                               {CONTINUE, "n"},
                               {MENU, ""}}));
        ASSERT_TRUE(fs::exists(file("X.IMG")));
        const uint64_t size = fs::file_size(file("X.IMG"));
        ASSERT_GT(size, source_bytes.size());
        const std::string header = std::to_string(size - source_bytes.size());
        const Result cmp = shell("cmp -i " + header + ":0 " + q(file("X.IMG")) + " " + source->path());
        EXPECT_EQ(cmp.status, 0) << "the saved data against the device: " << cmp.output;

        ASSERT_TRUE(zeb.steps({{MENU, "F12"},
                               {PANEL, "n"},
                               {inserted(*target), "Escape"},
                               {MENU, "w"},
                               {"FILE TO FLOPPY DISK", "X . I M G Enter"},
                               {std::string("Type:") + medium_info(medium).screen_name, "Enter"},
                               {READY, "Enter"},
                               {WRITE_ANOTHER, "n"},
                               {MENU, "Escape"}}));
        ASSERT_TRUE(zeb.ended(0));
        EXPECT_EQ(zeb.screen().find("I/O ERROR"), std::string::npos) << zeb.screen();
    }
    EXPECT_EQ(bytes_of(file("target.img")), source_bytes);
    const Result listed = shell("mdir -b -i " + q(file("target.img")) + " ::");
    EXPECT_NE(listed.output.find("DATA.BIN"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("OLD.TXT"), std::string::npos) << listed.output;
}

INSTANTIATE_TEST_SUITE_P(Media, DeviceToFile, ::testing::Values(Medium::M144, Medium::JPN2HD),
                         [](const auto& p) { return p.param == Medium::M144 ? "M144" : "JPN2HD"; });

// File to disk of an image file zebimg made from a diskette image.
TEST_F(DeviceOperations, FileToDiskWritesAnImageFileOntoADevice) {
    ASSERT_TRUE(make_diskette(file("source.img"), Medium::M144, sample_files(), "SOURCE"));
    const Result made = shell(q(binary("zebimg")) + " convert " + q(file("source.img")) + " " + q(file("SRC.ZEB")));
    ASSERT_EQ(made.status, 0) << made.output;
    fat_image::write_file(file("target.img"), std::string(medium_info(Medium::M144).bytes, '\x55'));
    {
        auto target = attach(file("target.img"), Medium::M144);
        ASSERT_TRUE(target);
        Zeb zeb(*workspace_, "--drive-a " + target->path());
        ASSERT_TRUE(zeb.steps({{MENU, "w"},
                               {"FILE TO FLOPPY DISK", "S R C . Z E B Enter"},
                               {"Type:1.44MB", "Enter"},
                               {READY, "Enter"},
                               {WRITE_ANOTHER, "n"},
                               {MENU, "Escape"}}));
        ASSERT_TRUE(zeb.ended(0));
    }
    EXPECT_EQ(bytes_of(file("target.img")), bytes_of(file("source.img")));
    const Result fsck = shell("fsck.fat -n " + q(file("target.img")));
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

}  // namespace
