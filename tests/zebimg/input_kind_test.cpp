// An input that is neither a regular file nor a block device (a named pipe
// no one writes to, a socket, a character device, a directory) is refused
// by every command at once, with its line naming what it is: the real
// binary under a timeout, so a read that would wait shows as one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>

#include "tests/fixtures/loop_device.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

constexpr const char* TIMEOUT = "timeout 10";  // exit code 124 when it runs out

// A socket file at path (it stays when the socket is closed).
bool make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

TEST(InputKind, OnlyFilesAndBlockDevicesAreRead) {
    fat_image::ScratchDirectory dir;
    const fs::path image = dir.path() / "a.img";
    ASSERT_TRUE(fat_image::build_file({1440, {}, {}, {{"A.TXT", content(2000, 1)}}}, image));
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);

    struct Kind {
        const char* name;
        fs::path path;
        const char* is;
    };
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket = dir.path() / "socket";
    ASSERT_TRUE(make_socket(socket));
    fs::create_symlink(fifo, dir.path() / "link");
    fs::create_directory(dir.path() / "folder");
    const std::vector<Kind> kinds = {
        {"a named pipe without a writer", fifo, "a named pipe"},
        {"a symbolic link to one", dir.path() / "link", "a named pipe"},
        {"a socket", socket, "a socket"},
        {"a character device", "/dev/null", "a character device"},
        {"a directory", dir.path() / "folder", "a directory"},
    };
    // write takes its IMAGE only for a real drive: a loop device stands in.
    std::optional<loop_fixture::LoopDevice> drive;
    if (loop_fixture::loop_devices_unavailable().empty()) drive = loop_fixture::LoopDevice::attach(image.string());
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string in = k.path.string();
        std::vector<std::vector<std::string>> commands = {
            {"info", in},
            {"info", "--dos", "--json", in},
            {"ls", in},
            {"get", in, "/", out.string()},
            {"compare", image.string(), in},
            {"compare", in, image.string()},
            {"convert", in, (out / "x.img").string()},
            {"convert", "--compress", in, (out / "x.zeb").string()},
            {"convert", "--to", "d88", in, out.string()},
        };
        // A directory last is a DOS path ("/" is one).
        if (!fs::is_directory(k.path)) commands.push_back({"ls", image.string(), in});
        if (drive) commands.push_back({"write", "--yes", in, drive->path()});
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " ... " + in);
            const Result run = run_binary(command, dir.path(), TIMEOUT);
            EXPECT_EQ(run.code, 2) << run.err;
            EXPECT_EQ(run.err, "zebimg: " + in + ": " + k.is + ", not an image file or a block device\n");
            EXPECT_TRUE(fs::is_empty(out)) << "nothing made";
        }
    }
    if (!drive) std::cout << "[ skipped ] write IMAGE DEVICE: " << loop_fixture::loop_devices_unavailable() << "\n";

    // A link to an image is the image.
    fs::create_symlink(image, dir.path() / "image-link");
    const Result linked = run_binary({"info", (dir.path() / "image-link").string()}, dir.path(), TIMEOUT);
    EXPECT_EQ(linked.code, 0) << linked.err;
    EXPECT_NE(linked.out.find("1.44MB"), std::string::npos) << linked.out;
}

// ls and get read image files only: a drive is read into one first.
TEST(InputKind, LsAndGetSayWhatToDoWithABlockDevice) {
    if (const std::string why = loop_fixture::loop_devices_unavailable(); !why.empty()) GTEST_SKIP() << why;
    fat_image::ScratchDirectory dir;
    const fs::path image = dir.path() / "a.img";
    ASSERT_TRUE(fat_image::build_file({1440, {}, {}, {{"A.TXT", content(2000, 1)}}}, image));
    const std::optional<loop_fixture::LoopDevice> drive = loop_fixture::LoopDevice::attach(image.string());
    ASSERT_TRUE(drive);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ls", drive->path()}, {"get", drive->path(), "A.TXT", dir.path().string()}}) {
        SCOPED_TRACE(command[0]);
        const Result run = run_binary(command, dir.path(), TIMEOUT);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "zebimg: " + drive->path() +
                               ": a block device, where an image file is needed (zebimg convert " + drive->path() +
                               " FILE makes one of its diskette)\n");
    }
}

}  // namespace
