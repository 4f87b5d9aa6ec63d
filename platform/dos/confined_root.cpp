/*
 * Walks a path as a queue of names and a stack of directory descriptors, both local to one call of
 * open, so the object itself holds only the root descriptor and its spellings. A directory met on
 * the way is pushed on the stack, ".." pops it, and a link puts its target's names at the front of
 * the queue, so the loop ends when the last name opens or the queue runs dry. Every refusal comes
 * back as an invalid descriptor with errno telling why.
 */
#include "platform/dos/confined_root.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <string_view>

namespace platform::dos {

namespace {

// Links followed in one open, as the kernel allows.
constexpr int MAX_LINKS = 40;

// A root of "/" becomes the empty string. That still works as a prefix in open, where any absolute
// target then starts with it and has '/' next.
std::string without_final_slash(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// The names of a link's text, in order, put in front of those still to go.
void push_front_names(std::string_view text, std::deque<std::string>& names) {
    // Gathered apart and inserted in one go, because pushing each name to the front in turn would
    // reverse them. Empty names are dropped: "a//b/" gives a, b.
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        if (slash > start) parts.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    names.insert(names.begin(), parts.begin(), parts.end());
}

bool read_link(int directory_fd, const char* name, std::string& text) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(directory_fd, name, buffer, sizeof buffer);
    if (length < 0) return false;
    // readlinkat cuts a long target without an error, so a full buffer counts as too long rather
    // than as a shorter, different path.
    if (static_cast<size_t>(length) >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.assign(buffer, static_cast<size_t>(length));
    return true;
}

// False also when the name cannot be examined. The call may change errno, so a caller that still
// needs it must save it first.
bool is_link(int directory_fd, const char* name) {
    struct stat info{};
    return ::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

ConfinedRoot::ConfinedRoot(const std::string& directory)
    : fd_(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    // The two spellings differ when the directory is itself given through a link: with /mnt/a
    // leading to /srv/a, targets below either are accepted. A spelling that cannot be worked out
    // is left out.
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(directory, ec);
    if (!ec) spellings_.push_back(without_final_slash(canonical.string()));
    const std::filesystem::path given = std::filesystem::absolute(directory, ec).lexically_normal();
    if (!ec) spellings_.push_back(without_final_slash(given.string()));
}

UniqueFd ConfinedRoot::open(const std::vector<std::string>& host_names, int flags, mode_t mode) const {
    if (!fd_.valid()) {
        errno = ENOENT;
        return UniqueFd();
    }
    std::deque<std::string> names(host_names.begin(), host_names.end());
    std::vector<UniqueFd> below;  // the directories passed, from the root down
    int links = 0;
    const auto here = [&] { return below.empty() ? fd_.get() : below.back().get(); };
    // Replaces the link just met by its target's names.
    const auto follow = [&](const std::string& text) {
        // Counted over the whole open, not for each name, so a link to itself ends here at the
        // 41st step instead of looping.
        if (++links > MAX_LINKS) {
            errno = ELOOP;
            return false;
        }
        std::string_view rest(text);
        if (!rest.empty() && rest.front() == '/') {
            bool inside = false;
            for (const std::string& root : spellings_) {
                // The '/' after the prefix matters: with the root /srv/a, the target /srv/ab/x
                // must not pass as being inside.
                if (rest == root || (rest.size() > root.size() && rest.substr(0, root.size()) == root &&
                                     rest[root.size()] == '/')) {
                    rest.remove_prefix(root.size());
                    inside = true;
                    break;
                }
            }
            if (!inside) {
                errno = EXDEV;
                return false;
            }
            // An absolute target starts again from the root. A relative one goes on from the
            // directory that holds the link, since the link was never pushed.
            below.clear();
        }
        push_front_names(rest, names);
        return true;
    };

    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (below.empty()) {
                errno = EXDEV;
                return UniqueFd();
            }
            below.pop_back();
            continue;
        }
        // Names from link texts are already split at '/', so this concerns the caller's. A slash
        // would let one openat pass several directories, out of reach of the checks made here.
        if (name.find('/') != std::string::npos) {
            errno = EINVAL;
            return UniqueFd();
        }
        if (!names.empty()) {
            // A directory on the way, or a link to follow.
            UniqueFd step(::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info{};
            if (!step.valid() || ::fstat(step.get(), &info) != 0) return UniqueFd();
            if (S_ISDIR(info.st_mode)) {
                below.push_back(std::move(step));
                continue;
            }
            std::string text;
            if (!S_ISLNK(info.st_mode)) {
                errno = ENOTDIR;
                return UniqueFd();
            }
            // The empty name reads the link that the descriptor itself refers to, so the text
            // belongs to the very object that fstat examined.
            if (!read_link(step.get(), "", text) || !follow(text)) return UniqueFd();
            continue;
        }
        UniqueFd last(::openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (last.valid()) {
            // O_PATH opens a link itself rather than failing on it.
            struct stat info{};
            if (!(flags & O_PATH)) return last;
            if (::fstat(last.get(), &info) != 0) return UniqueFd();
            if (!S_ISLNK(info.st_mode)) return last;
            std::string text;
            if (!read_link(last.get(), "", text) || !follow(text)) return UniqueFd();
            continue;
        }
        // Saved before is_link can overwrite it, so the caller sees why the open itself failed.
        // With O_EXCL an existing link stays an error and is not followed.
        const int error = errno;
        std::string text;
        if ((flags & O_EXCL) || !is_link(here(), name.c_str())) {
            errno = error;
            return UniqueFd();
        }
        if (!read_link(here(), name.c_str(), text) || !follow(text)) return UniqueFd();
    }
    // The names ended on a directory (the root, or after a "..").
    return UniqueFd(::openat(here(), ".", flags | O_CLOEXEC, mode));
}

}  // namespace platform::dos
