// The Linux side of real drives against real block devices: loop devices
// over image files, mounted or held by another process, opened by a user
// without rights. Needs root and /dev/loop-control; skipped without them.
#include "platform/device/device_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/device/device_safety.h"
#include "platform/device/drive_finder.h"
#include "tests/fixtures/loop_device.h"

namespace {

using loop_fixture::LoopDevice;
using loop_fixture::Mount;
using platform::device::DeviceFile;
using platform::device::device_number;
using platform::device::device_problem;
using platform::device::is_device_path;

// 80 cylinders x 2 sides x 18 sectors x 512 bytes.
constexpr uint64_t SIZE_1440K = 1474560;
// 77 cylinders x 2 sides x 8 sectors x 1024 bytes; this size is a diskette's only together with
// 1024-byte sectors.
constexpr uint64_t SIZE_1232K = 1261568;

// i * 7 alone repeats every 256 bytes and would make all sectors alike; i / 512 adds one per
// sector, so that data from a neighbouring sector shows. With seed 1, byte 0 is 1 and byte 512 is
// 3584 + 1 + 1 = 3586, which is 2 modulo 256. The sectors repeat after 256 of them.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 512 + seed);
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected image.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes one simple command: the PATH in front and the redirections behind apply to that command
// only. The sbin directories are added because mkfs.ext2 often lives there, outside a user's PATH.
int run(const std::string& command) {
    const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    // -1 stands for a shell that could not be started or was ended by a signal; a command that is
    // not found gives the shell's 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines look like "nodev<tab>proc" or "<tab>ext2". Matching the tab along with the name keeps
// "fat" from being found in "vfat", and the length test keeps the start of substr from wrapping
// below zero.
bool kernel_has(const std::string& file_system) {
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line))
        if (line.size() > file_system.size() && line.substr(line.size() - file_system.size() - 1) == "\t" + file_system)
            return true;
    return false;
}

// A forked child: runs work, hands back what it returns, and is killed and
// reaped whatever happens to the test.
class Child {
public:
    // The child runs work and then waits until the parent lets it go;
    // ready() returns what work gave once it is done.
    explicit Child(const std::function<std::string()>& work) {
        // If a pipe cannot be made, the constructor returns with pid_ still -1, and the destructor
        // then has nothing to kill.
        int to_parent[2], to_child[2];
        if (pipe2(to_parent, O_CLOEXEC) != 0 || pipe2(to_child, O_CLOEXEC) != 0) return;
        // A failed fork gives -1 and goes on down the parent's path. With the writing end closed
        // there, answer() meets the end of the pipe and returns an empty string.
        pid_ = fork();
        if (pid_ == 0) {
            ::close(to_parent[0]);
            ::close(to_child[1]);
            // The line end tells the parent that the answer is complete, since the child keeps its
            // end of the pipe open while it waits. What work returns must therefore hold no line
            // end of its own.
            const std::string answer = work() + "\n";
            (void)!::write(to_parent[1], answer.data(), answer.size());
            char byte;
            (void)!::read(to_child[0], &byte, 1);  // until the parent closes its end
            // _exit runs no exit handlers or static destructors and flushes no stdio buffers:
            // those are copies of the parent's, and the test's own guards must be released by the
            // parent alone.
            _exit(0);
        }
        ::close(to_parent[1]);
        ::close(to_child[0]);
        from_child_ = platform::UniqueFd(to_parent[0]);
        release_ = platform::UniqueFd(to_child[1]);
    }
    // The kill has to come before the wait: release_ is closed only after this body, so a child
    // still waiting for it would never end by itself. Once waitpid returns, the child's
    // descriptors are closed, and a device it held is free again.
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // A copy would kill and reap the same process a second time, when its number may already
    // belong to another.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // What work returned (without the line end); waits for it.
    std::string answer() {
        // Reads up to the line end, or to the end of the pipe if the child died first. Call it
        // once: after a complete answer nothing more is sent, and a second call would block for as
        // long as the child lives.
        std::string text;
        char byte;
        while (::read(from_child_.get(), &byte, 1) == 1 && byte != '\n') text += byte;
        return text;
    }

private:
    pid_t pid_ = -1;
    platform::UniqueFd from_child_;
    platform::UniqueFd release_;
};

