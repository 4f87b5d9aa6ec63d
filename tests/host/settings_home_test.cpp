// Where the programs keep ZEB.INI (beside the executable, else the user's
// configuration directory) and how an installed program makes its first one.
#include "platform/host/settings_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/host/host_paths.h"
#include "platform/settings_directory.h"
#include "platform/testing/test_machine.h"

namespace fs = std::filesystem;

namespace {

// Reads the bytes as they are, with no change of line ends. A file that cannot be opened gives an
// empty string and no failure of its own.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The mask drops the file type and keeps the permissions with the set-id and sticky bits: a
// directory's 040700 becomes 0700. The result is 0 when the path cannot be looked up, which no
// expected mode here equals.
unsigned mode_of(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(SettingsDirectory, BesideTheProgramWhenItHoldsZebIniElseTheConfigurationDirectory) {
    platform::testing::TempDirectory temp;
    const fs::path with = temp.path() / "with";
    const fs::path without = temp.path() / "without";
    fs::create_directories(with);
    fs::create_directories(without);
    // The two directories differ only in this file, so the first two rows, with the same
    // environment, show that its presence decides.
    std::ofstream(with / "ZEB.INI") << "";
    struct Case {
        fs::path program;
        const char* xdg;
        const char* home;
        fs::path expected;  // empty: nowhere
        bool beside;
    };
    // Only an absolute path counts: relative/config is passed over and HOME gives
    // /home/u/.config/zeb, while a relative HOME with no other choice gives nowhere. A slash at
    // the end changes nothing, /x/config/ still leads to /x/config/zeb.
    const Case cases[] = {
        {with, "/x/config", "/home/u", with, true},  // the build tree's ZEB.INI wins
        {without, "/x/config", "/home/u", "/x/config/zeb", false},
        {without, "/x/config/", "/home/u", "/x/config/zeb", false},
        {without, nullptr, "/home/u", "/home/u/.config/zeb", false},
        {without, "", "/home/u", "/home/u/.config/zeb", false},
        {without, "relative/config", "/home/u", "/home/u/.config/zeb", false},
        {without, nullptr, nullptr, "", false},
        {without, "", "relative", "", false},
        {"", nullptr, "/home/u", "/home/u/.config/zeb", false},  // the executable not known
    };
    for (const Case& k : cases) {
        // A null pointer must not be made into a string, so an unset variable gets a word of its
        // own, which also tells it from an empty one.
        const std::string label = k.program.string() + " XDG_CONFIG_HOME=" + (k.xdg ? k.xdg : "(unset)") +
                                  " HOME=" + (k.home ? k.home : "(unset)");
        // The environment comes in as arguments, so unset variables can be tried without touching
        // those of the test process.
        const platform::SettingsDirectory got = platform::settings_directory_for(k.program, k.xdg, k.home);
        EXPECT_EQ(got.path, k.expected) << label;
        EXPECT_EQ(got.beside_program, k.beside) << label;
    }
}

// The compiled-in record is the one the build places as build/ZEB.INI.
TEST(SettingsHome, TheFirstStartMakesAPrivateDirectoryAndTheBuildsDefaultFile) {
    platform::testing::TempDirectory temp;
    const fs::path placed = temp.path() / "placed.ini";
    // The build's own program writes the file to compare with. The quotes keep a path with spaces
    // in one piece for the shell, and a failure ends the test, as the comparisons below need that
    // file.
    ASSERT_EQ(std::system((std::string(ZEB_BINARY_DIR) + "/default_settings '" + placed.string() + "'").c_str()), 0);
    // Neither home nor .config exists yet, so three directories have to be made in one call, and
    // the mode of each is checked below.
    const fs::path config = temp.path() / "home" / ".config";
    const fs::path directory = config / "zeb";

    const platform::host::SettingsFileCheck first = platform::host::provide_settings_file(directory);
    EXPECT_EQ(first.error, "");
    EXPECT_TRUE(first.made);
    EXPECT_EQ(bytes_of(directory / "ZEB.INI"), bytes_of(placed));
    EXPECT_EQ(platform::host::default_settings_file(), bytes_of(placed));
    EXPECT_EQ(mode_of(directory), 0700u);
    EXPECT_EQ(mode_of(config), 0700u);
    EXPECT_EQ(mode_of(temp.path() / "home"), 0700u);

    // A file that is there, edited or not, is kept and nothing is said.
    std::ofstream(directory / "ZEB.INI", std::ios::binary) << "edited";
    const platform::host::SettingsFileCheck again = platform::host::provide_settings_file(directory);
    EXPECT_EQ(again.error, "");
    // An empty error with made false tells a file that was already there from one just written.
    EXPECT_FALSE(again.made);
    EXPECT_EQ(bytes_of(directory / "ZEB.INI"), "edited");
}

TEST(SettingsHome, ADirectoryOrFileThatCannotBeMadeIsNamedWithTheReason) {
    platform::testing::TempDirectory temp;
    std::ofstream(temp.path() / "plain") << "";
    fs::create_directories(temp.path() / "locked");
    // The directory can still be read and entered, but nothing can be made in it. As a parent it
    // stops the making of zeb; given as the settings directory itself it is already there, and the
    // failure comes one step later, at ZEB.INI.
    fs::permissions(temp.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        fs::path directory;
        std::string expected;
        bool needs_permissions;  // root writes anywhere
    };
    const Case cases[] = {
        {temp.path() / "plain" / "zeb",
         "the settings directory " + (temp.path() / "plain" / "zeb").string() + " cannot be made: Not a directory",
         false},
        {temp.path() / "plain",
         "the settings directory " + (temp.path() / "plain").string() + " cannot be made: Not a directory", false},
        {temp.path() / "locked" / "zeb",
         "the settings directory " + (temp.path() / "locked" / "zeb").string() + " cannot be made: Permission denied",
         true},
        {temp.path() / "locked",
         "the settings file " + (temp.path() / "locked" / "ZEB.INI").string() + " cannot be made: Permission denied",
         true},
    };
    for (const Case& k : cases) {
        if (k.needs_permissions && ::geteuid() == 0) continue;
        const platform::host::SettingsFileCheck check = platform::host::provide_settings_file(k.directory);
        // The whole message is compared: which step failed, the full path and the system's reason.
        EXPECT_EQ(check.error, k.expected);
        EXPECT_FALSE(check.made) << k.directory;
    }
    EXPECT_FALSE(fs::exists(temp.path() / "locked" / "ZEB.INI"));
    // Entries of a directory without write permission cannot be removed, so the rights come back
    // before temp goes.
    fs::permissions(temp.path() / "locked", fs::perms::owner_all);
}

// The settings directory is shown to the system as the program's own: under
// a mapped drive where it lies in one, else on a drive letter of its own.
TEST(SettingsHome, TheProgramPathLiesInTheSettingsDirectory) {
    platform::testing::TempDirectory c;
    platform::testing::TempDirectory home;
    fs::create_directories(c.path() / ".config" / "zeb");
    fs::create_directories(home.path() / ".config" / "zeb");
    // Only c is mapped. The directory under home lies in no mapped drive, which is the second
    // case.
    std::vector<platform::DriveMapping> mounts{{'C', c.path().string()}};
    const std::string under_c =
        platform::host::program_dos_path_in(c.path() / ".config" / "zeb", "ZEB.EXE", mounts);
    EXPECT_EQ(under_c.rfind("C:\\", 0), 0u) << under_c;
    // The last 12 characters are the directory and the program. What stands before them is left
    // open, since .config is not a plain 8.3 name.
    EXPECT_EQ(under_c.substr(under_c.size() - 12), "\\ZEB\\ZEB.EXE") << under_c;
    // A directory inside a mapped drive needs no new letter, so the list stays as it was.
    EXPECT_EQ(mounts.size(), 1u);
    // The call adds a drive to mounts, whose root is the settings directory itself, so no
    // directory stands in the path.
    EXPECT_EQ(platform::host::program_dos_path_in(home.path() / ".config" / "zeb", "ZEBCFG.EXE", mounts),
              "Z:\\ZEBCFG.EXE");
    // The next line reads the second entry, so the test must stop here if none was added.
    ASSERT_EQ(mounts.size(), 2u);
    // The new drive holds the path with its links resolved, so the expected one is resolved too.
    EXPECT_EQ(fs::path(mounts[1].host_directory), fs::canonical(home.path() / ".config" / "zeb"));
}

}  // namespace
