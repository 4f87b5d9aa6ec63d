/*
 * Gives each test a directory of its own and moves whole files in and out of it as byte vectors. A
 * test usually writes pattern_bytes to a path from ScratchDir::file, runs the code, then compares
 * read_bytes with what it wrote. The file helpers report no errors; a missing file reads as empty.
 */
#pragma once
// Shared helpers of the diskette tests: scratch directories, patterned
// images and a short way to call the disk BIOS.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace floppy_test {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zeb-floppy-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, terminated copy.
        name.push_back('\0');
        path_ = mkdtemp(name.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> pattern_bytes(size_t size, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // 512 * 7 is a multiple of 256, so the first term repeats in every sector; the second adds
        // 13 per sector to tell neighbours apart.
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9) * 13 + seed);
    }
    return bytes;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int run(const std::string& command) {
    int status = std::system(("PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1").c_str());
    // -1 means the shell did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace floppy_test
