// The lh5 command: exit codes, one-line messages, round trips through files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CommandRun {
    int code;
    std::string output;
};

CommandRun lh5(const std::string& args) {
    std::string command = std::string(ZEB_BINARY_DIR) + "/lh5 " + args + " 2>&1";
    CommandRun run{-1, {}};
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
        int status = pclose(p);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

class Lh5Command : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lh5_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

TEST_F(Lh5Command, RoundTripForEveryDictionarySize) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of a diskette\n";
    write("in.txt", text);
    for (int bits : {10, 11, 12, 13}) {
        SCOPED_TRACE(bits);
        CommandRun c = lh5("c -b " + std::to_string(bits) + " " + path("in.txt") + " " + path("s.lh5"));
        ASSERT_EQ(c.code, 0) << c.output;
        EXPECT_LT(fs::file_size(dir_ / "s.lh5"), text.size() / 4);
        CommandRun d = lh5("d " + path("s.lh5") + " " + path("out.txt"));
        ASSERT_EQ(d.code, 0) << d.output;
        EXPECT_EQ(read("out.txt"), text);
    }
}

TEST_F(Lh5Command, AnyNumberOfThreadsWritesTheSameStream) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "entry " + std::to_string(i * 7919 % 1013) + " of the directory\n";
    write("in.txt", text);
    ASSERT_EQ(lh5("c -j 1 " + path("in.txt") + " " + path("one.lh5")).code, 0);
    const std::string one = read("one.lh5");
    for (const char* j : {"2", "7", "64"}) {
        CommandRun c = lh5(std::string("c -b 13 -j ") + j + " " + path("in.txt") + " " + path("many.lh5"));
        ASSERT_EQ(c.code, 0) << c.output;
        EXPECT_EQ(read("many.lh5"), one) << j << " threads";
    }
}

TEST_F(Lh5Command, BadUseAndBadInputExitWithOneLine) {
    write("in.txt", "some text");
    // A block of 65535 symbols whose code-length table claims 31 entries.
    write("corrupt.lh5", std::string(16, '\xff'));
    // The stream of "some text" but for its last byte.
    ASSERT_EQ(lh5("c " + path("in.txt") + " " + path("whole.lh5")).code, 0);
    const std::string whole = read("whole.lh5");
    write("cut.lh5", whole.substr(0, whole.size() - 1));
    const std::string cases[] = {
        "",
        "x " + path("in.txt") + " " + path("o"),
        "c -b 9 " + path("in.txt") + " " + path("o"),
        "c -b 14 " + path("in.txt") + " " + path("o"),
        "c -j 0 " + path("in.txt") + " " + path("o"),
        "c -j x " + path("in.txt") + " " + path("o"),
        "c " + path("missing") + " " + path("o"),
        "d " + path("missing") + " " + path("o"),
        "c " + path("in.txt") + " " + path("no/such/dir/o"),
        "d " + path("corrupt.lh5") + " " + path("o"),
        "d " + path("cut.lh5") + " " + path("o"),
    };
    for (const auto& args : cases) {
        CommandRun r = lh5(args);
        EXPECT_EQ(r.code, 1) << args << ": " << r.output;
        ASSERT_FALSE(r.output.empty()) << args;
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << args << ": " << r.output;
    }
}

}  // namespace
