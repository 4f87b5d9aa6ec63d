// The programs as cmake --install puts them: in PREFIX/bin with their manual
// pages, and no ZEB.INI beside them, so that zeb and zebcfg keep their
// settings in the user's configuration directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/tmux_session.h"

namespace fs = std::filesystem;

namespace {

// A path that cannot be opened gives an empty string rather than an error, so a caller that must
// tell the two apart checks the size, as the 88-byte assertion on the default record does.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shell's own `command -v` does the lookup, so the answer follows the PATH that later
// std::system calls use. Its output is discarded and just the exit status counts.
bool have(const std::string& command) { return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0; }

// Collecting into a set makes comparisons independent of the order in which the file system lists
// entries. Subdirectories are not entered, and a missing directory throws.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// The default record as the build places it (tools/default_settings).
std::string default_file(const fs::path& scratch) {
    const fs::path file = scratch / "default.ini";
    // Without this, a file from an earlier call could be read back as if the tool had just written
    // it.
    fs::remove(file);
    if (std::system((std::string(ZEB_BINARY_DIR) + "/default_settings " + e2e::quote(file.string())).c_str()) != 0)
        return {};
    return bytes_of(file);
}

// Which choice of the copy dialog's Verify row is highlighted (its cells on
// the bright white background), "Yes" or "No".
std::string chosen_verify(const std::string& screen_with_colours) {
    std::istringstream rows(screen_with_colours);
    for (std::string row; std::getline(rows, row);) {
        // Rows without the label are skipped, since other rows of the dialog may offer a Yes and a
        // No of their own.
        if (row.find("Verify") == std::string::npos) continue;
        // The colour code has to stand directly before the word's leading space, so a "Yes" that
        // is merely displayed without the highlight does not match.
        if (row.find("\x1b[107m Yes") != std::string::npos) return "Yes";
        if (row.find("\x1b[107m No") != std::string::npos) return "No";
    }
    // Neither choice was found highlighted. The empty string equals neither "Yes" nor "No", so the
    // caller's comparison fails instead of passing by accident.
    return "";
}

// The line under a rendered page's NAME heading, its spaces collapsed.
std::string name_section(const std::string& page) {
    const size_t heading = page.find("NAME\n");
    if (heading == std::string::npos) return "";
    // The 5 is the length of "NAME\n". For "NAME\n     zeb - x\n" with the heading at 0, the text
    // starts at 5 and runs up to the next newline, which leaves "     zeb - x". If no newline
    // follows, the count is huge and substr stops at the end of the page.
    std::istringstream words(page.substr(heading + 5, page.find('\n', heading + 5) - heading - 5));
    std::string line;
    // Extraction by words drops the indentation and any padding between words, so "   zeb  -  x"
    // becomes "zeb - x".
    for (std::string word; words >> word;) line += (line.empty() ? "" : " ") + word;
    return line;
}

// Gives each test a fresh installation in a temporary tree, with prefix, home and work as siblings
// under root_. started() builds the command line that points a program at this home, and err()
// later reads what that program wrote to stderr under the same name. The two screen helpers drive
// zebcfg and zeb from first screen to exit, so a test can look at the files afterwards.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("cmake")) GTEST_SKIP() << "cmake is not installed";
        // The process id and the test name keep tests that run at the same time out of each
        // other's trees.
        root_ = fs::temp_directory_path() / ("install_e2e_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // This has to come before the install command, because the shell opens install.log in
        // root_ before cmake starts. config() is deliberately not among these directories: the
        // tests check that the programs make it.
        for (const fs::path& d : {prefix(), home(), work()}) fs::create_directories(d);
        const std::string install = "cmake --install " + e2e::quote(ZEB_BINARY_DIR) + " --prefix " +
                                    e2e::quote(prefix().string()) + " >" + e2e::quote((root_ / "install.log").string()) +
                                    " 2>&1";
        ASSERT_EQ(std::system(install.c_str()), 0) << bytes_of(root_ / "install.log");
    }
    void TearDown() override {
        // With an error_code, a failed removal does not throw out of TearDown. After a skip root_
        // is still empty and nothing is removed.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path prefix() const { return root_ / "prefix"; }
    fs::path bin() const { return prefix() / "bin"; }
    fs::path home() const { return root_ / "home"; }
    fs::path work() const { return root_ / "work"; }  // where the programs are started
    fs::path config() const { return home() / ".config" / "zeb"; }

    // A command line run in work() with the test's HOME and no XDG_CONFIG_HOME
    // (unless given), its stderr into work()/NAME.err.
    std::string started(const std::string& program, const std::string& name, const std::string& environment = "") {
        // env drops the inherited XDG_CONFIG_HOME first and applies assignments afterwards, so a
        // value passed in `environment` still takes effect. `program` is inserted unquoted because
        // it may carry arguments; callers quote the path themselves.
        return "env -u XDG_CONFIG_HOME HOME=" + e2e::quote(home().string()) + " " + environment + " " + program +
               " 2>" + e2e::quote((work() / (name + ".err")).string());
    }
    std::string err(const std::string& name) const { return bytes_of(work() / (name + ".err")); }

    // zebcfg's copy settings: Verify becomes "N No", written at the end.
    static void set_copy_verify_off(e2e::TmuxSession& tmux) {
        // A failed ASSERT here returns from this helper, not from the test that called it.
        ASSERT_TRUE(tmux.wait_for("設定をする項目を選んでください。")) << tmux.screen();
        tmux.send_keys("c");
        ASSERT_TRUE(tmux.wait_for("FLOPPY DISK ONE DRIVE COPY")) << tmux.screen();
        // Right moves the choice from Yes to No, so this counts on settings that still have Verify
        // at Yes. Both callers start zebcfg on the default record.
        tmux.send_keys("Down Right Enter");
        ASSERT_TRUE(tmux.wait_for("SET END?")) << tmux.screen();
        tmux.send_keys("y");
        ASSERT_TRUE(tmux.wait_for("O その他")) << tmux.screen();
        tmux.send_keys("Escape");
        ASSERT_TRUE(tmux.wait_for("Write config")) << tmux.screen();
        tmux.send_keys("y");
        // Waiting for the exit status means zebcfg has finished writing before the caller reads
        // the file.
        ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    }
    // zeb's copy dialog: the Verify choice it starts on; then zeb ends.
    static std::string copy_verify_shown(e2e::TmuxSession& tmux) {
        // EXPECT is used throughout because the ASSERT macros cannot return from a function that
        // yields a value.
        EXPECT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        tmux.send_keys("c");
        EXPECT_TRUE(tmux.wait_for("FLOPPY DISK ONE DRIVE COPY")) << tmux.screen();
        // The colours must be captured while the dialog is open; the Escape that follows takes zeb
        // back to the menu, and the second one ends it.
        const std::string chosen = chosen_verify(tmux.screen_with_colours());
        tmux.send_keys("Escape");
        EXPECT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
        tmux.send_keys("Escape");
        EXPECT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
        return chosen;
    }

    fs::path root_;
};

TEST_F(Installed, PutsTheProgramsAndTheirManualPagesAndNoZebIni) {
    // Comparing whole sets also catches extra files, so a ZEB.INI installed here would fail the
    // test.
    EXPECT_EQ(names_in(bin()), (std::set<std::string>{"lh5", "zeb", "zebcfg", "zebimg"}));
    for (const std::string& program : names_in(bin()))
        EXPECT_EQ(::access((bin() / program).c_str(), X_OK), 0) << program;
    EXPECT_EQ(names_in(prefix() / "share" / "man" / "man1"),
              (std::set<std::string>{"lh5.1", "zeb.1", "zebcfg.1", "zebimg.1"}));
}

TEST_F(Installed, ManualPagesRenderWithoutWarnings) {
    if (!have("man") || !have("col")) GTEST_SKIP() << "man is not installed (Debian: man-db, groff-base)";
    const std::pair<const char*, const char*> pages[] = {
        {"zeb", "zeb - "}, {"zebcfg", "zebcfg - "}, {"zebimg", "zebimg - "}, {"lh5", "lh5 - "}};
    for (const auto& [name, name_line] : pages) {
        const std::string page = e2e::quote((prefix() / "share" / "man" / "man1" / (std::string(name) + ".1")).string());
        // col -b removes the overstriking used for bold and underline, which would otherwise split
        // up the headings searched for below.
        const std::string text = e2e::run_command("MANWIDTH=80 MANPAGER=cat man -l " + page + " 2>&1 | col -b");
        // rfind with position 0 can match just at the start, so this tests that the section begins
        // with the program's name and a dash.
        EXPECT_EQ(name_section(text).rfind(name_line, 0), 0u) << text;
        // The newlines on both sides require the heading to fill a line by itself; the same word
        // inside a paragraph does not count.
        for (const char* section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"})
            EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << name << ": " << section;
        // The order of the redirections matters: stderr is first joined to the pipe, then stdout
        // alone goes to /dev/null. The other way round both would be discarded and the check would
        // pass whatever man said.
        const std::string warnings = e2e::run_command("MANWIDTH=80 man --warnings -l " + page + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings, "") << name;
    }
}

// zebcfg takes zeb's host options: its help lists each one zeb's lists, and
// says where the settings file is looked for.
TEST_F(Installed, ZebcfgHelpListsZebsHostOptionsAndWhereTheSettingsAre) {
    const std::string zeb = e2e::run_command(e2e::quote((bin() / "zeb").string()) + " --help");
    const std::string zebcfg = e2e::run_command(e2e::quote((bin() / "zebcfg").string()) + " --help");
    std::set<std::string> options;
    // Collects the option names from the help text. In "--drive-a FILE" the scan starts after the
    // two dashes, passes letters, digits and dashes, and stops at the space, giving "--drive-a".
    // Repeated mentions collapse in the set.
    for (size_t at = zeb.find("--"); at != std::string::npos; at = zeb.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < zeb.size() && (std::isalnum(static_cast<unsigned char>(zeb[end])) || zeb[end] == '-')) ++end;
        options.insert(zeb.substr(at, end - at));
    }
    // If zeb failed to print its help, the set would be empty and the loop below would check
    // nothing; this minimum prevents that.
    EXPECT_GE(options.size(), 10u) << zeb;
    for (const std::string& option : options) EXPECT_NE(zebcfg.find(option), std::string::npos) << option;
    EXPECT_NE(zebcfg.find("$XDG_CONFIG_HOME/zeb/ZEB.INI"), std::string::npos) << zebcfg;
    EXPECT_NE(zebcfg.find("~/.config/zeb/ZEB.INI"), std::string::npos) << zebcfg;
}

// zebcfg's first start makes ~/.config/zeb/ZEB.INI from the defaults and
// says so; zeb, started next, says nothing and shows the changed setting.
TEST_F(Installed, ZebAndZebcfgShareTheSettingsInTheConfigurationDirectory) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string defaults = default_file(root_);
    // An empty result from a failed default_file stops the test here, which also keeps the write
    // to expected[2] within the string.
    ASSERT_EQ(defaults.size(), 88u);
    {
        e2e::TmuxSession tmux(started(e2e::quote((bin() / "zebcfg").string()), "zebcfg"), work().string());
        set_copy_verify_off(tmux);
    }
    EXPECT_EQ(err("zebcfg"), "zebcfg: settings are kept in " + (config() / "ZEB.INI").string() +
                                 " (made now from the defaults)\n");
    struct stat info{};
    ASSERT_EQ(::stat(config().c_str(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits: a directory made
    // by zebcfg is open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The expected file is the default record with one byte altered, so a change to another
    // setting shows up as well.
    std::string expected = defaults;
    expected[2] = 1;  // copy_verify: "N No"
    EXPECT_EQ(bytes_of(config() / "ZEB.INI"), expected);
    EXPECT_FALSE(fs::exists(bin() / "ZEB.INI"));
    EXPECT_FALSE(fs::exists(work() / "ZEB.INI"));
    {
        e2e::TmuxSession tmux(started(e2e::quote((bin() / "zeb").string()), "zeb"), work().string());
        EXPECT_EQ(copy_verify_shown(tmux), "No");
    }
    EXPECT_EQ(err("zeb"), "");
    // Having zeb read the settings and end must not rewrite them differently.
    EXPECT_EQ(bytes_of(config() / "ZEB.INI"), expected);
}

TEST_F(Installed, FirstStartOfZebMakesTheFileAndSaysSoOnce) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string zeb = e2e::quote((bin() / "zeb").string());
    {
        e2e::TmuxSession tmux(started(zeb, "first"), work().string());
        EXPECT_EQ(copy_verify_shown(tmux), "Yes");
        EXPECT_EQ(tmux.screen().find("見つかりません"), std::string::npos) << tmux.screen();
    }
    EXPECT_EQ(err("first"),
              "zeb: settings are kept in " + (config() / "ZEB.INI").string() + " (made now from the defaults)\n");
    EXPECT_EQ(bytes_of(config() / "ZEB.INI"), default_file(root_));
    {
        // It shares the first start's home, so the file made then is found and no message is due.
        e2e::TmuxSession tmux(started(zeb, "second"), work().string());
        EXPECT_EQ(copy_verify_shown(tmux), "Yes");
    }
    EXPECT_EQ(err("second"), "");
}

// A ZEB.INI beside the executable is read and written instead of the
// configuration directory's, which stays as it was.
TEST_F(Installed, AZebIniBesideTheExecutableWins) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string defaults = default_file(root_);
    // The two records differ in byte 2, so the choice zeb shows tells which file it read: Yes for
    // the one beside it, No for the one in config().
    std::string verify_off = defaults;
    verify_off[2] = 1;
    fs::create_directories(config());
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a program starts.
    std::ofstream(config() / "ZEB.INI", std::ios::binary) << verify_off;
    std::ofstream(bin() / "ZEB.INI", std::ios::binary) << defaults;
    {
        e2e::TmuxSession tmux(started(e2e::quote((bin() / "zeb").string()), "zeb"), work().string());
        EXPECT_EQ(copy_verify_shown(tmux), "Yes");
    }
    EXPECT_EQ(err("zeb"), "");
    {
        e2e::TmuxSession tmux(started(e2e::quote((bin() / "zebcfg").string()), "zebcfg"), work().string());
        set_copy_verify_off(tmux);
    }
    EXPECT_EQ(err("zebcfg"), "");
    // Had zebcfg written to config() instead, this file would still hold the defaults.
    EXPECT_EQ(bytes_of(bin() / "ZEB.INI"), verify_off);
    EXPECT_EQ(bytes_of(config() / "ZEB.INI"), verify_off);
    fs::remove(config() / "ZEB.INI");
    {
        e2e::TmuxSession tmux(started(e2e::quote((bin() / "zeb").string()), "again"), work().string());
        EXPECT_EQ(copy_verify_shown(tmux), "No");
    }
    EXPECT_FALSE(fs::exists(config() / "ZEB.INI")) << "made although one is beside the program";
}

TEST_F(Installed, ASettingsDirectoryThatCannotBeMadeIsSaidAndTheDefaultsAreUsed) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // A regular file stands where the configuration directory should be. Making a directory below
    // it fails with "Not a directory" even for root, whom missing permissions would not stop.
    std::ofstream(work() / "plain") << "";
    const fs::path wanted = work() / "plain" / "zeb";
    e2e::TmuxSession tmux(started(e2e::quote((bin() / "zeb").string()), "zeb",
                                  "XDG_CONFIG_HOME=" + e2e::quote((work() / "plain").string())),
                          work().string());
    ASSERT_TRUE(tmux.wait_for("すべてデフォルト設定にします")) << tmux.screen();
    tmux.send_keys("x");
    ASSERT_TRUE(tmux.wait_for("処理を選んでください。")) << tmux.screen();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    EXPECT_EQ(err("zeb"), "zeb: the settings directory " + wanted.string() + " cannot be made: Not a directory\n");
}

