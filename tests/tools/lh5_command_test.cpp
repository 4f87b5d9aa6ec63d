// The lh5 command: exit codes, one-line messages, round trips through files,
// and an output file that is only ever replaced by a complete one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the built lh5 command through the shell on files in a scratch folder and checks its exit
// code, its messages and the files it leaves. Good input is compressed and decompressed again,
// with varying dictionary sizes, match finders and thread counts, and the bytes are compared. Bad
// arguments, damaged streams, failing writes and an output that is also the input must all end
// with code 1. The tests that list the folder afterwards also catch stray files left beside the
// output.
struct CommandRun {
    // Stays -1 when the shell could not be started or did not exit normally, so a crash is not
    // taken for a refusal with code 1.
    int code;
    std::string output;
};

// Runs lh5 through the shell, after `shell` (commands that set limits).
CommandRun lh5(const std::string& args, const std::string& shell = {}) {
    // The text in `shell` comes first, so a umask or ulimit in it is inherited by lh5. The closing
    // 2>&1 binds to the last command of the line, which is another program when args holds a pipe.
    std::string command = shell + std::string(ZEB_BINARY_DIR) + "/lh5 " + args + " 2>&1";
    CommandRun run{-1, {}};
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
        // The output is read to its end before this wait, so the command cannot block on a full
        // pipe.
        int status = pclose(p);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// The folder is named after the process id and removed after each test, so the next test in the
// same process starts with an empty one.
class Lh5Command : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lh5_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // Truncates and rewrites an existing file in place, so a hard link or symlink to it still
    // leads to the new bytes. The stream closes at the end of the statement, before any lh5 run
    // that follows.
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Sorted, because a directory is listed in no set order and the tests compare whole lists.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path dir_;
};

TEST_F(Lh5Command, RoundTripForEveryDictionarySize) {
    std::string text;
    // The lines repeat after 97 of them, or 2124 bytes. That distance is more than 1024 or 2048
    // bytes and less than 4096 or 8192, so the smaller dictionaries cannot reach back a whole
    // period and the larger ones can.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of a diskette\n";
    write("in.txt", text);
    for (std::string finder : {"", "--fast "})
    for (int bits : {10, 11, 12, 13}) {
        SCOPED_TRACE(finder + std::to_string(bits));
        CommandRun c = lh5("c " + finder + "-b " + std::to_string(bits) + " " + path("in.txt") + " " + path("s.lh5"));
        ASSERT_EQ(c.code, 0) << c.output;
        // The round trip alone would also pass for a plain copy; this bound, 16422 bytes for a
        // text of 65690, shows that the stream was compressed.
        EXPECT_LT(fs::file_size(dir_ / "s.lh5"), text.size() / 4);
        // The decoder is not told the dictionary size or the finder, so one way of calling it must
        // read all eight streams.
        CommandRun d = lh5("d " + path("s.lh5") + " " + path("out.txt"));
        ASSERT_EQ(d.code, 0) << d.output;
        EXPECT_EQ(read("out.txt"), text);
    }
}

TEST_F(Lh5Command, AnyNumberOfThreadsWritesTheSameStream) {
    std::string text;
    // Since 1013 is prime and does not divide 7919, the numbers run through all values below 1013
    // in scattered order (0, 828, 643 and so on) before they repeat.
    for (int i = 0; i < 20000; ++i) text += "entry " + std::to_string(i * 7919 % 1013) + " of the directory\n";
    write("in.txt", text);
    std::string tree;
    // The empty finder must come first: its stream is kept in `tree` for the --fast pass to be
    // compared with.
    for (std::string finder : {"", "--fast "}) {
        ASSERT_EQ(lh5("c " + finder + "-j 1 " + path("in.txt") + " " + path("one.lh5")).code, 0);
        // Made without -b, while the runs below give -b 13, so their equality also holds the
        // default dictionary size to 13 bits.
        const std::string one = read("one.lh5");
        if (finder.empty()) tree = one;
        else EXPECT_NE(one, tree) << "--fast finds its matches another way";
        for (const char* j : {"2", "7", "64"}) {
            CommandRun c = lh5("c " + finder + "-b 13 -j " + j + " " + path("in.txt") + " " + path("many.lh5"));
            ASSERT_EQ(c.code, 0) << c.output;
            EXPECT_EQ(read("many.lh5"), one) << finder << j << " threads";
        }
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
    // The values 9 and 14 lie just outside the 10 to 13 that the round trip uses. The rest covers
    // a missing or unknown command, bad thread counts, unreadable input, an output folder that
    // does not exist, and damaged streams.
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
        // Must stop here on empty output: size() - 1 would wrap round to npos, the very value find
        // returns when there is no newline, and the next check would pass.
        ASSERT_FALSE(r.output.empty()) << args;
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << args << ": " << r.output;
    }
}

