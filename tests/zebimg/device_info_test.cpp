// zebimg info of a diskette in a drive: the format the system detects, the
// used tracks a save of them takes, the DOS label and files as info of its
// image shows them, from the file system's tracks alone.
#include <gtest/gtest.h>

#include "tests/zebimg/device_rig.h"

namespace {

using namespace device_rig;
using namespace zebimg_rig;

// The value of "  key: value" in info's text.
std::string field(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n  " + key + ": ");
    if (at == std::string::npos) return "(no " + key + ")";
    const size_t start = at + key.size() + 5;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(DeviceInfo, FormatUsedTracksAndDosFilesAsTheImageShowsThem) {
    // Files far out on the diskette, and a directory beyond them, so that
    // the used tracks and the directories lie apart.
    fat_image::Spec spec{1440, "", "SHOWN", {}};
    spec.entries.push_back({"BIG.BIN", content(600000, 3)});
    spec.entries.push_back({"SUB", "", true});
    spec.entries.push_back({"SUB/INNER.TXT", content(5000, 4)});
    const std::vector<uint8_t> raw = fat_image::build(spec);
    ASSERT_FALSE(raw.empty());
    fat_image::ScratchDirectory dir;
    const std::string image = (dir.path() / "a.img").string();
    const std::string zeb = (dir.path() / "a.zeb").string();
    write_bytes(image, raw);
    ASSERT_EQ(run_tool({"convert", "--used", image, zeb}).code, 0);
    const std::string of_image = run_tool({"info", image}).out;
    const std::string map = field(run_tool({"info", zeb}).out, "map");

    for (DeviceKind kind : {DeviceKind::PLAIN, DeviceKind::UFI}) {
        SCOPED_TRACE(platform::device::kind_name(kind));
        Devices devices;
        DeviceModel& model = devices.add(kind, medium_of(raw), "/dev/sdz");
        const Result run = devices.run({"info", "/dev/sdz"});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out.rfind("/dev/sdz\n  kind: device\n  drive: ", 0), 0u) << run.out;
        EXPECT_EQ(field(run.out, "format"), "1.44MB");
        EXPECT_EQ(field(run.out, "used tracks"), map);
        EXPECT_EQ(field(run.out, "unreadable"), "none");
        for (const char* key : {"dos", "label", "files", "directories", "file bytes"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(field(run.out, key), field(of_image, key));
        }
        EXPECT_EQ(field(run.out, "files"), "2");
        // The tracks of boot sector, FATs and root directory, and the one of SUB.
        const std::set<uint64_t> read = tracks_read(model, 18);
        EXPECT_LE(read.size(), 4u);
        EXPECT_GT(*read.rbegin(), 30u) << "SUB's directory was not read";
        EXPECT_EQ(read.count(20), 0u) << "a file's track was read";

        const Result json = devices.run({"info", "--json", "/dev/sdz"});
        // In JSON the same ranges as a list.
        std::string ranges = "[\"" + map + "\"]";
        for (size_t at = ranges.find(','); at != std::string::npos; at = ranges.find(',', at + 3))
            ranges.replace(at, 1, "\",\"");
        EXPECT_NE(json.out.find("\"format\":\"1.44MB\",\"used_tracks\":" + ranges), std::string::npos)
            << json.out;
    }
}

TEST(DeviceInfo, FatsInATrackOfTheirOwnAreRead) {
    // 20 reserved sectors: the FATs lie in track 1, the root in track 2,
    // and no subdirectory needs the FAT to be found.
    const std::vector<uint8_t> raw =
        fat_image::build({1440, "-R 20", "", {{"A.TXT", content(3000, 1)}, {"B.TXT", content(9000, 2)}}});
    ASSERT_FALSE(raw.empty());
    Devices devices;
    devices.add(DeviceKind::PLAIN, medium_of(raw), "/dev/sdz");
    const Result run = devices.run({"info", "/dev/sdz"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(field(run.out, "files"), "2") << run.out;
    EXPECT_EQ(field(run.out, "file bytes"), "12000");
}

TEST(DeviceInfo, ABlankDisketteHasNoFormat) {
    Devices devices;
    devices.add(DeviceKind::UFI, Medium::blank(), "/dev/sdz");
    const Result run = devices.run({"info", "usb"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(field(run.out, "format"), "none");
    EXPECT_EQ(field(run.out, "dos"), "no");
}

}  // namespace