// Drops to user nobody, without supplementary groups.
bool become_nobody() {
    // The order is fixed: without root's user id the groups could no longer be changed, so the
    // user id goes last. Setting the real, effective and saved ids leaves no way back, which is
    // why this runs only in a forked child.
    return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
}

class DeviceHost : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = loop_fixture::loop_devices_unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // An image of size bytes holding a pattern, attached.
    std::optional<LoopDevice> attach(const std::string& name, uint64_t size, int sector_size = 512,
                                     bool read_only = false) {
        // Always seed 1, so that a test can rebuild the expected contents with pattern(size, 1).
        write_file(dir.file(name), pattern(size, 1));
        return LoopDevice::attach(dir.file(name), sector_size, read_only);
    }

    // As a member of the fixture it outlives the locals of a test body, so the loop devices and
    // mounts made there are destroyed before the directory that holds their images.
    loop_fixture::TempDir dir;
};

TEST_F(DeviceHost, OpensWithSizeAndSectorSizeAndNoScsi) {
    struct Case {
        uint64_t size;
        int sector_size;
    };
    // The loop device of one turn is destroyed at its end, before the next attach() writes
    // disk.img anew.
    for (const Case& c : {Case{SIZE_1440K, 512}, Case{SIZE_1232K, 1024}}) {
        SCOPED_TRACE(c.sector_size);
        const std::optional<LoopDevice> loop = attach("disk.img", c.size, c.sector_size);
        ASSERT_TRUE(loop);
        DeviceFile file(loop->path());
        ASSERT_EQ(file.open(), 0);
        EXPECT_TRUE(file.is_open());
        EXPECT_EQ(file.size(), c.size);
        EXPECT_EQ(file.sector_size(), static_cast<uint32_t>(c.sector_size));
        EXPECT_FALSE(file.read_only());
        // A loop device takes no SCSI commands: the backend uses plain reads.
        EXPECT_EQ(file.scsi(), nullptr);
        file.close();
        EXPECT_FALSE(file.is_open());
    }
}

TEST_F(DeviceHost, ReadsAndWritesWholeSectorsFromAnyBuffer) {
    const std::optional<LoopDevice> loop = attach("disk.img", SIZE_1440K);
    ASSERT_TRUE(loop);
    DeviceFile file(loop->path());
    ASSERT_EQ(file.open(), 0);
    // The expected contents of the medium, built apart from the device and changed below along
    // with each write.
    std::vector<uint8_t> image = pattern(SIZE_1440K, 1);

    // Spans that start off any alignment: O_DIRECT alone would refuse them.
    std::vector<uint8_t> buffer(3 * 512 + 1);
    const std::span<uint8_t> three(buffer.data() + 1, 3 * 512);
    ASSERT_EQ(file.read(5 * 512, three), 0);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), image.begin() + 5 * 512));

    // One byte longer than the two sectors, so that the write too can start at an odd address.
    // Seed 99 gives other bytes than the image has there, so a write that went missing would show.
    const std::vector<uint8_t> fresh = pattern(2 * 512 + 1, 99);
    ASSERT_EQ(file.write(10 * 512, std::span(fresh.data() + 1, 2 * 512)), 0);
    std::copy(fresh.begin() + 1, fresh.end(), image.begin() + 10 * 512);

    // The whole medium in one call, more than one bounce buffer's worth.
    std::vector<uint8_t> all(SIZE_1440K);
    ASSERT_EQ(file.read(0, all), 0);
    EXPECT_TRUE(all == image);
    file.close();
    // Compared through the image file as well, after closing, to show that the write reached the
    // medium and not just the reader's view of it.
    EXPECT_TRUE(read_file(dir.file("disk.img")) == image);
}

