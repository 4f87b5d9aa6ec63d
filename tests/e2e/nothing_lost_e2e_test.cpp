// The real zeb in tmux: a master image kept read-only stays whole, for
// root as for another user; and a save killed at any moment leaves, after
// the next start, no file of ours and no torn target.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/loop_device.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The program the pane's shell runs: the shell's one child.
pid_t child_of(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
}

class NothingLost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_ = std::make_unique<e2e::ZebDirectory>(
            std::string("zeb_e2e_lost_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Another user must reach the program and its record.
        fs::permissions(zeb_->path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    }
    void TearDown() override { zeb_.reset(); }

    void steps(e2e::TmuxSession& tmux, const std::vector<std::pair<std::string, std::string>>& list) {
        const std::string missing = tmux.follow(list);
        ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
    }

    std::unique_ptr<e2e::ZebDirectory> zeb_;
};

// W on a master the user made read-only says why and keeps it protected;
// a format then meets the write protection, and the file stays as it was.
TEST_F(NothingLost, AReadOnlyMasterStaysWholeForRootAndForAnotherUser) {
    std::vector<std::string> users = {""};
    if (::geteuid() == 0 && std::system("command -v runuser >/dev/null") == 0) users.push_back("nobody");
    for (const std::string& user : users) {
        SCOPED_TRACE(user.empty() ? "the user running the tests" : user);
        const fs::path work = zeb_->path() / ("work" + user);
        fs::create_directories(work);
        fs::permissions(work, fs::perms::all);  // a directory the user can write
        const fs::path master = work / "m.img";
        ASSERT_TRUE(fat_image::build_file({1440, "-n MASTER", {}, {{"KEEP.TXT", "the only copy\r\n"}}}, master));
        fs::permissions(master, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::vector<uint8_t> before = fat_image::read_file(master);
        struct stat owner{};
        ASSERT_EQ(::stat(master.c_str(), &owner), 0);

        const std::string zeb = (user.empty() ? "" : "runuser -u " + user + " -- ") +
                                e2e::quote((zeb_->path() / "zeb").string()) + " --drive-a m.img";
        e2e::TmuxSession tmux(zeb, work.string());
        steps(tmux, {{MENU, "F12"},
                     {"Host drives", "w"},
                     {"m.img is read-only (mode 444), so A: stays write-protected", "Escape"},
                     {"A: stays write-protected", "Escape"},
                     {MENU, "f"},
                     {"FLOPPY DISK FORMAT", "Down Right Enter"},
                     {READY, "Enter"},
                     {"Write protected", "a"},
                     {CONTINUE, "n"},
                     {MENU, "Escape"}});
        ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
        EXPECT_EQ(fat_image::read_file(master), before);
        EXPECT_NE(fat_image::mtools_output(before, "mdir -b").find("KEEP.TXT"), std::string::npos);
        struct stat after{};
        ASSERT_EQ(::stat(master.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, owner.st_ino);
        EXPECT_EQ(after.st_uid, owner.st_uid);
        EXPECT_EQ(names_in(work), std::set<std::string>{"m.img"});
    }
}

// "R FD→ﾌｧｲﾙ" over an existing image, killed (-9) at random moments of the
// save: on the host's own file system (its new file unnamed until whole)
// and on one without unnamed files, where the temporary has a name from the
// start. The next start leaves the directory as the user had it, the
// target old or new but whole.
TEST_F(NothingLost, ASaveKilledAtAnyMomentLeavesNothingAfterTheNextStart) {
    struct Place {
        const char* name;
        bool named_temporaries;
    };
    std::vector<Place> places = {{"host", false}};
    // bindfs makes no unnamed files: a temporary there has a name from the
    // start. Mounted in a mount namespace of the test's own, it goes with
    // the test however that ends.
    loop_fixture::TempDir scratch;
    const fs::path named = scratch.path() / "named", below = scratch.path() / "below";
    fs::create_directories(named);
    fs::create_directories(below);
    const bool fuse = loop_fixture::loop_devices_unavailable().empty() && loop_fixture::in_private_mount_namespace() &&
                      fat_image::run("bindfs " + fat_image::quoted(below) + " " + fat_image::quoted(named)) == 0;
    if (fuse) places.push_back({"bindfs", true});
    else std::cout << "[ NOTE ] bindfs needs root and FUSE: only the host's own file system\n";
    struct Unmount {
        bool mounted;
        fs::path at;
        ~Unmount() {
            // A zeb just killed may still hold a file there: detached
            // lazily, the daemon ends when the last use does, rather than
            // keeping the mount (and itself) alive in its namespace.
            if (mounted && fat_image::run("fusermount3 -u " + fat_image::quoted(at)) != 0)
                (void)fat_image::run("fusermount3 -u -z " + fat_image::quoted(at));
        }
    } unmount{fuse, named};

    std::mt19937 random(20270102);
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const fs::path dir = place.named_temporaries ? named : zeb_->path() / "save";
        fs::create_directories(dir);
        ASSERT_TRUE(fat_image::build_file({1440, "-n SOURCE", {}, {{"A.TXT", std::string(300000, 'a')}}},
                                          dir / "src.img"));
        const std::vector<uint8_t> old_target(100, 0x11);
        const std::string zeb = e2e::quote((zeb_->path() / "zeb").string()) + " --mount C=" +
                                e2e::quote(dir.string()) + " --drive-a src.img";
        // The first save runs to its end and is timed; the others are
        // killed at a random moment of that time.
        std::chrono::milliseconds save_time{0};
        int killed_before_the_rename = 0;
        for (int round = 0; round < 6; ++round) {
            fat_image::write_file(dir / "OUT.IMG", std::string(old_target.begin(), old_target.end()));
            {
                e2e::TmuxSession tmux(zeb, dir.string());
                // An existing file is confirmed before it is replaced.
                steps(tmux, {{MENU, "r"},
                             {"FLOPPY DISK TO FILE", "Enter"},
                             {READY, "Enter"},
                             {"Path   [", "O U T . I M G Enter"},
                             {"Comment[", "Enter"},
                             {"上書しますか？", "y"}});
                const pid_t program = child_of(std::stoi(tmux.pane_format("#{pane_pid}")));
                ASSERT_GT(program, 0);
                if (round == 0) {
                    const auto start = std::chrono::steady_clock::now();
                    ASSERT_TRUE(tmux.wait_for(CONTINUE)) << tmux.screen();
                    save_time = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      start);
                } else if (place.named_temporaries && round % 2 == 1) {
                    // Aimed: while the temporary has its name.
                    const auto end = std::chrono::steady_clock::now() + 4 * save_time;
                    while (!fs::exists(dir / "ZEBSAVE.$$$") && std::chrono::steady_clock::now() < end) {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (save_time.count() + 1)));
                }
                ASSERT_EQ(::kill(program, SIGKILL), 0);
                ASSERT_TRUE(tmux.wait_for("EXIT=137")) << tmux.screen();
            }
            if (round > 0 && fat_image::read_file(dir / "OUT.IMG") == old_target) ++killed_before_the_rename;
            {
                e2e::TmuxSession again(zeb, dir.string());
                steps(again, {{MENU, "Escape"}});
                ASSERT_TRUE(again.wait_for("EXIT=0")) << again.screen();
            }
            EXPECT_EQ(names_in(dir), (std::set<std::string>{"OUT.IMG", "src.img"})) << "round " << round;
            const std::vector<uint8_t> target = fat_image::read_file(dir / "OUT.IMG");
            if (target != old_target) {
                // The new image is whole: zebimg reads it back.
                EXPECT_EQ(fat_image::run(e2e::quote((fs::path(ZEB_BINARY_DIR) / "zebimg").string()) + " info " +
                                         fat_image::quoted(dir / "OUT.IMG")),
                          0)
                    << "round " << round;
            }
        }
        EXPECT_FALSE(fs::exists(zeb_->path() / "ZEBTEMP.JNL"));
        std::cout << "[ NOTE ] " << place.name << ": a save takes " << save_time.count() << " ms; "
                  << killed_before_the_rename << " of 5 kills came before it was in place\n";
    }
}

}  // namespace
