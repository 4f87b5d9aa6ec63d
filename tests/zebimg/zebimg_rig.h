/*
 * Runs zebimg either inside the test process or as the built program, and hands back its exit code
 * and both output streams in the same form. Around that it makes the input: repeatable file
 * contents, DOS diskettes built through mkfs.fat, and a table of formats whose diskettes are built
 * on request. Small helpers turn diskettes into raw bytes, write them to files and list a
 * directory. Callers supply the directory, usually a scratch one, and keep it alive while they use
 * the paths.
 */
#pragma once
// Running zebimg in the test process on files in a scratch directory, and
// the diskettes of every format the tests convert.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "types/format_table.h"
#include "platform/floppy/raw_image.h"
#include "tests/disk/rig.h"
#include "tests/fixtures/fat_image.h"
#include "zebimg/commands.h"

namespace zebimg_rig {

namespace fs = std::filesystem;
using platform::floppy::Diskette;

// For run_binary, code is -1 when the command did not exit normally.
struct Result {
    int code = 0;
    std::string out;
    std::string err;
};

// The output is collected in memory, so nothing reaches the test's own stdout or stderr; args
// start at the command, without a program name.
inline Result run_tool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    zebimg::Streams io{out, err, false};
    Result run;
    run.code = zebimg::run_zebimg(args, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The same size and seed give the same bytes. i * 7 alone repeats every 256 bytes, which would
// make all sectors alike; i / 300 shifts the pattern as it goes. With seed 1, byte 0 is 13, byte 1
// is 20 and byte 300 is (2100 + 1 + 13) & 0xFF = 66.
inline std::string content(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 300 + seed * 13) & 0xFF);
    return s;
}

// The built binary, run by the shell with stdout and stderr caught (in
// dir); `before` goes in front of it ("timeout 10", a wrapper).
inline Result run_binary(const std::vector<std::string>& args, const fs::path& dir, const std::string& before = {}) {
    // Only the program and its arguments are quoted; `before` goes in as it is, so the shell
    // splits it into words.
    std::string line = before + (before.empty() ? "" : " ") + fat_image::quoted(fs::path(ZEB_BINARY_DIR) / "zebimg");
    for (const std::string& a : args) line += " " + fat_image::quoted(a);
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    const int status = std::system((line + " >" + fat_image::quoted(out) + " 2>" + fat_image::quoted(err)).c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto o = fat_image::read_file(out);
    const auto e = fat_image::read_file(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    fs::remove(out);
    fs::remove(err);
    return r;
}

// A DOS diskette of mkfs.fat's making with two files.
inline Diskette dos_diskette(int kb, const std::string& options = {}) {
    // `options` is passed on for mkfs.fat, as the JPN2HD entry below does to get 1024-byte
    // sectors.
    fat_image::Spec spec{kb, options, {}, {{"NOTE.TXT", content(3000, 1)}, {"DATA.BIN", content(25000, 2)}}};
    return rig::from_raw(fat_image::build(spec));
}

struct Format {
    const char* name;
    int kind;
    std::function<Diskette()> make;
};

// A diskette of each of the seven formats.
inline const std::vector<Format>& formats() {
    // Built once, at the first call. The entries hold functions, so a diskette is made only when a
    // test calls make, and each call makes a new one.
    static const std::vector<Format> all = {
        {"720KB", disk::FORMAT_720K, [] { return dos_diskette(720); }},
        {"1.2MB", disk::FORMAT_1200K, [] { return dos_diskette(1200); }},
        {"1.44MB", disk::FORMAT_1440K, [] { return dos_diskette(1440); }},
        {"JPN2HD", disk::FORMAT_JPN2HD,
         [] { return dos_diskette(1232, "-F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE"); }},
        {"512/18", disk::FORMAT_512_18, [] { return rig::plain_diskette(80, 18, 2, 0); }},
        {"512/9", disk::FORMAT_512_9, [] { return rig::plain_diskette(80, 9, 2, 0, platform::floppy::Density::DD); }},
        {"1024/8", disk::FORMAT_1024_8, [] { return rig::plain_diskette(77, 8, 3, 0); }},
    };
    return all;
}

inline std::vector<uint8_t> raw_bytes(const Diskette& d) {
    // A function that returns a value cannot use ASSERT, so a failed save marks the test failed
    // and gives an empty vector.
    auto bytes = platform::floppy::save_raw(d);
    EXPECT_TRUE(bytes.ok()) << bytes.error;
    return bytes.ok() ? *bytes.value : std::vector<uint8_t>{};
}

inline void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fat_image::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    // Directory order is unspecified, so the names are sorted to compare with a fixed list.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zebimg_rig