TEST_F(DeviceHost, RefusesPartialSectorsAndTransfersPastTheEnd) {
    const std::optional<LoopDevice> loop = attach("disk.img", SIZE_1232K, 1024);
    ASSERT_TRUE(loop);
    DeviceFile file(loop->path());
    ASSERT_EQ(file.open(), 0);
    std::vector<uint8_t> buffer(2048);
    struct Case {
        uint64_t offset;
        size_t length;
        int error;
    };
    // With sectors of 1024 bytes, the first three break the sector rule in the offset, the length,
    // and the length again (1536 is one and a half sectors). The last two are whole sectors but
    // run past the end: one starts there, the other starts at the last sector and asks for 2048
    // bytes where 1024 are left.
    for (const Case& c : {Case{512, 1024, EINVAL}, Case{0, 512, EINVAL}, Case{1024, 1536, EINVAL},
                          Case{SIZE_1232K, 1024, EIO}, Case{SIZE_1232K - 1024, 2048, EIO}}) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.length));
        EXPECT_EQ(file.read(c.offset, std::span(buffer.data(), c.length)), c.error);
        // Past the end the two directions differ: a read gives EIO and a write ENOSPC. A partial
        // sector is EINVAL for both.
        EXPECT_EQ(file.write(c.offset, std::span(buffer.data(), c.length)), c.error == EIO ? ENOSPC : c.error);
    }
    // Told before the device is asked: also once it is closed.
    file.close();
    // Offset 512 is a partial sector only by the 1024-byte size, so the closed file still has to
    // know it. A well-formed request gets as far as the missing descriptor and gives EBADF.
    EXPECT_EQ(file.read(512, std::span(buffer.data(), 1024)), EINVAL);
    EXPECT_EQ(file.read(0, std::span(buffer.data(), 1024)), EBADF);
}

TEST_F(DeviceHost, ReadOnlyDeviceReadsButRefusesWrites) {
    const std::optional<LoopDevice> loop = attach("disk.img", SIZE_1440K, 512, true);
    ASSERT_TRUE(loop);
    DeviceFile file(loop->path());
    ASSERT_EQ(file.open(), 0);
    EXPECT_TRUE(file.read_only());
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(file.read(0, sector), 0);
    EXPECT_EQ(file.write(0, sector), EPERM);
    // An error code alone would not show that nothing was written.
    EXPECT_TRUE(read_file(dir.file("disk.img")) == pattern(SIZE_1440K, 1));
}

TEST_F(DeviceHost, MountedDeviceIsRefusedAndTheMountNamed) {
    if (!kernel_has("ext2")) GTEST_SKIP() << "the kernel mounts no ext2";
    // A diskette's size with valid sectors, so that the mount is the one thing to refuse; once it
    // is gone, the same device is accepted.
    write_file(dir.file("fs.img"), std::vector<uint8_t>(SIZE_1440K));
    ASSERT_EQ(run("mkfs.ext2 -q -F " + dir.file("fs.img")), 0);
    std::optional<LoopDevice> loop = LoopDevice::attach(dir.file("fs.img"));
    ASSERT_TRUE(loop);
    DeviceFile file(loop->path());
    {
        // Lives only in this block: its end unmounts the device, and the same DeviceFile must then
        // open.
        std::optional<Mount> mount = Mount::attach(loop->path(), "ext2");
        ASSERT_TRUE(mount);
        EXPECT_EQ(file.open(), EBUSY);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(file.why_busy(), "mounted at " + mount->directory());
        EXPECT_EQ(device_problem(loop->path()), loop->path() + " (1.44 MB): mounted at " + mount->directory() + ": refused");
    }
    EXPECT_EQ(file.open(), 0);
    file.close();
    EXPECT_EQ(device_problem(loop->path()), "");
}

TEST_F(DeviceHost, MountedPartitionIsNamed) {
    if (!kernel_has("ext2")) GTEST_SKIP() << "the kernel mounts no ext2";
    write_file(dir.file("parted.img"), std::vector<uint8_t>(SIZE_1232K));
    std::optional<LoopDevice> loop = LoopDevice::attach(dir.file("parted.img"), 1024);
    ASSERT_TRUE(loop);
    // The partition starts at 65536 and takes the remaining 1196032 bytes, which is 1168 sectors
    // of 1024.
    const uint64_t start = 64 * 1024, length = SIZE_1232K - start;
    const std::optional<std::string> added = loop->add_partition(1, start, length);
    ASSERT_TRUE(added) << std::strerror(errno);
    const std::string partition = *added;
    ASSERT_TRUE(is_device_path(partition)) << partition;
    ASSERT_EQ(run("mkfs.ext2 -q -F " + partition), 0);
    std::optional<Mount> mount = Mount::attach(partition, "ext2");
    ASSERT_TRUE(mount);

    DeviceFile file(loop->path());
    // The whole disk is opened here, although only its partition is mounted: use of a part has to
    // block the whole.
    EXPECT_EQ(file.open(), EBUSY);
    EXPECT_EQ(file.why_busy(), "partition " + partition + " mounted at " + mount->directory());

    const std::optional<platform::device::FoundDrive> described = platform::device::describe_device(partition);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->device, partition);
    EXPECT_EQ(described->size, length);
    // The sector size is the disk's.
    EXPECT_EQ(described->sector_size, 1024u);
}

