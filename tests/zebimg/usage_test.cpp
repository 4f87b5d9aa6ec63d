// What zebimg says of its own use: its version, and a line naming what is
// wrong with a command line.
#include <gtest/gtest.h>

#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// Runs the built program and not the in-process call, so the exit code and both streams are those
// a shell user gets.
TEST(Usage, VersionAsZebAndZebcfgGiveIt) {
    fat_image::ScratchDirectory dir;
    const Result run = run_binary({"--version"}, dir.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "zebimg 0.1\n");
    EXPECT_EQ(run.err, "");
}

// Each case pairs the arguments, without the program's name, with the whole of stderr. Exit code 2
// and an empty stdout go with every one.
TEST(Usage, AWrongCommandLineIsNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    // None of the named files is made here, so the complaint has to come from the arguments before
    // a file is opened. In the create case with two names, 720 belongs to --type and a.img is OUT,
    // which leaves b.img as the one too many. A case added here must fail on its arguments too,
    // since run_tool would otherwise carry the command out.
    for (const Case& c : std::vector<Case>{
             {{}, "zebimg: no command (zebimg --help)\n"},
             {{"--x"}, "zebimg: unknown option --x (zebimg --help)\n"},
             {{"frob"}, "zebimg: unknown command frob (zebimg --help)\n"},
             {{"info"}, "zebimg: info: FILE is needed (zebimg info --help)\n"},
             {{"info", "--x", "a.img"}, "zebimg: info: unknown option --x\n"},
             {{"create", "--type", "720"}, "zebimg: create: OUT is needed (zebimg create --help)\n"},
             {{"create", "--type", "720", "a.img", "b.img"}, "zebimg: create: too many arguments: b.img\n"},
             {{"ren", "a.img", "::A", "B", "C"}, "zebimg: ren: too many arguments: C (zebimg ren --help)\n"},
             {{"label", "a.img", "L", "M"}, "zebimg: label: too many arguments: M (zebimg label --help)\n"},
             {{"write", "a.img", "/dev/sdz", "x"}, "zebimg: write: too many arguments: x (zebimg write --help)\n"},
         }) {
        const Result run = run_tool(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
