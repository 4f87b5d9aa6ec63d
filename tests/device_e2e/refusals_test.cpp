// Devices that are not plainly a diskette are refused before anything is
// touched: zeb ends before it takes the screen, and zebimg with exit code
// 2, each with a line naming the device, its size and why.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/device_e2e/device_rig.h"

using namespace device_rig;

namespace {

// Each value picks what Refusal::SetUp does to the loop device and which drive options
// zeb_options() builds. TOO_LARGE, MOUNTED and HELD put the device itself in a state to be
// refused; the two IN_BOTH values leave a sound diskette and make the trouble on the command line
// alone.
enum class Trouble { TOO_LARGE, MOUNTED, HELD, IN_BOTH_DRIVES, IN_BOTH_THROUGH_A_LINK };

struct RefusalCase {
    const char* name;
    Trouble trouble;
    std::vector<std::string> why;  // one of these words says why
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in its messages
// in place of the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// The device of a case with what makes it so, held while the test runs.
struct TroubledDevice {
    // The order of the members matters: they are destroyed in reverse, so the holder and the mount
    // go before the loop device they depend on.
    std::optional<LoopDevice> loop;
    std::optional<loop_fixture::Mount> mount;
    std::unique_ptr<ExclusiveHolder> holder;
    uint64_t size = 0;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override {
        if (std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
        workspace_ = std::make_unique<Workspace>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const fs::path image = workspace_->file("device.img");
        switch (GetParam().trouble) {
        case Trouble::TOO_LARGE:
            // 10 << 20 is 10485760 bytes, about seven times a 1.44 MB diskette (1474560).
            fat_image::write_file(image, std::string(10 << 20, '\0'));
            break;
        case Trouble::MOUNTED:
            // A diskette's size, so that the mount alone is the trouble.
            ASSERT_EQ(shell("mkfs.ext2 -F -q " + q(image) + " 1440").status, 0);
            break;
        // HELD and both IN_BOTH cases start from a real diskette, so that its size or contents
        // cannot be the reason for the refusal.
        default:
            ASSERT_TRUE(make_diskette(image, Medium::M144, sample_files()));
            break;
        }
        device_.size = fs::file_size(image);
        // Taken once the image is complete and before it is attached, as the state TearDown
        // compares with.
        image_bytes_ = bytes_of(image);
        device_.loop = attach(image, Medium::M144);
        ASSERT_TRUE(device_.loop);
        if (GetParam().trouble == Trouble::MOUNTED) {
            device_.mount = loop_fixture::Mount::attach(device_.loop->path(), "ext2");
            ASSERT_TRUE(device_.mount) << "cannot mount " << device_.loop->path();
        }
        if (GetParam().trouble == Trouble::HELD) {
            device_.holder = ExclusiveHolder::hold(device_.loop->path());
            ASSERT_TRUE(device_.holder) << "cannot hold " << device_.loop->path() << " exclusively";
        }
        // zeb_options() passes the bare name fd0 for drive B, so the two arguments differ as text
        // although they lead to one device.
        if (GetParam().trouble == Trouble::IN_BOTH_THROUGH_A_LINK)
            fs::create_symlink(device_.loop->path(), workspace_->file("fd0"));
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed assertion in SetUp, when workspace_ may
        // still be null. The loop is set last of the three, so testing it covers the workspace and
        // the saved bytes too.
        if (device_.loop) {
            EXPECT_EQ(bytes_of(workspace_->file("device.img")), image_bytes_) << "the device is untouched";
        }
    }

    std::string zeb_options() const {
        const std::string path = device_.loop->path();
        switch (GetParam().trouble) {
        case Trouble::IN_BOTH_DRIVES: return "--drive-a " + path + " --drive-b " + path;
        case Trouble::IN_BOTH_THROUGH_A_LINK: return "--drive-a " + path + " --drive-b fd0";
        default: return "--drive-a " + path;
        }
    }
    // The message names the device, its size and why.
    void expect_reasons(const std::string& message) const {
        EXPECT_NE(message.find(device_.loop->path()), std::string::npos) << message;
        EXPECT_TRUE(mentions_any(message, size_texts(device_.size))) << "no size in: " << message;
        EXPECT_TRUE(mentions_any(message, GetParam().why)) << "no reason in: " << message;
    }

    std::unique_ptr<Workspace> workspace_;
    TroubledDevice device_;
    std::vector<uint8_t> image_bytes_;
};

TEST_P(Refusal, ZebEndsBeforeTakingTheScreen) {
    // The redirection travels with the options and puts the error output in the file read back
    // below, apart from the screen.
    Zeb zeb(*workspace_, zeb_options() + " 2>refusal.txt");
    const int code = zeb.exit_code();
    // No process ends with a negative exit status, so such a value is no refusal. Any status but 0
    // will do here, while zebimg has to give exactly 2.
    ASSERT_GE(code, 0);
    EXPECT_NE(code, 0);
    EXPECT_EQ(zeb.screen().find(MENU), std::string::npos);
    const std::vector<uint8_t> text = bytes_of(workspace_->file("refusal.txt"));
    expect_reasons(std::string(text.begin(), text.end()));
}

// zebimg has no drives to put one device in twice: the other cases.
class ZebimgRefusal : public Refusal {};

TEST_P(ZebimgRefusal, RefusesToReadIt) {
    const std::string zebimg = q(binary("zebimg"));
    const fs::path out = workspace_->file("out.img");
    for (const std::string& command :
         {zebimg + " info " + device_.loop->path(), zebimg + " convert " + device_.loop->path() + " " + q(out)}) {
        SCOPED_TRACE(command);
        const Result result = shell(command);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_NE(result.output.find(device_.loop->path()), std::string::npos) << result.output;
        EXPECT_TRUE(mentions_any(result.output, GetParam().why)) << "no reason in: " << result.output;
        // Checked after both commands, but it bears on convert: the refusal has to come before the
        // output file is created.
        EXPECT_FALSE(fs::exists(out));
    }
}

// Run against both zeb and zebimg, so a case added here has to hold for the two programs.
const RefusalCase NOT_DISKETTES[] = {
    {"TenMegabytes", Trouble::TOO_LARGE, {"larger"}},
    {"MountedExt2", Trouble::MOUNTED, {"mounted"}},
    {"HeldExclusively", Trouble::HELD, {"exclusive", "busy"}},
};
const RefusalCase TWICE[] = {
    {"InBothDrives", Trouble::IN_BOTH_DRIVES, {"twice", "same", "both"}},
    {"InBothThroughALink", Trouble::IN_BOTH_THROUGH_A_LINK, {"twice", "same", "both"}},
};

// The name becomes the end of the test's name, as in
// NotDiskettes/Refusal.ZebEndsBeforeTakingTheScreen/TenMegabytes. GoogleTest wants it unique
// within a suite and made of letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<RefusalCase>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(NotDiskettes, Refusal, ::testing::ValuesIn(NOT_DISKETTES), case_name);
INSTANTIATE_TEST_SUITE_P(Twice, Refusal, ::testing::ValuesIn(TWICE), case_name);
INSTANTIATE_TEST_SUITE_P(NotDiskettes, ZebimgRefusal, ::testing::ValuesIn(NOT_DISKETTES), case_name);

}  // namespace
