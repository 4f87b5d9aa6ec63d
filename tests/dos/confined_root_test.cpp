// Host names opened below a drive's root: links are followed while they stay
// inside, and nothing outside is reached whatever the names or links say.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cerrno>

#include "dos_fakes.h"
#include "platform/dos/confined_root.h"

using platform::dos::ConfinedRoot;
namespace fs = std::filesystem;

namespace {

std::string read_all(int fd) {
    char buffer[64];
    // A single read is enough for the short fixture contents. A failed read and an empty file both
    // give an empty string.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(ConfinedRoot, FollowsLinksOnlyWhileTheyStayInside) {
    dos_test::TempDir temp;
    // The drive and the outside directory are siblings, so ../outside names a file that really
    // exists on the host. A refusal therefore comes from the confinement and not from a missing
    // target.
    const fs::path root = temp.path() / "drive";
    fs::create_directories(root / "sub" / "deep");
    fs::create_directories(temp.path() / "outside");
    dos_test::write_file(root / "TOP.TXT", "top");
    dos_test::write_file(temp.path() / "outside" / "SECRET.TXT", "secret");
    fs::create_symlink("../TOP.TXT", root / "sub" / "up");
    fs::create_symlink("sub/up", root / "chain");
    // The target is a full host path. It is accepted because it leads back below the root, while
    // "away" has the same form and is refused.
    fs::create_symlink(root / "TOP.TXT", root / "absolute");
    fs::create_directory_symlink("sub/deep", root / "deeplink");
    // Creating this goes through deeplink, which must already exist, so the link itself lands in
    // sub/deep and its two ".." lead to the root.
    fs::create_symlink("../../TOP.TXT", root / "deeplink" / "back");  // ".." of sub/deep, not of the link
    fs::create_symlink("../outside/SECRET.TXT", root / "escape");
    fs::create_symlink(temp.path() / "outside" / "SECRET.TXT", root / "away");
    fs::create_directory_symlink(temp.path() / "outside", root / "awaydir");
    fs::create_symlink("loop", root / "loop");

    struct Case {
        std::vector<std::string> names;
        std::string content;  // what is read, or empty when it fails with...
        int error;
    };
    // A ".." is fine as long as it does not climb above the root: sub/.. is the root again, and
    // one more gives EXDEV. Each name must be a single component, so "sub/up" in one string is
    // EINVAL.
    const Case cases[] = {
        {{"TOP.TXT"}, "top", 0},
        {{"sub", "up"}, "top", 0},
        {{"chain"}, "top", 0},
        {{"absolute"}, "top", 0},
        {{"deeplink", "back"}, "top", 0},
        {{"sub", "..", "TOP.TXT"}, "top", 0},
        {{"..", "outside", "SECRET.TXT"}, "", EXDEV},
        {{"sub", "..", "..", "outside", "SECRET.TXT"}, "", EXDEV},
        {{"escape"}, "", EXDEV},
        {{"away"}, "", EXDEV},
        {{"awaydir", "SECRET.TXT"}, "", EXDEV},
        {{"loop"}, "", ELOOP},
        {{"TOP.TXT", "x"}, "", ENOTDIR},
        {{"sub/up"}, "", EINVAL},
    };
    ConfinedRoot confined(root.string());
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& n : c.names) joined += "/" + n;
        SCOPED_TRACE(joined);
        errno = 0;
        platform::UniqueFd fd = confined.open(c.names, O_RDONLY);
        EXPECT_EQ(fd.valid() ? 0 : errno, c.error);
        if (fd.valid()) {
            EXPECT_EQ(read_all(fd.get()), c.content);
        }
    }

    // A new file is never made through a link, inside or not.
    for (const char* link : {"absolute", "away"}) {
        // O_EXCL makes the link itself count as an existing file, so even "away" gives EEXIST here
        // and not EXDEV.
        EXPECT_FALSE(confined.open({link}, O_RDWR | O_CREAT | O_EXCL, 0666).valid());
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(dos_test::read_file(temp.path() / "outside" / "SECRET.TXT"), "secret");
    // Counting the entries shows that no attempt left a new file outside; SECRET.TXT is still the
    // only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "outside"), fs::directory_iterator()), 1);
}

}  // namespace
