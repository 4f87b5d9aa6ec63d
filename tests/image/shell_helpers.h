/*
 * Moves byte vectors to and from disk, runs shell commands and provides a scratch directory that
 * lasts as long as its owner. A test writes its input into a TempDir, passes the path to run, and
 * checks the captured output or reads back a file the command made. The tool lookup goes through
 * run as well, so it too starts a shell.
 */
#pragma once
// Files and shell commands for the codec tests that check our streams
// against other programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace codec_test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT needs a void function and leaves only this one: the test is marked failed, but its
    // caller carries on.
    ASSERT_TRUE(f.good()) << path;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs a shell command; its standard output and exit status.
inline std::pair<std::vector<uint8_t>, int> run(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return {out, -1};
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    // This is the wait status, not the bare exit code: on Linux an exit code of 1 arrives as 256.
    // Zero still means success.
    return {out, pclose(p)};
}

inline bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null 2>&1").second == 0; }

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("zeb_codec_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                              "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the directory while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace codec_test
