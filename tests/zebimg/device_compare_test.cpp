// zebimg compare with a diskette in a drive on either side: a changed
// sector is told as between two files, a sector the drive cannot read as
// unreadable, and both count as differences.
#include <gtest/gtest.h>

#include "tests/zebimg/device_rig.h"

namespace {

using namespace device_rig;
using namespace zebimg_rig;

TEST(DeviceCompare, AChangedSectorAndAnUnreadableOneAreDifferencesEitherWayRound) {
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    fat_image::ScratchDirectory dir;
    const std::string same = (dir.path() / "same.img").string();
    const std::string changed = (dir.path() / "changed.img").string();
    write_bytes(same, raw);
    std::vector<uint8_t> bytes = raw;
    bytes[block_of(5, 7, 18) * 512 + 100] ^= 0xFF;
    write_bytes(changed, bytes);

    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::UFI}) {
        SCOPED_TRACE(platform::device::kind_name(kind));
        Devices devices;
        DeviceModel& model = devices.add(kind, medium_of(raw), "/dev/sdz");
        for (bool device_first : {false, true}) {
            auto compare = [&](const std::string& file) {
                return device_first ? devices.run({"compare", "/dev/sdz", file})
                                    : devices.run({"compare", file, "/dev/sdz"});
            };
            Result run = compare(same);
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(run.out, "same\n");
            run = compare(changed);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_EQ(run.out, "track 5 (cylinder 2, head 1): sector 7 differs\n1 track differs\n");
        }
        // The drive cannot read C 3 H 0 R 7, which the image holds as it was.
        model.medium()->bad_blocks.insert(block_of(6, 7, 18));
        Result run = devices.run({"compare", same, "/dev/sdz"});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "C 3 H 0 R 7: unreadable (10h)\n1 sector unreadable\n");
        EXPECT_EQ(run.err, "");
        run = devices.run({"compare", "/dev/sdz", changed});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out,
                  "track 5 (cylinder 2, head 1): sector 7 differs\nC 3 H 0 R 7: unreadable (10h)\n"
                  "1 track differs\n1 sector unreadable\n");
    }
}

}  // namespace
