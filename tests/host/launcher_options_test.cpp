/*
 * Checks the launcher's command line in three steps: the arguments are parsed into options, the
 * options become the drives of the machine, and the image paths are checked against the file
 * system. A command line that cannot be parsed is told by the error text in the result. The parser
 * accepts a path to a file that does not exist, and only check_drive_images, called on the parsed
 * options, names that problem. Reasons are looked for as part of the message, so the text around
 * them may change.
 */
#include "platform/host/launcher_options.h"
#include "platform/host/launcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::host::DriveKind;
using platform::host::parse_launcher_options;

using Args = std::vector<std::string>;

TEST(LauncherOptions, HostOptionsAreTakenAndTheRestPassesUnchanged) {
    // The two ways to give a value are mixed, as the next argument and after an equals sign. The
    // system's words stand between the host's options, so a parser that stopped at the first word
    // it does not know would lose --type-b and what follows.
    const Args args = {"--drive-a", "one.img,two.d88", "b", "--type-b=3mode", "--drive-b=x.imd",
                       "--xms",     "0",               "/v", "--quiet",       "--mount",
                       "d=/tmp",    "-Copy",           "--drive-a", "three.img"};
    auto parsed = parse_launcher_options(args);
    ASSERT_EQ(parsed.error, "");
    const auto& o = parsed.options;
    // One image per option: a comma belongs to the name.
    EXPECT_EQ(o.drive_a.images, (Args{"one.img,two.d88", "three.img"}));
    EXPECT_FALSE(o.drive_a.kind);  // the default applies
    EXPECT_EQ(o.drive_b.images, Args{"x.imd"});
    EXPECT_EQ(o.drive_b.kind, DriveKind::THREE_MODE);
    EXPECT_EQ(o.xms_kb, 0u);
    EXPECT_TRUE(o.quiet);
    ASSERT_EQ(o.mounts.size(), 1u);
    // The letter is typed as d and comes back as D.
    EXPECT_EQ(o.mounts[0], (std::pair<char, std::string>{'D', "/tmp"}));
    // The system's own words keep their case, dashes and order.
    EXPECT_EQ(o.system_arguments, (Args{"b", "/v", "-Copy"}));
}

TEST(LauncherOptions, DriveTypes) {
    const std::pair<const char*, DriveKind> kinds[] = {
        {"1.44", DriveKind::TYPE_1440K},
        {"1.2", DriveKind::TYPE_1200K},
        {"3mode", DriveKind::THREE_MODE},
        {"none", DriveKind::NONE},
    };
    for (auto [text, kind] : kinds) {
        auto parsed = parse_launcher_options({"--type-a", text});
        // The kind is empty until a type is given, so an option that is accepted but not stored
        // fails here too.
        EXPECT_EQ(parsed.error, "") << text;
        EXPECT_EQ(parsed.options.drive_a.kind, kind) << text;
    }
}

// The drives the machine gets: A: reads and writes every format unless the
// user asks for the strict 1.44 MB drive; CMOS says 1.44 MB for both.
TEST(LauncherOptions, DriveADefaultsToA3ModeDrive) {
    struct Case {
        Args args;
        uint8_t a_cmos;
        bool a_three_mode;
        uint8_t b_cmos;
    };
    const Case cases[] = {
        {{}, platform::CMOS_TYPE_1440K, true, platform::CMOS_TYPE_1200K},
        {{"--type-a", "1.44"}, platform::CMOS_TYPE_1440K, false, platform::CMOS_TYPE_1200K},
        {{"--type-a", "1.2", "--type-b", "none"}, platform::CMOS_TYPE_1200K, false, platform::CMOS_TYPE_NONE},
    };
    for (const Case& c : cases) {
        auto parsed = parse_launcher_options(c.args);
        ASSERT_EQ(parsed.error, "");
        // The parser leaves the kind empty when no type is given. The default is filled in here,
        // which is what the row without arguments tests.
        const platform::host::HostOptions host = platform::host::host_options(parsed.options);
        EXPECT_EQ(host.drive_a.cmos_code, c.a_cmos);
        EXPECT_EQ(host.drive_a.three_mode, c.a_three_mode);
        EXPECT_EQ(host.drive_b.cmos_code, c.b_cmos);
        // No row asks for a 3-mode B:, so one check serves them all. A row with --type-b 3mode
        // needs a column of its own.
        EXPECT_FALSE(host.drive_b.three_mode);
    }
}