TEST_F(DeviceHost, DeviceHeldExclusivelyByAnotherProcessIsRefused) {
    const std::optional<LoopDevice> loop = attach("disk.img", SIZE_1440K);
    ASSERT_TRUE(loop);
    const std::string path = loop->path();
    {
        Child holder([&] {
            // The descriptor is left open on purpose. On Linux, O_EXCL without O_CREAT claims a
            // block device for as long as it is open, and the child then waits, so the claim lasts
            // until holder is destroyed.
            const int fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
            return std::string(fd >= 0 ? "held" : std::strerror(errno));
        });
        // Waiting for the answer makes sure that the claim is in place before the parent tries to
        // open the device.
        ASSERT_EQ(holder.answer(), "held");
        DeviceFile file(path);
        EXPECT_EQ(file.open(), EBUSY);
        EXPECT_EQ(file.why_busy(), "opened exclusively by another program");
        EXPECT_EQ(device_problem(path), path + " (1.44 MB): opened exclusively by another program: refused");
    }
    // Gone with the child; a plain descriptor of our own (the loop device
    // guard holds one) is no obstacle.
    DeviceFile file(path);
    EXPECT_EQ(file.open(), 0);
}

TEST_F(DeviceHost, OnlyDiskettesOfAFreeDeviceAreAccepted) {
    struct Case {
        uint64_t size;
        int sector_size;
        std::string problem;  // after the path; empty: accepted
    };
    // A size counts only together with its sector size: 1261568 bytes pass with 1024 and fail with
    // 512, and 1474560 the other way round. Sizes in the refusals are in millions of bytes,
    // rounded to one decimal: 1261568 reads 1.3 MB and 2949120 reads 2.9 MB.
    const std::vector<Case> cases = {
        {SIZE_1440K, 512, ""},
        {1228800, 512, ""},
        {737280, 512, ""},
        {SIZE_1232K, 1024, ""},
        {SIZE_1232K, 512, ": 1.3 MB in sectors of 512 bytes is no diskette size: refused"},
        {SIZE_1440K, 1024, ": 1.5 MB in sectors of 1024 bytes is no diskette size: refused"},
        {1000448, 512, ": 1.0 MB in sectors of 512 bytes is no diskette size: refused"},
        {2 * SIZE_1440K, 512, ": 2.9 MB, larger than any diskette (1.44 MB): refused"},
        {9999872, 512, ": 10.0 MB, larger than any diskette (1.44 MB): refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.sector_size));
        const std::optional<LoopDevice> loop = attach("disk.img", c.size, c.sector_size);
        ASSERT_TRUE(loop);
        EXPECT_EQ(device_problem(loop->path()), c.problem.empty() ? "" : loop->path() + c.problem);
    }
    const std::string plain = dir.file("plain.img");
    // Exactly a diskette's size, so that only the kind of file can be the reason.
    write_file(plain, pattern(SIZE_1440K, 1));
    EXPECT_EQ(device_problem(plain), plain + ": not a block device");
    EXPECT_EQ(device_problem(dir.file("missing")), dir.file("missing") + ": No such file or directory");
}

TEST_F(DeviceHost, UserWithoutRightsIsToldHowToGetThem) {
    const group* disk = getgrnam("disk");
    if (disk == nullptr) GTEST_SKIP() << "no group disk";
    // Copied at once: getgrnam and getgrgid may return the same static storage, which the lookup
    // further down would overwrite.
    const gid_t disk_gid = disk->gr_gid;
    const std::optional<LoopDevice> loop = attach("disk.img", SIZE_1440K);
    ASSERT_TRUE(loop);
    // A node of our own for the device, as distributions set them: group
    // disk, rw for the group; nobody is not in it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string node = dir.file("floppy");
    ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0660, *device_number(loop->path())), 0);
    ASSERT_EQ(chown(node.c_str(), 0, disk_gid), 0);
    // Root tries the node first. A file system mounted with nodev refuses even root with EACCES,
    // and the child's EACCES would then say nothing about rights.
    if (DeviceFile(node).open() != 0) GTEST_SKIP() << "device nodes do not open in " << dir.path();
    // One nobody may read but not write: of no use to a drive.
    const std::string readable = dir.file("readable");
    ASSERT_EQ(mknod(readable.c_str(), S_IFBLK | 0640, *device_number(loop->path())), 0);
    ASSERT_EQ(chown(readable.c_str(), 0, 65534), 0);
    const group* nobody_group = getgrgid(65534);
    const std::string nobody_group_name = nobody_group ? nobody_group->gr_name : "65534";
    const std::string root_only = loop->path();  // root:root 0600 here, or root:disk 0660

    // Rights are dropped in a child so that the test itself stays root and can still detach the
    // device and clean up. The four results are joined with | into one line, because answer()
    // stops at the first line end.
    Child child([&] {
        if (!become_nobody()) return std::string("cannot become nobody");
        DeviceFile file(node);
        return std::to_string(file.open()) + "|" + device_problem(node) + "|" + device_problem(root_only) + "|" +
               device_problem(readable);
    });
    const std::string answer = child.answer();
    if (answer == "cannot become nobody") GTEST_SKIP() << answer;
    // The group of the loop device's node differs between systems, so the expected text is built
    // from the node itself: group 0 leads to the advice to run as root alone, any other group is
    // named as the one to join.
    struct stat info {};
    ASSERT_EQ(stat(root_only.c_str(), &info), 0);
    const group* owner = getgrgid(info.st_gid);
    const std::string owner_name = owner ? owner->gr_name : std::to_string(info.st_gid);
    const std::string root_only_problem =
        info.st_gid == 0 ? root_only + ": permission denied: run as root"
                         : root_only + ": permission denied: add yourself to group " + owner_name +
                               " (sudo adduser $USER " + owner_name + ", then log in again) or run as root";
    // The parts stand in the order in which the child joined them: the error number of open(),
    // then the problems of node, root_only and readable.
    EXPECT_EQ(answer, std::to_string(EACCES) + "|" + node +
                          ": permission denied: add yourself to group disk (sudo adduser $USER disk, then log in "
                          "again) or run as root|" +
                          root_only_problem + "|" + readable + ": permission denied: add yourself to group " +
                          nobody_group_name + " (sudo adduser $USER " + nobody_group_name +
                          ", then log in again) or run as root");
}