// What a killed save left is listed in ZEBTEMP.JNL beside the ZEB.INI in
// use; each program's start clears the one its rule names, and only it.
TEST_F(Installed, EachProgramSweepsTheJournalBesideTheSettingsInUse) {
    const fs::path xdg = root_ / "xdg";
    fs::create_directories(xdg / "zeb");
    // A record of a process of another boot: gone, so its empty file goes.
    auto journal_listing = [&](const fs::path& journal, const fs::path& file) {
        // Both the listed file and its journal are written anew in each round, because the round
        // before may have cleared them.
        std::ofstream(file) << "";
        std::ofstream(journal) << "999999 0 another-boot 0 0 0 - " << file.parent_path().string() << " "
                               << file.filename().string() << "\n";
    };
    struct Case {
        const char* program;
        const char* arguments;  // each ends the program at once, after its sweep
    };
    const Case programs[] = {{"zeb", "--drive-a missing.img"},
                             {"zebcfg", "--drive-a missing.img"},
                             {"zebimg", "info missing.img"}};
    for (const Case& k : programs) {
        for (const bool beside : {false, true}) {
            const std::string label = std::string(k.program) + (beside ? " beside its ZEB.INI" : " installed");
            // The preceding program's last round left a ZEB.INI here, which would turn the
            // "installed" case into the other one.
            fs::remove(bin() / "ZEB.INI");
            if (beside) std::ofstream(bin() / "ZEB.INI", std::ios::binary) << std::string(88, '\0');
            journal_listing(xdg / "zeb" / "ZEBTEMP.JNL", work() / "left_in_config");
            journal_listing(bin() / "ZEBTEMP.JNL", work() / "left_beside");
            // The cd makes missing.img resolve in work(), where no such file exists, so the
            // program refuses to start.
            const std::string command = "cd " + e2e::quote(work().string()) + " && " +
                                        started(e2e::quote((bin() / k.program).string()) + " " + k.arguments, "run",
                                                "XDG_CONFIG_HOME=" + e2e::quote(xdg.string()));
            // std::system returns a wait status; WEXITSTATUS takes the exit code out of it.
            EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2) << label << ": " << err("run");
            // With a ZEB.INI beside the program, the file listed in bin() goes and this one stays;
            // without one it is the reverse. Checking both shows that the other journal was left
            // alone.
            EXPECT_EQ(fs::exists(work() / "left_in_config"), beside) << label;
            EXPECT_EQ(fs::exists(work() / "left_beside"), !beside) << label;
            EXPECT_FALSE(fs::exists(xdg / "zeb" / "ZEB.INI")) << label << ": a refused start makes no settings";
        }
    }
}

}  // namespace
