/*
 * Decides whether a path may be used as a diskette drive and, if not, words the refusal; an empty
 * string means no objection. device_problem stats the path, tests permission, opens it plainly to
 * read its size, applies the size rule and last tries an exclusive open. Drives of the floppy
 * controller branch off to floppy_problem, which asks the driver about the drive in place of the
 * size rule. When the exclusive open finds the device busy, busy_reason searches the mount table
 * and sysfs for the holder. Nothing is kept between calls, and the descriptors opened here are
 * closed again before the answer is returned.
 */
#include "platform/device/device_safety.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/device/layouts.h"
#include "platform/unique_fd.h"

namespace platform::device {

namespace {

namespace fs = std::filesystem;

// Gives "8:17" for major 8, minor 17. Mountinfo's third field and the names under /sys/dev/block
// have the same form, so one string serves both lookups.
std::string number_text(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// A file that cannot be opened gives an empty line, not an error; as a device number that matches
// no mount.
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Mount points in mountinfo escape space, tab, newline and backslash as
// octal.
std::string unescaped(const std::string& field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash with three octal digits after it counts as an escape; any other is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space. The loop's own step then passes
            // the backslash, and i += 3 the digits.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Where the device with this "MAJ:MIN" is mounted; empty when it is not.
std::string mount_point(const std::string& mountinfo, const std::string& number) {
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // Splitting at white space works because blanks within a mount point are escaped, so
        // unescaping has to wait until the fields are apart. The first matching line wins.
        if (fields >> id >> parent >> device >> root >> point && device == number) return unescaped(point);
    }
    return {};
}

// Why the device (or one of its partitions, named by "partition NAME ")
// is held: a mount, else a device stacked on it.
std::string holder(const std::string& mountinfo, const fs::path& sys_dir, const std::string& number,
                   const std::string& dev_root) {
    const std::string point = mount_point(mountinfo, number);
    if (!point.empty()) return "mounted at " + point;
    std::error_code error;
    // Returns at the first entry. With the error code given, a missing holders directory is an
    // empty range instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(sys_dir / "holders", error))
        return "used by " + dev_root + "/" + entry.path().filename().string();
    return {};
}

std::string error_text(int error) { return std::strerror(error); }

// The group's name from the group file itself: a static binary's name
// service lookup would need the very shared libraries it goes without.
std::string group_name(gid_t gid, const std::string& group_file = "/etc/group") {
    std::ifstream groups(group_file);
    std::string line;
    while (std::getline(groups, line)) {
        // name:password:gid:members
        const size_t first = line.find(':');
        // When there is no first colon, npos is passed on, so the one test below catches lines
        // with too few fields.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const size_t third = line.find(':', second + 1);
        // In "floppy:x:25:" the colons are at 6, 8 and 11, so this takes 2 characters from 9:
        // "25". Without a third colon the count is huge and substr stops at the end of the line.
        if (line.substr(second + 1, third - second - 1) == std::to_string(gid)) return line.substr(0, first);
    }
    return std::to_string(gid);
}

std::string permission_problem(const std::string& path, const struct stat& info) {
    // Group root is left out on purpose of the advice: with gid 0 the text suggests running as
    // root, not joining the group.
    const std::string group = info.st_gid == 0 ? std::string() : group_name(info.st_gid);
    if (group.empty()) return path + ": permission denied: run as root";
    return path + ": permission denied: add yourself to group " + group + " (sudo adduser $USER " + group +
           ", then log in again) or run as root";
}

// Minor numbers: drive in bits 0-1 and 7, fixed format in bits 2-6.
constexpr unsigned FLOPPY_FORMAT_BITS = 0x7C;

bool floppy_number(dev_t device) { return major(device) == FLOPPY_MAJOR; }

// The floppy driver's device: its size is the geometry last set, not the
// medium's, so it is taken by what it is instead.
std::string floppy_problem(const std::string& path, const struct stat& info) {
    // Minor 28, for instance, has 28 & 0x7C = 28, so it is refused as a fixed format, and 28 & 3 =
    // 0 names /dev/fd0 as the one to give.
    if ((minor(info.st_rdev) & FLOPPY_FORMAT_BITS) != 0)
        return path + ": a floppy device of one fixed format: give the drive itself (/dev/fd" +
               std::to_string(minor(info.st_rdev) & 3) + "): refused";
    // Only EACCES is decided here; any other failure is left for the open below to report.
    if (access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) return permission_problem(path, info);
    UniqueFd device(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!device.valid()) {
        if (errno == EACCES || errno == EPERM) return permission_problem(path, info);
        if (errno == ENXIO || errno == ENODEV) return path + ": no such drive on the floppy controller";
        return path + ": " + error_text(errno);
    }
    floppy_drive_params params{};
    if (ioctl(device.get(), FDGETDRVPRM, &params) != 0)
        return path + ": the floppy driver does not answer (" + error_text(errno) + "): refused";
    // The driver answers for drive numbers without a drive too; a CMOS type of 0 means there is
    // none.
    if (params.cmos == 0) return path + ": no drive on the floppy controller";
    // Our own descriptor goes first, so that the exclusive open can be refused only on account of
    // somebody else's.
    device.reset();
    UniqueFd exclusive(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC));
    if (!exclusive.valid()) {
        if (errno == EBUSY) return path + ": " + busy_reason(info.st_rdev) + ": refused";
        return path + ": " + error_text(errno);
    }
    return {};
}

}  // namespace

bool is_floppy_device(const std::string& path) {
    const std::optional<dev_t> number = device_number(path);
    // A path that is no block device has no number and gives false before the number is looked at.
    return number && floppy_number(*number);
}

bool is_device_path(const std::string& path) { return device_number(path).has_value(); }

std::optional<dev_t> device_number(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
    // st_rdev is the device the node stands for; st_dev would be the file system the node lies on.
    return info.st_rdev;
}

std::string device_problem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return path + ": " + error_text(errno);
    if (!S_ISBLK(info.st_mode)) return path + ": not a block device";
    // This has to come before the size check, which a floppy driver's device could fail or pass by
    // the geometry last set.
    if (floppy_number(info.st_rdev)) return floppy_problem(path, info);

