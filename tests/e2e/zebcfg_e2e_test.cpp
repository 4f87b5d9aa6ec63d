// The real zebcfg binary in a real terminal (tmux), and the ZEB.INI the
// build places beside the binaries.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/tmux_session.h"

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, not an error, so a comparison with the
// 88-byte record fails rather than throws. Binary mode keeps the zero bytes and line ends as they
// are on disk.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The ZEB.INI record the tests start from: 88 bytes, all zero but for "*.*" at 42 to 44 and "C:"
// at 56 and 57. Each replace swaps as many bytes as it puts in, so the size and the later offsets
// stay put.
std::string default_record() {
    std::string record(88, '\0');
    record.replace(42, 3, "*.*");
    record.replace(56, 2, "C:");
    return record;
}

// The text inside a box's sides, row by row, without the padding.
std::vector<std::string> box_rows(const std::string& screen) {
    // Three bytes in UTF-8 though one column on the screen, so the offsets below count side.size()
    // and not 1.
    const std::string side = "│";
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        // The last row may lack a newline; start then passes the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = screen.size();
        const std::string line = screen.substr(start, end - start);
        start = end + 1;
        const size_t left = line.find(side);
        const size_t right = line.rfind(side);
        // Rows with no side, or with one only (left equals right), are not box text.
        if (left == std::string::npos || right <= left) continue;
        // Skips the left side and one blank after it. For "│ ab │" left is 0 and right is 7, so 3
        // bytes are taken from offset 4: "ab ", which the trimming makes "ab".
        std::string inner = line.substr(left + side.size() + 1, right - left - side.size() - 1);
        while (!inner.empty() && inner.back() == ' ') inner.pop_back();
        rows.push_back(inner);
    }
    return rows;
}

// Gives each test a directory of its own with a copy of zebcfg but no ZEB.INI; a test that needs
// the file writes it before it starts the session.
class ZebcfgInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directory.
        dir_ = fs::temp_directory_path() / ("zebcfg_e2e_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Copies of the binaries, so ZEB.INI beside them is the test's own.
        fs::copy_file(fs::path(ZEB_BINARY_DIR) / "zebcfg", dir_ / "zebcfg");
    }
    void TearDown() override {
        // With an error code a failed removal does not throw. This also runs after a skipped
        // SetUp, when dir_ is still empty.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(ZebcfgInTmux, ChoicesAreWrittenOnlyAfterTheLastYes) {
    // The temporary stream closes at the end of the statement, so the record is on disk before
    // zebcfg starts.
    std::ofstream(dir_ / "ZEB.INI", std::ios::binary) << default_record();
    e2e::TmuxSession tmux("./zebcfg", dir_.string());
    ASSERT_TRUE(tmux.wait_for("設定をする項目を選んでください。")) << tmux.screen();
    tmux.send_keys("c");
    ASSERT_TRUE(tmux.wait_for("FLOPPY DISK ONE DRIVE COPY")) << tmux.screen();
    tmux.send_keys("Down Right Enter");
    ASSERT_TRUE(tmux.wait_for("SET END?")) << tmux.screen();
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for("O その他")) << tmux.screen();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Write config")) << tmux.screen();
    // The change is already accepted in the menu, but while the question is still open the file
    // must hold the old bytes.
    EXPECT_EQ(file_bytes(dir_ / "ZEB.INI"), default_record());
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("ZEBCFG  Configuration of ZEB"), std::string::npos) << tmux.screen();
    std::string expected = default_record();
    expected[2] = 1;  // copy_verify: "N No "
    EXPECT_EQ(file_bytes(dir_ / "ZEB.INI"), expected);
}

