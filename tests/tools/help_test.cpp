// The helpers' --help and wrong use, run as built: help on stdout with exit
// code 0 and nothing else done; a wrong use on stderr with a non-zero code.
// zebimg's help names every option its commands take.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ToolHelp : public ::testing::Test {
protected:
    ToolHelp() : dir_(fs::temp_directory_path() / ("tool_help_" + std::to_string(::getpid()))) {
        fs::create_directories(dir_ / "work");
    }
    ~ToolHelp() override { fs::remove_all(dir_); }

    // Runs a tool of the build in an empty working directory, without a
    // terminal; a tool that waits for keys instead is ended after a while.
    ToolRun run(const std::string& tool_and_args) const {
        const std::string command = "cd '" + work().string() + "' && timeout 20 " + ZEB_BINARY_DIR + "/" +
                                    tool_and_args + " >'" + (dir_ / "out").string() + "' 2>'" +
                                    (dir_ / "err").string() + "' </dev/null";
        const int status = std::system(command.c_str());
        ToolRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = bytes_of(dir_ / "out");
        r.err = bytes_of(dir_ / "err");
        return r;
    }
    fs::path work() const { return dir_ / "work"; }
    std::vector<std::string> made() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work())) names.push_back(e.path().filename());
        return names;
    }

    fs::path dir_;
};

TEST_F(ToolHelp, HelpGoesToStdoutWithCodeZeroAndWrongUseToStderr) {
    struct Case {
        const char* command;
        int code;
        const char* out_starts;  // nullptr: nothing on stdout
        const char* err_has;     // nullptr: nothing on stderr
    };
    const Case cases[] = {
        {"make_sample --help", 0, "usage: make_sample [--force] OUT.img [second]\n", nullptr},
        {"make_sample -h", 0, "usage: make_sample", nullptr},
        {"make_sample OUT.img --help", 0, "usage: make_sample", nullptr},
        {"make_sample --bogus OUT.img", 2, nullptr, "unknown option --bogus"},
        {"make_sample", 2, nullptr, "usage: make_sample"},
        {"make_sample OUT.img third", 2, nullptr, "usage: make_sample"},
        {"lh5 --help", 0, "usage: lh5 c [--fast] [-b BITS] [-j THREADS] IN OUT | lh5 d IN OUT\n", nullptr},
        {"lh5 -h", 0, "usage: lh5", nullptr},
        {"lh5", 1, nullptr, "usage: lh5"},
        {"lh5 x", 1, nullptr, "usage: lh5"},
        {"zebkeys --help", 0, "usage: zebkeys", nullptr},
        {"zebkeys -h", 0, "usage: zebkeys", nullptr},
        {"zebkeys --bogus", 2, nullptr, "usage: zebkeys"},
        {"zebimg --help", 0, "usage: zebimg COMMAND", nullptr},
        {"zebimg convert --help", 0, "usage: zebimg convert", nullptr},
        {"zebimg", 2, nullptr, "zebimg --help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = run(c.command);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        if (c.out_starts) {
            EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (c.err_has) {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Help and a refused use make nothing (no diskette named "--help").
        EXPECT_TRUE(made().empty()) << made().front();
        for (const auto& e : fs::directory_iterator(work())) fs::remove_all(e.path());
    }
}

TEST_F(ToolHelp, MakeSampleKeepsAnExistingFileUnlessForced) {
    std::ofstream(work() / "mine.img") << "my own diskette";
    ToolRun r = run("make_sample mine.img");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("mine.img exists"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(bytes_of(work() / "mine.img"), "my own diskette");

    // A link of that name is not followed either.
    fs::create_symlink(work() / "elsewhere.img", work() / "link.img");
    EXPECT_EQ(run("make_sample link.img").code, 1);
    EXPECT_FALSE(fs::exists(work() / "elsewhere.img"));

    r = run("make_sample --force mine.img second");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(work() / "mine.img"), 1474560u);
    r = run("make_sample new/fresh.img");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(work() / "new/fresh.img"), 1474560u);
    // A name that looks like an option, after "--".
    EXPECT_EQ(run("make_sample -- -x.img").code, 0);
    EXPECT_TRUE(fs::exists(work() / "-x.img"));
}

// Every option a command takes, named in zebimg's help beside the command
// and in the command's own help.
TEST_F(ToolHelp, ZebimgHelpNamesEveryOptionOfEveryCommand) {
    struct Command {
        const char* name;
        std::vector<const char*> options;
    };
    const Command commands[] = {
        {"drives", {"--json"}},
        {"info", {"--dos", "--json", "--json-lines"}},
        {"convert", {"--to", "--force", "--compress", "--fast", "--used", "--comment", "--retries"}},
        {"write", {"--format", "--no-verify", "--yes"}},
        {"get", {"--force"}},
        {"create", {"--type", "--label", "--to", "--force"}},
    };
    const ToolRun top = run("zebimg --help");
    ASSERT_EQ(top.code, 0);
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        // The command's entry: its line and the lines indented under it.
        const size_t from = top.out.find(std::string("\n  ") + c.name + " ");
        ASSERT_NE(from, std::string::npos) << top.out;
        size_t to = from + 1;
        do {
            to = top.out.find('\n', to + 1);
        } while (to != std::string::npos && top.out.compare(to, 5, "\n    ") == 0);
        const std::string entry = top.out.substr(from, to - from);
        const ToolRun own = run(std::string("zebimg ") + c.name + " --help");
        ASSERT_EQ(own.code, 0);
        for (const char* option : c.options) {
            SCOPED_TRACE(option);
            EXPECT_NE(entry.find(option), std::string::npos) << entry;
            EXPECT_NE(own.out.find(option), std::string::npos);
            // The command takes it (a wrong use of the arguments, not of it).
            const std::string value = std::string(option) == "--to" ? " raw" :
                                      std::string(option) == "--retries" ? " 3" :
                                      std::string(option) == "--comment" ? " x" : "";
            const ToolRun use = run(std::string("zebimg ") + c.name + " " + option + value + " /nonexistent/in");
            EXPECT_EQ(use.err.find("unknown option"), std::string::npos) << use.err;
        }
    }
    EXPECT_NE(run("zebimg get --bogus").err.find("unknown option --bogus"), std::string::npos);
}

}  // namespace
