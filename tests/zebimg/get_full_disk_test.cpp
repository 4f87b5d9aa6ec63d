// zebimg get onto a disk that fills up part way (a small tmpfs): it stops
// at the file that does not fit, leaves nothing of that file, and names
// what was copied and what was not. The real binary, as root (to mount);
// skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "tests/fixtures/loop_device.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// A tmpfs of 256 KiB at `at`, in the test process's own mount namespace,
// so it goes with the process however the test ends.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) {
        fs::create_directory(at);
        if (::geteuid() == 0 && loop_fixture::in_private_mount_namespace() &&
            ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") == 0)
            path_ = at;
    }
    ~SmallDisk() {
        if (!path_.empty()) (void)::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return !path_.empty(); }

private:
    fs::path path_;
};

// Everything under dir, hidden names too, with each file's bytes.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_directory()) {
            found[name + "/"] = "";
        } else {
            const auto bytes = fat_image::read_file(e.path());
            found[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return found;
}

// The names of such a tree, for a message.
std::string names_of(const std::map<std::string, std::string>& tree) {
    std::string names;
    for (const auto& [name, bytes] : tree) names += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return names;
}

// bindfs makes no unnamed files: over the small disk, a new file is made
// under a temporary name beside its target. Unmounted when this ends (and
// with the test's mount namespace, however it ends).
class WithoutUnnamedFiles {
public:
    WithoutUnnamedFiles(const fs::path& below, const fs::path& at) {
        fs::create_directory(at);
        if (fat_image::run("bindfs " + fat_image::quoted(below) + " " + fat_image::quoted(at)) == 0) path_ = at;
    }
    ~WithoutUnnamedFiles() {
        // A file still open there makes the unmount busy; detached lazily,
        // the daemon still ends when the last use does.
        if (!path_.empty() && fat_image::run("fusermount3 -u " + fat_image::quoted(path_)) != 0)
            (void)fat_image::run("fusermount3 -u -z " + fat_image::quoted(path_));
    }
    WithoutUnnamedFiles(const WithoutUnnamedFiles&) = delete;
    WithoutUnnamedFiles& operator=(const WithoutUnnamedFiles&) = delete;
    bool mounted() const { return !path_.empty(); }

private:
    fs::path path_;
};

TEST(GetFullDisk, StopsAtTheFileThatDoesNotFitAndSaysWhatWasCopied) {
    if (::geteuid() != 0) GTEST_SKIP() << "a full disk here is a small tmpfs, which only root can mount";
    fat_image::ScratchDirectory dir;
    // In the order get copies them; D.BIN is larger than the disk.
    std::vector<fat_image::Entry> entries = {{"A.TXT", content(20000, 1)},
                                             {"B.TXT", content(20000, 2)},
                                             {"SUB", {}, true},
                                             {"SUB/C.TXT", content(20000, 3)},
                                             {"D.BIN", content(600000, 4)}};
    for (const char* name : {"E.TXT", "F.TXT", "G.TXT", "H.TXT", "I.TXT", "J.TXT", "K.TXT"})
        entries.push_back({name, content(100, name[0])});
    const fs::path image = dir.path() / "a.img";
    ASSERT_TRUE(fat_image::build_file({1440, {}, {}, entries}, image));
    const bool have_bindfs = fat_image::run("command -v bindfs") == 0;

    struct Case {
        const char* name;
        bool force;         // over an old D.BIN
        bool named;         // no unnamed files where it writes
        const char* then;   // after the name and the reason
    };
    const Case cases[] = {
        {"new files, made unnamed", false, false, "nothing of it is left"},
        {"new files, made under a temporary name", false, true, "nothing of it is left"},
        {"--force over an old D.BIN", true, false, "the file there is kept as it was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.named && !have_bindfs) {
            std::cout << "[ skipped ] " << c.name << ": no bindfs here\n";
            continue;
        }
        const SmallDisk disk(dir.path() / "small");
        ASSERT_TRUE(disk.mounted()) << "no tmpfs mount here";
        std::optional<WithoutUnnamedFiles> bind;
        if (c.named) {
            bind.emplace(dir.path() / "small", dir.path() / "out");
            ASSERT_TRUE(bind->mounted()) << "bindfs did not mount";
        }
        const fs::path out = dir.path() / (c.named ? "out" : "small");
        std::map<std::string, std::string> expected = {{"A.TXT", content(20000, 1)},
                                                       {"B.TXT", content(20000, 2)},
                                                       {"SUB/", ""},
                                                       {"SUB/C.TXT", content(20000, 3)}};
        if (c.force) {
            fat_image::write_file(out / "D.BIN", "old");
            expected["D.BIN"] = "old";
        }
        std::vector<std::string> args = {"get", image.string(), "/", out.string()};
        if (c.force) args.insert(args.begin() + 1, "--force");
        const Result run = run_binary(args, dir.path());
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "zebimg: " + (out / "D.BIN").string() + ": No space left on device; " + c.then +
                               "\nzebimg: copied 3 of 11 files (A.TXT, B.TXT, SUB/C.TXT); not copied: D.BIN, "
                               "E.TXT, F.TXT, G.TXT, H.TXT and 3 more\n");
        // Nothing past the failure either, though E.TXT would fit.
        const auto after = tree_of(out);
        EXPECT_TRUE(after == expected) << names_of(after);

        if (c.force) continue;
        // One file alone needs no list.
        const Result one = run_binary({"get", image.string(), "D.BIN", out.string()}, dir.path());
        EXPECT_EQ(one.code, 2);
        EXPECT_EQ(one.err, "zebimg: " + (out / "D.BIN").string() + ": No space left on device; " + c.then + "\n");
        const auto then = tree_of(out);
        EXPECT_TRUE(then == expected) << names_of(then);
    }
}

}  // namespace