// The drives get exactly the files the user meant.
TEST(LauncherOptions, DriveImagesMustBeWhatTheyAreGivenAs) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart, and what an earlier run with the same
    // id left behind is removed first.
    const fs::path dir = fs::temp_directory_path() / ("zeb-images-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The comma is part of the name: split there, the path would name no existing file and the
    // first two rows would be refused.
    const std::string existing = (dir / "a,1.img").string();
    std::ofstream(existing) << "x";
    // A second name for the same file. Comparing the paths as text would not find that both drives
    // have one diskette.
    fs::create_symlink(existing, dir / "link.img");
    // Only a name, the test makes no such file. If checking an accepted row made it, the later row
    // that gives it to both drives could fail for the wrong reason.
    const std::string fresh = (dir / "new.img").string();
    struct Case {
        Args args;
        const char* problem;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"--drive-a", existing}, nullptr},
        {{"--drive-a", existing, "--new-b", fresh}, nullptr},
        {{"--drive-a", (dir / "a144.ing").string()}, "no such file (--new-a makes a new blank diskette)"},
        {{"--new-a", existing}, "the file exists"},
        {{"--new-b", (dir / "none" / "x.img").string()}, "no such directory"},
        {{"--drive-a", existing, "--drive-b", existing}, "the same file as --drive-a"},
        {{"--drive-a", existing, "--drive-b", (dir / "link.img").string()}, "the same file as --drive-a"},
        {{"--new-a", fresh, "--new-b", fresh}, "the same file as --new-a"},
        {{"--drive-a", existing, "--drive-a", existing}, "the same file"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_launcher_options(c.args);
        ASSERT_EQ(parsed.error, "");
        const std::string problem = platform::host::check_drive_images(parsed.options);
        if (c.problem == nullptr) {
            // The label is the row's first path, so each row needs at least an option and its
            // value.
            EXPECT_EQ(problem, "") << c.args[1];
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    fs::remove_all(dir);
}

TEST(LauncherOptions, BadCommandLinesAreRefusedWithAReason) {
    // A missing value and a wrong one have different reasons. For --xms the number 70000 is
    // refused just as the word lots is, so the amount has an upper limit as well as a form.
    const std::pair<Args, const char*> cases[] = {
        {{"--drive-a"}, "--drive-a needs a value"},
        {{"--type-b", "720"}, "--type-b: expected"},
        {{"--xms", "lots"}, "--xms: expected"},
        {{"--xms", "70000"}, "--xms: expected"},
        {{"--xms", ""}, "--xms: expected"},
        {{"--mount", "A=/tmp"}, "A: and B: are the diskette drives"},
        {{"--mount", "C:/tmp"}, "--mount: expected X=DIR"},
        {{"--mount"}, "--mount needs X=DIR"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& [args, reason] : cases) {
        auto parsed = parse_launcher_options(args);
        EXPECT_NE(parsed.error.find(reason), std::string::npos) << args[0] << ": " << parsed.error;
    }
}

TEST(LauncherOptions, HelpAndVersion) {
    EXPECT_TRUE(parse_launcher_options({"--help"}).options.help);
    EXPECT_TRUE(parse_launcher_options({"--version"}).options.version);
    // The help names every drive option, every key of the drive panel and
    // the host's keys.
    const std::string help = platform::host::launcher_help("zeb");
    // The list is kept by hand: a new option or key is checked only when its word is added here.
    for (const char* word : {"--drive-a", "--drive-b", "--type-a", "--type-b", "3mode", "--mount", "--xms",
                             "--quiet", "F12", "Ctrl-]", "telnet", "F1 shows the help", "eject", "next image",
                             "write protection", "save as"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