TEST_F(Lh5Command, InputAndOutputThatAreOneFileAreRefusedAndKept) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "track " + std::to_string(i) + "\n";
    write("x.img", text);
    ASSERT_EQ(lh5("c " + path("x.img") + " " + path("s.lh5")).code, 0);
    const std::string stream = read("s.lh5");
    // A hard link has a path of its own but the same inode, so comparing path names would not show
    // that the two are one file.
    fs::create_hard_link(dir_ / "x.img", dir_ / "x-link.img");
    fs::create_symlink(dir_ / "s.lh5", dir_ / "s-symlink.lh5");
    const std::string cases[] = {
        "d " + path("s.lh5") + " " + path("s.lh5"),
        "c " + path("x.img") + " " + path("x.img"),
        "c " + path("x.img") + " " + path("x-link.img"),
        "c -j 2 " + path("x-link.img") + " " + path("x.img"),
        "d " + path("s.lh5") + " " + path("s-symlink.lh5"),
        "d " + path("s-symlink.lh5") + " " + dir_.string() + "/./s.lh5",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        // Rewritten in place: the links stay links.
        write("x.img", text);
        // Both files are restored before every case, so damage done by one does not show up as a
        // failure of the next.
        write("s.lh5", stream);
        CommandRun r = lh5(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.output.find("same file"), std::string::npos) << r.output;
        EXPECT_TRUE(read("x.img") == text);
        EXPECT_TRUE(read("s.lh5") == stream);
    }
    // No other name may appear: a refused run leaves no partial or temporary file.
    EXPECT_EQ(names(), (std::vector<std::string>{"s-symlink.lh5", "s.lh5", "x-link.img", "x.img"}));
}

// A failure at any point leaves OUT as it was (or absent) and no other file
// behind; a success replaces it whole.
TEST_F(Lh5Command, FailuresLeaveTheOutputAsItWas) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "cluster " + std::to_string(i * 7919 % 65521) + "\n";
    write("in.txt", text);
    ASSERT_EQ(lh5("c " + path("in.txt") + " " + path("whole.lh5")).code, 0);
    const std::string whole = read("whole.lh5");
    write("cut.lh5", whole.substr(0, whole.size() / 2));
    write("corrupt.lh5", std::string(16, '\xff'));
    // Writes past 4 KiB fail (the signal ignored, a write gives EFBIG).
    const std::string small_files = "trap '' XFSZ; ulimit -f 8; ";
    // The arguments stop short of OUT, which the loop appends, so each case runs both with and
    // without a file already there.
    struct Case {
        std::string args;
        std::string shell;
    };
    // The first two fail on the stream they read, the last two on the output they write, once
    // while decompressing and once while compressing with three threads.
    const Case cases[] = {
        {"d " + path("corrupt.lh5"), ""},
        {"d " + path("cut.lh5"), ""},
        {"d " + path("whole.lh5"), small_files},
        {"c -j 3 " + path("in.txt"), small_files},
    };
    const std::vector<std::string> before = {"corrupt.lh5", "cut.lh5", "in.txt", "whole.lh5"};
    for (const Case& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(c.shell + c.args + (existing ? " over an existing OUT" : ""));
            // Clears what the previous round left; removing a file that is absent is no error.
            fs::remove(dir_ / "out");
            if (existing) write("out", "kept as it was");
            CommandRun r = lh5(c.args + " " + path("out"), c.shell);
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
            EXPECT_TRUE(fs::exists(dir_ / "out") == existing);
            std::vector<std::string> expected = before;
            if (existing) {
                // Goes before the last entry, whole.lh5, which keeps the list in the sorted order
                // that names() returns.
                expected.insert(expected.end() - 1, "out");
                EXPECT_EQ(read("out"), "kept as it was");
            }
            EXPECT_EQ(names(), expected);
        }
    }
    fs::remove(dir_ / "out");

    // Successes over an existing OUT (read-only, even) replace it whole and
    // keep its permission bits.
    write("out", std::string(100000, 'o'));
    // Mode 0440: opening this file for writing is refused to any user but root, so the run has to
    // succeed without the write bit.
    fs::permissions(dir_ / "out", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(lh5("d " + path("whole.lh5") + " " + path("out")).code, 0);
    EXPECT_TRUE(read("out") == text);
    EXPECT_EQ(fs::status(dir_ / "out").permissions(), fs::perms::owner_read | fs::perms::group_read);
    // OUT now holds the full text, which is longer than the stream, so bytes left over from the
    // old contents would show in the comparison.
    ASSERT_EQ(lh5("c " + path("in.txt") + " " + path("out")).code, 0);
    EXPECT_TRUE(read("out") == whole);
    fs::remove(dir_ / "out");
    EXPECT_EQ(names(), before);
    // A new OUT gets the bits any new file gets.
    ASSERT_EQ(lh5("d " + path("whole.lh5") + " " + path("out"), "umask 027; ").code, 0);
    // New files are asked for with 0666, and a umask of 027 takes that to 0640.
    EXPECT_EQ(fs::status(dir_ / "out").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(dir_ / "out");

    // An OUT that is no regular file is written as it is.
    CommandRun to_pipe = lh5("d " + path("whole.lh5") + " /dev/stdout 2>/dev/null | cmp - " + path("in.txt"));
    // The code is that of cmp, the last command of the pipe: 0 means that the bytes lh5 sent
    // through /dev/stdout equal in.txt.
    EXPECT_EQ(to_pipe.code, 0) << to_pipe.output;
}

}  // namespace