// On a read-only file system (a tmpfs remounted read-only, as root) the
// failed write names ZEB.INI's host path and the host's reason.
TEST_F(ZebcfgInTmux, AFailedWriteNamesTheHostPathAndTheHostsReason) {
    const fs::path ro = dir_ / "ro";
    fs::create_directories(ro);
    // The mount is tried only as root. It is writable at first, because the binary and ZEB.INI
    // have to be copied in.
    if (::geteuid() != 0 || ::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=256m") != 0)
        GTEST_SKIP() << "needs root to mount a read-only file system";
    // Detached at once even while the ending session still stands in it.
    struct Unmount {
        const fs::path& at;
        // Runs on every way out of the test body, a failed ASSERT included, and so before TearDown
        // removes the directory that holds the mount point.
        ~Unmount() { (void)::umount2(at.c_str(), MNT_DETACH); }
    } unmount{ro};
    fs::copy_file(dir_ / "zebcfg", ro / "zebcfg");
    std::ofstream(ro / "ZEB.INI", std::ios::binary) << default_record();
    // Must follow both writes, with their files closed: a file still open for writing makes the
    // remount fail as busy.
    ASSERT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256m"), 0);
    {
        e2e::TmuxSession tmux("./zebcfg", ro.string());
        ASSERT_TRUE(tmux.wait_for("設定をする項目を選んでください。")) << tmux.screen();
        tmux.send_keys("c");
        ASSERT_TRUE(tmux.wait_for("FLOPPY DISK ONE DRIVE COPY")) << tmux.screen();
        tmux.send_keys("Down Right Enter");
        ASSERT_TRUE(tmux.wait_for("SET END?")) << tmux.screen();
        tmux.send_keys("y");
        ASSERT_TRUE(tmux.wait_for("O その他")) << tmux.screen();
        tmux.send_keys("Escape");
        ASSERT_TRUE(tmux.wait_for("Write config")) << tmux.screen();
        tmux.send_keys("y");
        ASSERT_TRUE(tmux.wait_for("何かキーを押してください")) << tmux.screen();
        // A path longer than the box goes on in the next line.
        std::string screen;
        // Rows are joined with nothing between them, so a path broken at the box's edge is whole
        // again; box_rows has already dropped the padding that would split it.
        for (const std::string& row : box_rows(tmux.screen())) screen += row;
        EXPECT_NE(screen.find((ro / "ZEB.INI").string()), std::string::npos) << tmux.screen();
        EXPECT_NE(screen.find("ファイルを作れません"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Read-only file system"), std::string::npos) << screen;
        tmux.send_keys("x");
        ASSERT_TRUE(tmux.wait_for("EXIT=1")) << tmux.screen();
    }
    EXPECT_EQ(file_bytes(ro / "ZEB.INI"), default_record());
}

TEST_F(ZebcfgInTmux, WithoutTheFileTheLinesStayAfterItEnds) {
    // No ZEB.INI beside it, and no settings directory can be made under a file.
    e2e::TmuxSession tmux("XDG_CONFIG_HOME=" + (dir_ / "zebcfg").string() + " ./zebcfg", dir_.string());
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("ZEB.EXEと同じディレクトリ"), std::string::npos) << screen;
    EXPECT_NE(screen.find("C:\\ZEB.INI"), std::string::npos) << screen;
    EXPECT_NE(screen.find("が見つかりません"), std::string::npos) << screen;
    EXPECT_NE(screen.find("build/ZEB.INI"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(dir_ / "ZEB.INI"));
}

// What the README's commands leave in build/: both programs start on it.
TEST(BuiltSettings, BothProgramsReadTheZebIniTheBuildPlaced) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path ini = fs::path(ZEB_BINARY_DIR) / "ZEB.INI";
    ASSERT_TRUE(fs::exists(ini));
    // Both programs run in the build directory itself, not on copies, so the bytes are kept to
    // show that neither run changed them.
    const std::string before = file_bytes(ini);
    {
        e2e::TmuxSession tmux("./zeb", ZEB_BINARY_DIR);
        ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        // Means something only after the wait for the menu; on a screen not yet drawn the text
        // would be absent anyway.
        EXPECT_EQ(tmux.screen().find("見つかりません"), std::string::npos) << tmux.screen();
        tmux.send_keys("Escape");
        EXPECT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    }
    {
        e2e::TmuxSession tmux("./zebcfg", ZEB_BINARY_DIR);
        ASSERT_TRUE(tmux.wait_for("設定をする項目を選んでください。")) << tmux.screen();
        tmux.send_keys("Escape");
        ASSERT_TRUE(tmux.wait_for("Write config")) << tmux.screen();
        // Declines the write, which the comparison at the end relies on.
        tmux.send_keys("n");
        EXPECT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    }
    EXPECT_EQ(file_bytes(ini), before);
}

TEST(ZebcfgHelp, NamesTheUtilityAndItsFile) {
    const std::string help = e2e::run_command(std::string(ZEB_BINARY_DIR) + "/zebcfg --help");
    // Searching backwards from position 0 can match only there, so this checks that the help
    // starts with the usage line.
    EXPECT_EQ(help.rfind("Usage: zebcfg [HOST OPTIONS]\n", 0), 0u) << help;
    EXPECT_NE(help.find("settings editor"), std::string::npos) << help;
    EXPECT_NE(help.find("ZEB.INI"), std::string::npos) << help;
    EXPECT_EQ(help.find("/C /F"), std::string::npos) << "the main program's switches\n" << help;
    EXPECT_NE(help.find("--type-a"), std::string::npos) << help;
}

}  // namespace
