#pragma once
// What a save that puts a new file in an old one's place must respect and
// keep of the old file, for every kind of save (drive images, files the
// system writes through DOS).
#include <sys/stat.h>

#include <string>

namespace platform {

// Why the file `name` in the folder, as stat showed it, may not be replaced;
// empty when it may. A file with no write bit is read-only for root too; a
// file this user may not write, or on a read-only file system, is refused.
[[nodiscard]] std::string permission_refusal(int folder_fd, const std::string& name, const struct stat& info);

// A new file in its place would leave the file's other hard links holding
// the old contents: refused with the other names in that folder (and a
// count of those elsewhere); empty for a file with one name.
[[nodiscard]] std::string link_refusal(int folder_fd, const std::string& name, const struct stat& info);

// Gives the new file the old one's owner and group where this process may
// (root may; a user may give a group of their own). The mode is set after
// this, as a change of owner clears set-id bits.
void keep_owner(int fd, const struct stat& old);

}  // namespace platform
