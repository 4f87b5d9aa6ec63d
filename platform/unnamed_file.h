#pragma once
// Files that get their name only once they are whole: made unnamed
// (O_TMPFILE) in the directory they belong to and linked there when done,
// so a killed program leaves no partial file behind.
#include <sys/types.h>

#include "platform/unique_fd.h"

namespace platform {

// An unnamed file open for reading and writing in the directory, with the
// mode bits a new file of open(2) would get. Invalid where the file system
// cannot make one, or where it could not be linked later (no /proc): the
// caller then makes a named file.
[[nodiscard]] UniqueFd create_unnamed_file(int directory_fd, mode_t mode);

// Gives the unnamed file the name in the directory. False with errno set:
// EEXIST when the name is taken (it is never replaced here).
[[nodiscard]] bool link_unnamed_file(int fd, int directory_fd, const char* name);

// The same file opened anew, with a file position of its own; works for
// unnamed files too.
[[nodiscard]] UniqueFd reopen_file(int fd, int flags);

}  // namespace platform