    // The drive is opened for writing first: read permission alone is no use.
    if (access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) return permission_problem(path, info);
    // O_NONBLOCK: an empty drive opens too, and its size is 0.
    UniqueFd device(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!device.valid()) {
        if (errno == EACCES || errno == EPERM) return permission_problem(path, info);
        return path + ": " + error_text(errno);
    }
    uint64_t bytes = 0;
    int sector_size = 0;
    if (ioctl(device.get(), BLKGETSIZE64, &bytes) != 0 || ioctl(device.get(), BLKSSZGET, &sector_size) != 0)
        return path + ": " + error_text(errno);
    // Closed before the exclusive open below, which is a separate test for other holders.
    device.reset();

    // Judged before the exclusive open, so a disk of the wrong size is refused for its size even
    // when it is mounted, and is not claimed even for a moment.
    if (std::string problem = size_problem(bytes, static_cast<uint32_t>(sector_size)); !problem.empty())
        return path + ": " + problem + ": refused";

    // A mount or another program's exclusive open refuses ours; let go at once.
    UniqueFd exclusive(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC));
    if (!exclusive.valid()) {
        // The size goes into the message to help tell devices apart: "/dev/sdb (1.44 MB): mounted
        // at /mnt/usb: refused".
        if (errno == EBUSY)
            return path + " (" + medium_text(bytes, static_cast<uint32_t>(sector_size)) +
                   "): " + busy_reason(info.st_rdev) + ": refused";
        return path + ": " + error_text(errno);
    }
    return {};
}

std::string device_with_size(const std::string& path) {
    UniqueFd device(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    uint64_t bytes = 0;
    int sector_size = 0;
    // The order matters: the ioctls run only on a valid descriptor, and whichever step fails, the
    // bare path is returned.
    if (!device.valid() || ioctl(device.get(), BLKGETSIZE64, &bytes) != 0 ||
        ioctl(device.get(), BLKSSZGET, &sector_size) != 0)
        return path;
    return path + " (" + medium_text(bytes, static_cast<uint32_t>(sector_size)) + ")";
}

std::string busy_reason(dev_t device, const std::string& mountinfo, const std::string& sys_root,
                        const std::string& dev_root) {
    const std::string number = number_text(device);
    const fs::path sys_dir = fs::path(sys_root) / "dev" / "block" / number;
    // The whole device is asked about first; its partitions are searched only when it has no mount
    // or holder itself.
    std::string why = holder(mountinfo, sys_dir, number, dev_root);
    if (!why.empty()) return why;

    std::error_code error;
    std::vector<fs::path> partitions;
    for (const fs::directory_entry& entry : fs::directory_iterator(sys_dir, error))
        if (fs::exists(entry.path() / "partition", error)) partitions.push_back(entry.path());
    // Directory order is unspecified; sorting makes the same partition be named each time when
    // several are held.
    std::sort(partitions.begin(), partitions.end());
    for (const fs::path& partition : partitions) {
        // Each partition's "dev" file holds its own number, such as "8:17", which is what the
        // mount table lists for it.
        why = holder(mountinfo, partition, first_line(partition / "dev"), dev_root);
        if (!why.empty()) return "partition " + dev_root + "/" + partition.filename().string() + " " + why;
    }
    return "opened exclusively by another program";
}


}  // namespace platform::device
