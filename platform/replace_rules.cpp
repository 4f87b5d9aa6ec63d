/*
 * Vets an old file before a save replaces it, and carries its ownership over to the new one. The
 * two refusal functions work from a stat the caller already took plus the open folder descriptor,
 * and return a message for the user or an empty string for no objection. keep_owner then acts on
 * the new file's descriptor, and has to run before the mode is set.
 */
#include "platform/replace_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace platform {

namespace {

struct DirectoryCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The mask keeps the permission and set-id bits and drops the file type: 0100644 gives "644",
// 0104755 gives "4755".
std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

// Root may write a file with no write bit, but a user who made it so meant
// it to stay as it is.
std::string permission_refusal(int folder_fd, const std::string& name, const struct stat& info) {
    if (!(info.st_mode & 0222)) return name + " is read-only (mode " + octal_mode(info.st_mode) + ")";
    if (::faccessat(folder_fd, name.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return name + " is on a read-only file system";
        if (errno == EACCES) return name + " is not writable for this user (mode " + octal_mode(info.st_mode) + ")";
    }
    return {};
}

std::string link_refusal(int folder_fd, const std::string& name, const struct stat& info) {
    if (info.st_nlink <= 1) return {};
    std::vector<std::string> others;
    // fdopendir takes over the descriptor it is given, so a duplicate goes in and the caller's
    // folder_fd stays open. The duplicate shares its read position with folder_fd, hence the
    // rewind before listing.
    if (std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(::dup(folder_fd))); listing) {
        ::rewinddir(listing.get());
        while (const dirent* entry = ::readdir(listing.get())) {
            if (entry->d_ino != info.st_ino || name == entry->d_name) continue;
            struct stat other{};
            if (::fstatat(folder_fd, entry->d_name, &other, AT_SYMLINK_NOFOLLOW) == 0 && other.st_ino == info.st_ino &&
                other.st_dev == info.st_dev) {
                others.emplace_back(entry->d_name);
            }
        }
    }
    std::sort(others.begin(), others.end());
    // With 4 links and 2 other names found here, 4 - 1 - 2 leaves 1 elsewhere. The min stops the
    // unsigned subtraction from wrapping when links were added after the stat.
    const size_t elsewhere = static_cast<size_t>(info.st_nlink) - 1 - std::min<size_t>(others.size(), info.st_nlink - 1);
    std::string names;
    for (const std::string& other : others) names += (names.empty() ? "" : ", ") + other;
    if (elsewhere > 0) {
        names += std::string(names.empty() ? "" : ", and ") + std::to_string(elsewhere) + " in another folder";
    }
    return name + " has other hard links (" + names + "): a save would split it from them";
}

void keep_owner(int fd, const struct stat& old) {
    // An owner of -1 leaves the owner unchanged, so a process that may not give files away can
    // still pass on the group.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

}  // namespace platform
