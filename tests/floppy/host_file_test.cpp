// Saves over image files killed part way: the old file stays whole and no
// partial file is left beside it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "floppy_test_support.h"
#include "platform/floppy/host_file.h"
#include "platform/floppy/image_file.h"
#include "platform/unique_fd.h"

using namespace platform::floppy;
using floppy_test::pattern_bytes;
using floppy_test::read_bytes;
using floppy_test::ScratchDir;
using floppy_test::write_bytes;

namespace {

constexpr rlim_t WRITE_LIMIT = 64 * 1024;

// Saves in a child that may write no file past WRITE_LIMIT bytes: the write
// that crosses it ends the child (SIGXFSZ) in the middle of the save, as a
// kill would. Returns the signal that ended it.
int save_killed_mid_write(const std::string& path, const std::vector<uint8_t>& bytes,
                          NewFile how = NewFile::UNNAMED_WHERE_POSSIBLE) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit no_core{0, 0};
        const rlimit small{WRITE_LIMIT, WRITE_LIMIT};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &small);
        (void)replace_host_file(path, bytes, how);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::set<std::string> entries(const ScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(HostFile, ASaveKilledMidWriteLeavesTheOldFileAndNothingElse) {
    ScratchDir dir;
    const std::string path = dir.file("disk.img");
    const std::vector<uint8_t> original = pattern_bytes(737280);
    write_bytes(path, original);

    EXPECT_EQ(save_killed_mid_write(path, pattern_bytes(1474560, 1)), SIGXFSZ);
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(entries(dir), std::set<std::string>{"disk.img"});

    // A new file killed the same way is not there at all.
    EXPECT_EQ(save_killed_mid_write(dir.file("new.img"), pattern_bytes(1474560, 1)), SIGXFSZ);
    EXPECT_EQ(entries(dir), std::set<std::string>{"disk.img"});
}

TEST(HostFile, WhereAFileMustBeNamedTheNextSaveRemovesWhatAKillLeftAndNothingElse) {
    ScratchDir dir;
    const std::string path = dir.file("disk.img");
    write_bytes(path, pattern_bytes(737280));
    EXPECT_EQ(save_killed_mid_write(path, pattern_bytes(1474560, 1), NewFile::NAMED), SIGXFSZ);
    // The kill left its temporary, unless a save of another test running
    // beside this one (the journal is the build's) has removed it already.
    std::set<std::string> left = entries(dir);
    left.erase("disk.img");
    ASSERT_LE(left.size(), 1u);

    // Names like ours that no save of ours made.
    const std::set<std::string> kept = {"disk.img", ".disk.img.zeb-AbC123", ".other.img.zeb-XyZ789"};
    for (const std::string& name : kept) {
        if (name != "disk.img") write_bytes(dir.file(name), {1});
    }

    const std::vector<uint8_t> next = pattern_bytes(1474560, 2);
    ASSERT_TRUE(replace_host_file(path, next, NewFile::NAMED).ok());
    EXPECT_EQ(entries(dir), kept);
    EXPECT_EQ(read_bytes(path), next);
}
