#pragma once
// Opening host names below a drive's directory so that nothing outside it is
// reached, even while the names change under us. Each name is opened with
// O_NOFOLLOW from the descriptor of the directory before it; a symbolic link
// is read and followed here, a name at a time, only while it stays below the
// root. Nothing is checked first and opened later, so swapping a name for a
// link has no window to win.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform::dos {

class ConfinedRoot {
public:
    // The directory is opened once: the drive stays on it even if its path
    // is later moved or replaced.
    explicit ConfinedRoot(const std::string& directory);

    bool valid() const { return fd_.valid(); }

    // Opens the file the host names lead to (each a single name; none: the
    // root itself) with the flags of open(2). With O_CREAT give O_EXCL: a
    // link is never created through. Invalid with errno set on failure;
    // EXDEV for a ".." above the root or an absolute link that leaves it.
    [[nodiscard]] UniqueFd open(const std::vector<std::string>& names, int flags, mode_t mode = 0) const;

private:
    UniqueFd fd_;
    // The root as absolute link targets may spell it, without the final '/'.
    std::vector<std::string> spellings_;
};

}  // namespace platform::dos
