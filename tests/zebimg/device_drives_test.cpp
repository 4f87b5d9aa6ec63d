// zebimg drives: the drives sysfs shows, as text or JSON; none is no error.
#include <gtest/gtest.h>

#include "tests/device/fake_sysfs.h"
#include "tests/zebimg/device_rig.h"

namespace {

TEST(DeviceDrives, TheDrivesFoundOrThatThereAreNone) {
    fake_sysfs::Tree tree;
    device_rig::Devices devices;
    zebimg::DeviceAccess access = devices.access();
    // The search runs at each call, so drives added to the tree later are found without building
    // the access again.
    access.find_drives = [&] { return zebimg::list_drives(tree.sys().string(), "/dev"); };
    // Devices::run makes its own access, which lacks the search set above, so this helper calls
    // the tool with the changed one. It also checks that no run, even one without drives, writes
    // to the error stream.
    auto run = [&](const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        zebimg::Streams io{out, err, false};
        const int code = zebimg::run_zebimg(args, io, access);
        EXPECT_EQ(err.str(), "");
        return std::make_pair(code, out.str());
    };
    EXPECT_EQ(run({"drives"}), std::make_pair(0, std::string("no floppy drives found\n")));
    EXPECT_EQ(run({"drives", "--json"}).second, "[]\n");

    // sdc is added before sdb, so the order checked below cannot come from the order of adding.
    tree.add({"sdc", "8:32", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "04", "host7/target7:0:0/7:0:0:0", true,
              737280, 512, "ACME    ", "FLOPPY          "});
    tree.add({"sdb", "8:16", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "04", "host6/target6:0:0/6:0:0:0", true,
              1474560, 512, "TEAC    ", "FD-05PUB        "});
    const auto [code, text] = run({"drives"});
    EXPECT_EQ(code, 0);
    EXPECT_LT(text.find("/dev/sdb"), text.find("/dev/sdc")) << text;
    EXPECT_NE(text.find("1.44 MB"), std::string::npos) << text;
    const std::string json = run({"drives", "--json"}).second;
    EXPECT_EQ(json.front(), '[');
    EXPECT_NE(json.find("\"/dev/sdb\""), std::string::npos) << json;
}

}  // namespace
