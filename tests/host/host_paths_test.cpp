/*
 * Turns host paths into DOS paths and checks the result, for the program's own path and for the
 * environment handed to the system. Each test builds a fresh pair of directories, maps one as C:
 * and leaves the other outside the map, so both a mapped and an unmapped path go through the same
 * call.
 */
#include "platform/host/host_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/test_machine.h"

namespace fs = std::filesystem;

namespace {

using platform::DriveMapping;

struct HostTree {
    platform::testing::TempDirectory c;  // drive C:
    platform::testing::TempDirectory elsewhere;
    HostTree() {
        fs::create_directories(c.path() / "build");
        fs::create_directories(c.path() / "Long directory name");
        std::ofstream(c.path() / "build" / "zeb") << "";
        std::ofstream(elsewhere.path() / "zeb") << "";
    }
    std::vector<DriveMapping> mounts() const { return {{'C', c.path().string()}}; }
};

TEST(HostPaths, ProgramPathIsTheExecutablesDosPath) {
    HostTree tree;
    // Kept in a variable because program_dos_path adds to the list it is given: one entry after
    // the first call, two after the second.
    auto mounts = tree.mounts();
    EXPECT_EQ(platform::host::program_dos_path(tree.c.path() / "build" / "zeb", "ZEB.EXE", mounts),
              "C:\\BUILD\\ZEB.EXE");
    EXPECT_EQ(mounts.size(), 1u);
    // Outside every mapped drive, its directory becomes drive Z:.
    EXPECT_EQ(platform::host::program_dos_path(tree.elsewhere.path() / "zeb", "ZEB.EXE", mounts), "Z:\\ZEB.EXE");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].letter, 'Z');
    // The new mapping holds the resolved path, so the expected side is resolved too; a temporary
    // directory may be reached through a symbolic link.
    EXPECT_EQ(fs::path(mounts[1].host_directory), fs::canonical(tree.elsewhere.path()));
}

TEST(HostPaths, TmpAndTempInHostFormBecomeDosPaths) {
    HostTree tree;
    const std::string c = tree.c.path().string();
    struct Case {
        std::string entry;
        const char* name;
        std::optional<std::string> value;  // nothing: left out
    };
    const Case cases[] = {
        {"TMP=" + c + "/build", "TMP", "C:\\BUILD\\"},
        {"TMP=" + c + "/build/", "TMP", "C:\\BUILD\\"},
        {"TEMP=" + c + "/Long directory name", "TEMP", "C:\\LONGDI~1\\"},
        {"TEMP=" + c, "TEMP", "C:\\"},
        {"TMP=" + tree.elsewhere.path().string(), "TMP", std::nullopt},  // under no drive
        {"TMP=" + c + "/no/such/dir", "TMP", std::nullopt},
        {"TMP=D:\\WORK\\", "TMP", "D:\\WORK\\"},  // DOS form already
        {"PATH=/usr/bin", "PATH", "/usr/bin"},     // other variables pass unchanged
    };
    for (const Case& k : cases) {
        std::string entry = k.entry;
        // Built like environ: writable strings ended by a null pointer. The entry is copied first
        // because k is const and the array needs char*.
        char* host[] = {entry.data(), nullptr};
        auto environment = platform::host::dos_environment(host, tree.mounts());
        auto it = environment.find(k.name);
        if (!k.value) {
            EXPECT_EQ(it, environment.end()) << k.entry;
        } else {
            ASSERT_NE(it, environment.end()) << k.entry;
            EXPECT_EQ(it->second, *k.value) << k.entry;
        }
    }
}

}  // namespace
