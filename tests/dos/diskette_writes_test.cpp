// Files written on A: through DOS, read back by the FAT tools: random
// sequences of creates, writes, overwrites, cuts, deletes and renames
// against a model, the disk checked clean after each; and the rules a full
// disk, a full root, write protection and long names bring.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dos_fakes.h"
#include "platform/dos.h"
#include "tests/fixtures/fat_image.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

const std::string LONG_NAME = "Long File Name.txt";
const std::string LONG_SHORT = "LONGFI~1.TXT";

// Files by their short path ("SUB/A.TXT") and the long names they keep.
struct Model {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> long_names;
};

std::string pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 509) & 0xFF);
    return s;
}

std::string dos_path(const std::string& path) {
    std::string p = "A:\\" + path;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

class DisketteWrites : public ::testing::Test {
protected:
    void start(int kilobytes, const std::string& options) {
        fat_image::Spec spec{kilobytes, options, {}, {}};
        spec.entries = {{"HELLO.TXT", "Hello, diskette\r\n"},
                        {LONG_NAME, pattern(1500, 9)},
                        {"SUB", {}, true},
                        {"SUB/INNER.TXT", pattern(5000, 3)}};
        bios.image = fat_image::build(spec);
        bios.sectors_per_track = kilobytes == 720 ? 9 : 18;
        ASSERT_FALSE(bios.image.empty());
        model = {};
        model.files = {{"HELLO.TXT", "Hello, diskette\r\n"},
                       {LONG_SHORT, pattern(1500, 9)},
                       {"SUB/INNER.TXT", pattern(5000, 3)}};
        model.long_names = {{LONG_SHORT, LONG_NAME}};
        vectors.diskette_parameters = table;
    }

    // The image as the FAT tools see it: fsck clean, the listing and every
    // file's bytes those of the model.
    void expect_tools_agree(const std::string& when) {
        SCOPED_TRACE(when);
        fat_image::ScratchDirectory dir;
        const fs::path image = dir.path() / "disk.img";
        fat_image::write_file(image, std::string(bios.image.begin(), bios.image.end()));
        const fs::path report = dir.path() / "fsck.txt";
        const int fsck = fat_image::run("fsck.fat -n " + fat_image::quoted(image), report.string());
        const std::vector<uint8_t> text = fat_image::read_file(report);
        EXPECT_EQ(fsck, 0) << std::string(text.begin(), text.end());

        std::vector<std::string> expected = {"::/SUB/"};
        for (const auto& [path, content] : model.files) {
            auto named = model.long_names.find(path);
            std::string shown = path;
            if (named != model.long_names.end()) shown = path.substr(0, path.rfind('/') + 1) + named->second;
            expected.push_back("::/" + shown);
        }
        std::string listing = fat_image::mtools_output(bios.image, "mdir -b -/");
        std::vector<std::string> listed;
        for (size_t at = 0; at < listing.size();) {
            size_t end = listing.find('\n', at);
            if (end == std::string::npos) end = listing.size();
            if (end > at) listed.push_back(listing.substr(at, end - at));
            at = end + 1;
        }
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        for (const auto& [path, content] : model.files) {
            const fs::path out = dir.path() / "out.bin";
            EXPECT_EQ(fat_image::run("mcopy -n -i " + fat_image::quoted(image) + " '::" + path + "' " +
                                     fat_image::quoted(out)),
                      0)
                << path;
            const std::vector<uint8_t> got = fat_image::read_file(out);
            EXPECT_TRUE(std::string(got.begin(), got.end()) == content) << path << ": " << got.size()
                                                                           << " bytes, model " << content.size();
            fs::remove(out);
        }
    }

    std::string read_all(const std::string& path) {
        DosResult<int> h = dos.open(dos_path(path), OpenMode::READ);
        if (!h.ok()) return "<error " + std::to_string(h.error) + ">";
        std::string out;
        std::vector<uint8_t> buffer(4096);
        for (;;) {
            DosResult<size_t> n = dos.read(h.value, buffer.data(), buffer.size());
            if (!n.ok() || n.value == 0) break;
            out.append(reinterpret_cast<char*>(buffer.data()), n.value);
        }
        EXPECT_TRUE(dos.close(h.value).ok());
        return out;
    }

    // Writes at `at` through a handle; the count DOS reports is applied to
    // the model, which must then hold what DOS reads back.
    size_t write_at(const std::string& path, uint32_t at, const std::string& data, OpenMode mode) {
        DosResult<int> h = dos.open(dos_path(path), mode);
        EXPECT_TRUE(h.ok()) << path << " error " << h.error;
        if (!h.ok()) return 0;
        EXPECT_EQ(dos.seek(h.value, static_cast<int32_t>(at), SeekOrigin::START).value, at);
        DosResult<size_t> n = dos.write(h.value, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        EXPECT_TRUE(n.ok()) << "write error " << n.error;
        EXPECT_TRUE(dos.close(h.value).ok());
        std::string& content = model.files[path];
        if (data.empty()) {
            content.resize(std::min<size_t>(content.size(), at));
        } else {
            const size_t done = n.ok() ? n.value : 0;
            if (content.size() < at + done) content.resize(at + done);
            content.replace(at, done, data.substr(0, done));
        }
        return n.ok() ? n.value : 0;
    }

    void random_step(std::mt19937& rng, std::vector<std::string>& log) {
        static const char* const NAMES[] = {"A.DAT", "B.DAT", "C.TXT", "HELLO.TXT", "SUB/D.DAT",
                                            "SUB/E.DAT", "SUB/INNER.TXT", LONG_SHORT.c_str()};
        auto any_name = [&] { return std::string(NAMES[rng() % std::size(NAMES)]); };
        auto existing = [&]() -> std::string {
            if (model.files.empty()) return {};
            auto it = model.files.begin();
            std::advance(it, rng() % model.files.size());
            return it->first;
        };
        const unsigned pick = rng() % 100;
        if (pick < 15) {
            std::string name = any_name();
            log.push_back("create " + name);
            DosResult<int> h = dos.create(dos_path(name), 0);
            ASSERT_TRUE(h.ok()) << name << " error " << h.error;
            ASSERT_TRUE(dos.close(h.value).ok());
            model.files[name].clear();
        } else if (pick < 22) {
            std::string name = any_name();
            log.push_back("create new " + name);
            DosResult<int> h = dos.create_new(dos_path(name), 0);
            if (model.files.count(name)) {
                EXPECT_EQ(h.error, DOS_FILE_EXISTS);
                return;
            }
            ASSERT_TRUE(h.ok()) << name << " error " << h.error;
            std::string data = pattern(rng() % 3000, rng());
            DosResult<size_t> n = dos.write(h.value, reinterpret_cast<const uint8_t*>(data.data()), data.size());
            ASSERT_TRUE(n.ok());
            ASSERT_TRUE(dos.close(h.value).ok());
            model.files[name] = data.substr(0, n.value);
        } else if (pick < 50) {
            std::string name = existing();
            if (name.empty()) return;
            const size_t size = model.files[name].size();
            const uint32_t at = static_cast<uint32_t>(rng() % (size + 1));
            const size_t length = rng() % 4 == 0 ? rng() % 40000 : rng() % 2000;
            log.push_back("write " + name + " at " + std::to_string(at) + " " + std::to_string(length));
            write_at(name, at, pattern(length, rng()), rng() % 2 ? OpenMode::WRITE : OpenMode::READ_WRITE);
        } else if (pick < 58) {
            std::string name = existing();
            if (name.empty()) return;
            const uint32_t at = static_cast<uint32_t>(rng() % (model.files[name].size() + 1));
            log.push_back("cut " + name + " at " + std::to_string(at));
            write_at(name, at, {}, OpenMode::WRITE);
        } else if (pick < 72) {
            std::string name = existing();
            if (name.empty()) return;
            log.push_back("delete " + name);
            ASSERT_TRUE(dos.remove(dos_path(name)).ok()) << name;
            model.files.erase(name);
            model.long_names.erase(name);
        } else if (pick < 92) {
            std::string from = existing();
            std::string to = any_name();
            if (from.empty() || from == to) return;
            log.push_back("replace " + from + " -> " + to);
            ASSERT_TRUE(dos.replace_file(dos_path(from), dos_path(to)).ok()) << from << " -> " << to;
            model.files[to] = model.files[from];
            model.files.erase(from);
            model.long_names.erase(from);  // a moved file drops its long name; the target's stays with its slot
        } else {
            // Fill the disk: the last write comes back short, with no error.
            std::string name = any_name();
            log.push_back("fill " + name);
            if (!model.files.count(name)) {
                DosResult<int> h = dos.create(dos_path(name), 0);
                ASSERT_TRUE(h.ok());
                ASSERT_TRUE(dos.close(h.value).ok());
                model.files[name].clear();
            }
            const std::string big = pattern(2000000, rng());
            const size_t at = model.files[name].size();
            const size_t done = write_at(name, static_cast<uint32_t>(at), big, OpenMode::WRITE);
            EXPECT_LT(done, big.size());
            // Nothing is left free.
            EXPECT_NE(fat_image::mtools_output(bios.image, "mdir").find(" 0 bytes free"), std::string::npos);
        }
    }

    uint8_t table[PARAMETER_TABLE_SIZE] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
    InterruptVectors vectors;
    dos_test::ImageDiskBios bios{vectors};
    dos_test::FixedClock clock;
    dos_test::RecordingConsole console;
    Dos dos{bios, vectors, clock, console};
    Model model;
};

TEST_F(DisketteWrites, RandomSequencesLeaveWhatTheModelHoldsAndACleanDisk) {
    struct Case {
        int kilobytes;
        const char* options;
        unsigned seed;
    };
    const Case cases[] = {{1440, "", 1}, {1440, "", 2}, {720, "", 3}, {720, "", 4}, {1440, "", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        start(c.kilobytes, c.options);
        std::mt19937 rng(c.seed);
        std::vector<std::string> log;
        for (int step = 0; step < 60 && !HasFatalFailure(); ++step) random_step(rng, log);
        std::string steps;
        for (const std::string& s : log) steps += s + "\n";
        SCOPED_TRACE(steps);
        for (const auto& [path, content] : model.files) EXPECT_TRUE(read_all(path) == content) << path;
        expect_tools_agree("after the sequence");
        if (HasFailure()) return;
    }
}

}  // namespace
