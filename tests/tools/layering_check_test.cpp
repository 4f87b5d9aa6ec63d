// tools/layering_check.sh: the build's DEPS are the only #include edges
// allowed between folders, and the tree itself keeps to them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// Writes small source trees to the temporary directory, runs tools/layering_check.sh on them and
// compares its exit code and output with a table of expectations. A case is BASE_TREE with some
// files replaced or added, so the table shows just what differs from a tree that passes. The last
// test gives the script the real source tree, so a forbidden include there fails the tests. Both
// tests go through layering_check, which hands back the exit code and the text together.
struct CheckRun {
    // Stays -1 when the shell could not be started or was ended by a signal, which matches neither
    // the 0 nor the 1 the tests expect.
    int code;
    std::string output;
};

CheckRun layering_check(const fs::path& top) {
    // Standard error is joined to standard output, so a message is found whichever of the two the
    // script writes it to. The quotes keep a path with spaces one argument.
    std::string command = "bash " + std::string(ZEB_SOURCE_DIR) + "/tools/layering_check.sh '" + top.string() + "' 2>&1";
    CheckRun run{-1, {}};
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
        // Called after the output has been read to its end: pclose waits for the shell, which
        // could otherwise block on a full pipe.
        int status = pclose(p);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// A small tree in the real one's shape: disk/ sits above ui/, and app's
// main.cpp is the program's, which links the host besides.
const std::map<std::string, std::string> BASE_TREE = {
    {"CMakeLists.txt",
     "zeb_library(zeb_platform DIRS platform)\n"
     "zeb_library(zeb_host DIRS platform/host DEPS zeb_platform)\n"
     "zeb_library(zeb_ui DIRS ui DEPS zeb_platform)\n"
     "zeb_library(zeb_disk DIRS disk DEPS zeb_ui zeb_platform)\n"
     "zeb_library(zeb_ops DIRS ops DEPS zeb_disk zeb_ui)\n"
     "zeb_library(zeb_app DIRS app DEPS zeb_ops)\n"
     "add_executable(zeb app/main.cpp)\n"
     "target_link_libraries(zeb PRIVATE zeb_app zeb_host)\n"},
    {"platform/machine.h", "#pragma once\n#include <cstdint>\n"},
    {"platform/host/terminal.h", "#pragma once\n#include \"platform/machine.h\"\n"},
    {"ui/screen.h", "#pragma once\n#include \"platform/machine.h\"\n"},
    {"ui/screen.cpp", "#include \"ui/screen.h\"\n#include <cstring>\n#include \"default_settings.inc\"\n"},
    {"disk/formats.h", "#pragma once\n#include \"ui/screen.h\"\n#include \"platform/machine.h\"\n"},
    {"ops/copy.h", "#pragma once\n#include \"disk/formats.h\"\n"},
    {"ops/copy.cpp", "#include \"ops/copy.h\"\n#include \"ui/screen.h\"\n"},
    {"app/menu.cpp", "#include \"ops/copy.h\"\n"},
    {"app/main.cpp", "#include \"app/menu.h\"\n#include \"platform/host/terminal.h\"\n"},
    {"tests/rig.h", "#pragma once\n"},
};

struct Case {
    const char* name;
    // A change gives the whole new text of a file, not a patch to it.
    std::map<std::string, std::string> changes;  // files replaced or added
    const char* message;                         // empty: the check passes
};

// The number in a message is the line of the include in the replaced text: ops/copy.h stands on
// the third line of ui/screen.cpp, hence "ui/screen.cpp:3:". The case with ops and platform shows
// that DEPS do not pass on: zeb_ops names zeb_disk and zeb_ui, and that both of these name
// zeb_platform gives ops/ no edge to platform/.
const Case CASES[] = {
    {"declared edges pass", {}, ""},
    {"ui including ops",
     {{"ui/screen.cpp", "#include \"ui/screen.h\"\n#include <cstring>\n#include \"ops/copy.h\"\n"}},
     "ui/screen.cpp:3: #include \"ops/copy.h\": forbidden edge ui/ -> ops/"},
    {"ui including disk, which depends on ui",
     {{"ui/screen.h", "#pragma once\n  #  include \"disk/formats.h\"\n"}},
     "ui/screen.h:2: #include \"disk/formats.h\": forbidden edge ui/ -> disk/"},
    {"an edge only reached through another library",
     {{"ops/copy.cpp", "#include \"ops/copy.h\"\n#include \"platform/machine.h\"\n"}},
     "ops/copy.cpp:2: #include \"platform/machine.h\": forbidden edge ops/ -> platform/"},
    {"a folder that is no library", {{"ui/screen.h", "#pragma once\n#include \"tests/rig.h\"\n"}},
     "ui/screen.h:2: #include \"tests/rig.h\": forbidden edge ui/ -> tests/"},
    {"the host outside the program's main.cpp",
     {{"app/menu.cpp", "#include \"ops/copy.h\"\n#include \"platform/host/terminal.h\"\n"}},
     "app/menu.cpp:2: #include \"platform/host/terminal.h\": forbidden edge app/ -> platform/host/"},
    {"an edge declared both ways",
     {{"CMakeLists.txt",
       "zeb_library(zeb_platform DIRS platform)\n"
       "zeb_library(zeb_ui DIRS ui DEPS zeb_platform zeb_disk)\n"
       "zeb_library(zeb_disk DIRS disk DEPS zeb_ui zeb_platform)\n"},
      {"ui/screen.h", "#pragma once\n#include \"disk/formats.h\"\n"}},
     "a cycle in DEPS"},
};

TEST(LayeringCheck, AllowsOnlyTheDeclaredEdges) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        fs::path top = fs::temp_directory_path() / ("layering_test_" + std::to_string(::getpid()));
        // All cases share one folder name, so a file left from an earlier tree would be checked as
        // part of this one.
        fs::remove_all(top);
        std::map<std::string, std::string> tree = BASE_TREE;
        for (const auto& [file, text] : c.changes) tree[file] = text;
        for (const auto& [file, text] : tree) {
            // An ofstream makes no folders, so the parent must exist first. For CMakeLists.txt the
            // parent is top itself.
            fs::create_directories((top / file).parent_path());
            std::ofstream(top / file) << text;
        }
        CheckRun run = layering_check(top);
        fs::remove_all(top);
        if (*c.message == '\0') {
            EXPECT_EQ(run.code, 0) << run.output;
        } else {
            // Exactly 1, not just non-zero: bash ends with 127 when it cannot find the script, and
            // that must not pass for a forbidden edge.
            EXPECT_EQ(run.code, 1) << run.output;
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        }
    }
}

TEST(LayeringCheck, TheTreeKeepsToItsDeps) {
    CheckRun run = layering_check(ZEB_SOURCE_DIR);
    EXPECT_EQ(run.code, 0) << run.output;
}

}  // namespace