TEST_F(DeviceHost, TwoNamesOfOneDeviceHaveOneNumber) {
    const std::optional<LoopDevice> first = attach("a.img", SIZE_1440K);
    ASSERT_TRUE(first);
    // A second device, to show that the numbers tell devices apart and do not merely agree.
    const std::optional<LoopDevice> second = attach("b.img", SIZE_1440K);
    ASSERT_TRUE(second);
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(first->path().c_str(), link.c_str()), 0);

    EXPECT_TRUE(is_device_path(link));
    // A regular file and a directory are no devices, even where the file is the image behind one.
    EXPECT_FALSE(is_device_path(dir.file("a.img")));
    EXPECT_FALSE(is_device_path(dir.path().string()));
    ASSERT_TRUE(device_number(link));
    EXPECT_EQ(device_number(link), device_number(first->path()));
    EXPECT_NE(device_number(link), device_number(second->path()));
    EXPECT_EQ(device_number(dir.file("a.img")), std::nullopt);
    EXPECT_EQ(device_problem(link), "");

    // sysfs knows the device by its number, whatever its name.
    const std::optional<platform::device::FoundDrive> described = platform::device::describe_device(link);
    ASSERT_TRUE(described);
    // The description gives the device's own path, not the link it was asked by.
    EXPECT_EQ(described->device, first->path());
    EXPECT_FALSE(described->usb);
    EXPECT_EQ(described->size, SIZE_1440K);
    EXPECT_EQ(described->layout, "1.44 MB");
    EXPECT_FALSE(platform::device::describe_device(dir.file("a.img")));
}

}  // namespace
