// A user who is not root but in group disk, as loop devices and USB drives
// are root:disk 0660: zeb verifies and copies, and zebimg converts.
#include <gtest/gtest.h>

#include <string>

#include "tests/device_e2e/device_rig.h"

using namespace device_rig;

namespace {

TEST(DiskGroupUser, VerifiesCopiesAndConverts) {
    if (std::string why = unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
    Workspace workspace("DiskGroupUser");
    // The user writes TEMP.ZEB and zebimg's output there.
    fs::permissions(workspace.path(), fs::perms::all);
    fs::copy_file(binary("zebimg"), workspace.file("zebimg"));
    ASSERT_TRUE(make_diskette(workspace.file("source.img"), Medium::M144, sample_files(), "SOURCE"));
    ASSERT_TRUE(make_diskette(workspace.file("target.img"), Medium::M144, {{"OLD.TXT", "old\r\n"}}, "TARGET"));
    const auto source_bytes = bytes_of(workspace.file("source.img"));
    {
        auto source = attach(workspace.file("source.img"), Medium::M144);
        auto target = attach(workspace.file("target.img"), Medium::M144);
        ASSERT_TRUE(source && target);
        DiskGroupAccess source_access(source->path());
        DiskGroupAccess target_access(target->path());
        {
            Zeb zeb(workspace, "--drive-a " + source->path() + " --drive-a " + target->path(), as_disk_user());
            // A verify of the source, then a copy onto the next device.
            std::vector<std::pair<std::string, std::string>> steps = {
                {MENU, "v"}, {"FLOPPY DISK ONE DRIVE COMPARE", "Enter"}, {READY, "Enter"}, {"Track 160(100%)", ""},
                {CONTINUE, "n"}};
            for (const auto& step : copy_onto_next(*target)) steps.push_back(step);
            steps.push_back({MENU, "Escape"});
            ASSERT_TRUE(zeb.steps(steps));
            ASSERT_TRUE(zeb.ended(0));
        }
        EXPECT_EQ(bytes_of(workspace.file("target.img")), source_bytes);

        const Result converted = shell("cd " + q(workspace.path()) + " && " + as_disk_user() + "./zebimg convert " +
                                       source->path() + " out.img");
        ASSERT_EQ(converted.status, 0) << converted.output;
        EXPECT_EQ(bytes_of(workspace.file("out.img")), source_bytes);
        const Result owner = shell("stat -c %u " + q(workspace.file("out.img")));
        EXPECT_EQ(owner.output, "65534\n") << "zebimg ran as the user";
    }
}

}  // namespace
