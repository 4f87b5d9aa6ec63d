// Files written on A: through DOS, read back by the FAT tools: random
// sequences of creates, writes, overwrites, cuts, deletes and renames
// against a model, the disk checked clean after each; and the rules a full
// disk, a full root, write protection and long names bring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos_fakes.h"
#include "platform/dos.h"
#include "platform/dos/diskette_drive.h"
#include "tests/fixtures/fat_image.h"

using namespace platform;
using platform::dos::Components;
namespace fs = std::filesystem;

namespace {

// Drives file and directory calls against a diskette image in memory and keeps a model of what the
// disk should hold. Calls go through Dos, or straight to a DisketteDrive for directories, and both
// reach the same image through one BIOS fake. The model is updated from the counts and errors the
// calls report, then compared with what fsck.fat, mdir and mcopy find in the image. The BIOS fake
// can also keep a copy of the image after each write, which lets a test judge every state in
// between. Each test must call start() first, since it fills both the image and the model.
const std::string LONG_NAME = "Long File Name.txt";
// The short alias of the name above: spaces dropped, upper case, the first six characters, then
// ~1. DOS calls and model keys use this form, and only the mdir listing is compared with the long
// one.
const std::string LONG_SHORT = "LONGFI~1.TXT";

// Files by their short path ("SUB/A.TXT") and the long names they keep.
struct Model {
    // Keyed by short path with forward slashes and no drive, the form mtools takes after "::/";
    // dos_path() turns it into the DOS form.
    std::map<std::string, std::string> files;
    // From short path to the long last component alone, without its directory. An entry must go
    // when its file is deleted or moved away, or a later file of that short name would be expected
    // under the long one.
    std::map<std::string, std::string> long_names;
    // Full paths without a trailing slash, such as "SUB/D2", so a file's parent can be looked up
    // by cutting its path at the last slash.
    std::set<std::string> directories;
};

// The i / 509 term keeps sectors apart. Without it the bytes repeat every 256, and all 512-byte
// sectors would be equal, so a swapped sector would go unnoticed. With seed 9, byte 0 is 63 and
// byte 512 is 64.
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

// The image after every sector written, as a kill at that moment leaves it.
class SnapshotBios : public dos_test::ImageDiskBios {
public:
    using ImageDiskBios::ImageDiskBios;
    // The write is carried out first and copied afterwards, so a snapshot holds its effect. A
    // failed write adds none, and a request for several sectors would add just one.
    platform::DiskReply call(const platform::DiskRequest& r) override {
        platform::DiskReply reply = ImageDiskBios::call(r);
        if (recording && r.function == platform::DISK_WRITE && reply.status == platform::DISK_OK) {
            snapshots.push_back(image);
        }
        return reply;
    }
    // Off by default because each snapshot is a whole image, about 1.4 MB; it is switched on only
    // around the step under test.
    bool recording = false;
    std::vector<std::vector<uint8_t>> snapshots;
};

// Returns what running fsck.fat gives, 0 for a clean disk. With -n it only reports and repairs
// nothing.
int fsck_status(const std::vector<uint8_t>& image) {
    fat_image::ScratchDirectory dir;
    const fs::path file = dir.path() / "disk.img";
    fat_image::write_file(file, std::string(image.begin(), image.end()));
    return fat_image::run("fsck.fat -n " + fat_image::quoted(file));
}

// What fsck.fat holds against the image beyond lost clusters: a chain
// longer than its file, unused clusters, FAT copies one write apart.
std::string worse_than_lost_clusters(const std::vector<uint8_t>& image) {
    // The exit status is of no use here, since lost clusters alone already make it nonzero. The
    // report is captured instead, and every line that is not known to be harmless is returned, so
    // an empty string means nothing worse was found.
    fat_image::ScratchDirectory dir;
    const fs::path file = dir.path() / "disk.img";
    fat_image::write_file(file, std::string(image.begin(), image.end()));
    const fs::path out = dir.path() / "fsck.txt";
    (void)fat_image::run("fsck.fat -n " + fat_image::quoted(file), out.string());
    const std::vector<uint8_t> bytes = fat_image::read_file(out);
    const std::string text(bytes.begin(), bytes.end());
    // Matched as beginnings of lines. The lone slash accepts the lines that name a file by its
    // path; the complaint about that file stands on a line of its own and is judged separately.
    static const char* const FINE[] = {"fsck.fat ", "Reclaimed ", "Leaving filesystem unchanged", "  Truncating file to ",
                                       "FATs differ but appear to be intact", "  Using first FAT", "/"};
    std::string worse;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The last line may lack a newline; it then runs to the end of the text, and the step past
        // it ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        bool fine = line.empty() || line.find(file.string()) == 0 || line.find("cluster chain length is > ") != std::string::npos;
        // rfind with position 0 can match only at the start of the line, so a harmless phrase in
        // the middle of a complaint does not excuse it.
        for (const char* f : FINE) fine = fine || line.rfind(f, 0) == 0;
        if (!fine) worse += line + "\n";
    }
    return worse;
}


class DisketteWrites : public ::testing::Test {
protected:
    // Builds the image and sets the model to the same content; a file added to one must be added
    // to the other. It may be called several times in one test, so the model is emptied first and
    // nothing from the case before remains.
    void start(int kilobytes, const std::string& options) {
        fat_image::Spec spec{kilobytes, options, {}, {}};
        spec.entries = {{"HELLO.TXT", "Hello, diskette\r\n"},
                        {LONG_NAME, pattern(1500, 9)},
                        {"SUB", {}, true},
                        {"SUB/INNER.TXT", pattern(5000, 3)}};
        bios.image = fat_image::build(spec);
        // Must agree with the image's format, since the fake turns head, track and sector into an
        // offset with it: 9 for 720 KB, 18 for the 1440 KB images.
        bios.sectors_per_track = kilobytes == 720 ? 9 : 18;
        ASSERT_FALSE(bios.image.empty());
        model = {};
        model.files = {{"HELLO.TXT", "Hello, diskette\r\n"},
                       {LONG_SHORT, pattern(1500, 9)},
                       {"SUB/INNER.TXT", pattern(5000, 3)}};
        model.long_names = {{LONG_SHORT, LONG_NAME}};
        model.directories = {"SUB"};
        vectors.diskette_parameters = table;
    }

    // The image as the FAT tools see it: fsck clean, the listing and every
    // file's bytes those of the model.
    void expect_tools_agree(const std::string& when) {
        // Three checks on one copy of the image: fsck.fat finds nothing, mdir lists exactly the
        // model's names, and mcopy returns each file's exact bytes. A file or directory too many
        // fails as surely as a missing one.
        SCOPED_TRACE(when);
        fat_image::ScratchDirectory dir;
        const fs::path image = dir.path() / "disk.img";
        fat_image::write_file(image, std::string(bios.image.begin(), bios.image.end()));
        const fs::path report = dir.path() / "fsck.txt";
        const int fsck = fat_image::run("fsck.fat -n " + fat_image::quoted(image), report.string());
        const std::vector<uint8_t> text = fat_image::read_file(report);
        EXPECT_EQ(fsck, 0) << std::string(text.begin(), text.end());

        std::vector<std::string> expected;
        // mdir -b marks a directory with a trailing slash, so a directory and a file of the same
        // name do not pass for each other.
        for (const std::string& d : model.directories) expected.push_back("::/" + d + "/");
        for (const auto& [path, content] : model.files) {
            auto named = model.long_names.find(path);
            std::string shown = path;
            // For a path without a slash rfind gives npos, and adding 1 wraps to 0, so the
            // directory part is empty and the long name stands alone.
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
        // The model has no directory order, so both lists are sorted and only the names count.
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        for (const auto& [path, content] : model.files) {
            const fs::path out = dir.path() / "out.bin";
            // The copy is asked for by short path even where a long name exists, so the alias is
            // checked as well. Single quotes keep the shell from touching names such as
            // ZEBSAVE.$$$.
            EXPECT_EQ(fat_image::run("mcopy -n -i " + fat_image::quoted(image) + " '::" + path + "' " +
                                     fat_image::quoted(out)),
                      0)
                << path;
            const std::vector<uint8_t> got = fat_image::read_file(out);
            // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not many
            // kilobytes of binary data.
            EXPECT_TRUE(std::string(got.begin(), got.end()) == content) << path << ": " << got.size()
                                                                           << " bytes, model " << content.size();
            // Removed each time, so that a copy that fails cannot be compared with the bytes of
            // the file before it.
            fs::remove(out);
        }
    }

    std::string read_all(const std::string& path) {
        DosResult<int> h = dos.open(dos_path(path), OpenMode::READ);
        // A failed open comes back as text, for example "<error 2>", which then shows up as a
        // mismatch with the model's content.
        if (!h.ok()) return "<error " + std::to_string(h.error) + ">";
        std::string out;
        std::vector<uint8_t> buffer(4096);
        for (;;) {
            DosResult<size_t> n = dos.read(h.value, buffer.data(), buffer.size());
            // A read error ends the loop like the end of the file does; the caller sees it as
            // content that is too short.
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
        // EXPECT and a plain return, because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(h.ok()) << path << " error " << h.error;
        if (!h.ok()) return 0;
        EXPECT_EQ(dos.seek(h.value, static_cast<int32_t>(at), SeekOrigin::START).value, at);
        DosResult<size_t> n = dos.write(h.value, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        EXPECT_TRUE(n.ok()) << "write error " << n.error;
        EXPECT_TRUE(dos.close(h.value).ok());
        std::string& content = model.files[path];
        // In DOS a write of zero bytes sets the file's end at the current position. The model only
        // ever shrinks here; at a position past the end it stays as it is.
        if (data.empty()) {
            content.resize(std::min<size_t>(content.size(), at));
        } else {
            // Only the bytes DOS says it took enter the model, so a short write on a full disk is
            // not an error here.
            const size_t done = n.ok() ? n.value : 0;
            // With 10 bytes held, a write of 5 at 8 first grows the content to 13 and then
            // replaces bytes 8 to 12. Growing also fills any gap with zeros.
            if (content.size() < at + done) content.resize(at + done);
            content.replace(at, done, data.substr(0, done));
        }
        return n.ok() ? n.value : 0;
    }

    // Makes one weighted choice: of 100 picks, 15 create, 7 create new, 28 write, 8 cut, 14
    // delete, 14 replace, 11 make or remove a directory and 3 fill the disk. Draws share one
    // generator, so an added or dropped draw changes all later steps of a seed. An ASSERT leaves
    // only this method; the caller has to look for the failure.
    void random_step(std::mt19937& rng, std::vector<std::string>& log) {
        // A small set, so that names collide often and files are overwritten and replaced. D1 and
        // SUB/D2 do not exist at the start, which brings in the missing-parent cases.
        static const char* const NAMES[] = {"A.DAT", "B.DAT", "C.TXT", "HELLO.TXT", "SUB/D.DAT",
                                            "SUB/E.DAT", "SUB/INNER.TXT", LONG_SHORT.c_str(),
                                            "D1/F.DAT",  "SUB/D2/G.DAT"};
        static const char* const DIRECTORIES[] = {"D1", "SUB/D2", "SUB"};
        auto any_name = [&] { return std::string(NAMES[rng() % std::size(NAMES)]); };
        // Gives an empty name when the model has no files, which also avoids a remainder by zero;
        // callers skip the step then.
        auto existing = [&]() -> std::string {
            if (model.files.empty()) return {};
            auto it = model.files.begin();
            std::advance(it, rng() % model.files.size());
            return it->first;
        };
        // A path without a slash lies in the root, which is always there. "SUB/D2/G.DAT" needs
        // "SUB/D2" in the model.
        auto parent_exists = [&](const std::string& path) {
            const size_t slash = path.rfind('/');
            return slash == std::string::npos || model.directories.count(path.substr(0, slash)) > 0;
        };
        const unsigned pick = rng() % 100;
        if (pick < 15) {
            std::string name = any_name();
            log.push_back("create " + name);
            DosResult<int> h = dos.create(dos_path(name), 0);
            if (!parent_exists(name)) {
                EXPECT_EQ(h.error, DOS_PATH_NOT_FOUND);
                return;
            }
            ASSERT_TRUE(h.ok()) << name << " error " << h.error;
            ASSERT_TRUE(dos.close(h.value).ok());
            // Create empties a file that exists and adds one that does not. A long name kept for
            // this path is left alone, since the existing entry is reused.
            model.files[name].clear();
        } else if (pick < 22) {
            std::string name = any_name();
            log.push_back("create new " + name);
            DosResult<int> h = dos.create_new(dos_path(name), 0);
            if (!parent_exists(name)) {
                EXPECT_FALSE(h.ok());
                return;
            }
            if (model.files.count(name)) {
                EXPECT_EQ(h.error, DOS_FILE_EXISTS);
                return;
            }
            ASSERT_TRUE(h.ok()) << name << " error " << h.error;
            std::string data = pattern(rng() % 3000, rng());
            DosResult<size_t> n = dos.write(h.value, reinterpret_cast<const uint8_t*>(data.data()), data.size());
            ASSERT_TRUE(n.ok());
            ASSERT_TRUE(dos.close(h.value).ok());
            // The disk may be nearly full from an earlier fill, so the model takes the reported
            // count and not the length asked for.
            model.files[name] = data.substr(0, n.value);
        } else if (pick < 50) {
            std::string name = existing();
            if (name.empty()) return;
            const size_t size = model.files[name].size();
            // The position runs from 0 to the size inclusive: appending is possible, a gap is not.
            // The added 1 also keeps an empty file from giving a remainder by zero.
            const uint32_t at = static_cast<uint32_t>(rng() % (size + 1));
            // One write in four may be up to 39999 bytes and cross many clusters; the others stay
            // below 2000.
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
        } else if (pick < 86) {
            std::string from = existing();
            std::string to = any_name();
            if (from.empty() || from == to) return;
            log.push_back("replace " + from + " -> " + to);
            if (!parent_exists(to)) {
                EXPECT_EQ(dos.replace_file(dos_path(from), dos_path(to)).error, DOS_PATH_NOT_FOUND);
                return;
            }
            ASSERT_TRUE(dos.replace_file(dos_path(from), dos_path(to)).ok()) << from << " -> " << to;
            model.files[to] = model.files[from];
            model.files.erase(from);
            model.long_names.erase(from);  // a moved file drops its long name; the target's stays with its slot
        } else if (pick < 97) {
            const std::string name = DIRECTORIES[rng() % std::size(DIRECTORIES)];
            Components parts;
            // Splits at slashes: "SUB/D2" gives SUB from 0 to 3, then D2 from 4 to 6, and position
            // 7 ends the loop. Taking the smaller of npos and the size closes the last part.
            for (size_t at = 0; at <= name.size();) {
                size_t slash = std::min(name.find('/', at), name.size());
                parts.push_back(name.substr(at, slash - at));
                at = slash + 1;
            }
            const bool exists = model.directories.count(name) > 0;
            if (rng() % 2) {
                log.push_back("mkdir " + name);
                // Goes to the DisketteDrive and not through Dos, so two objects take turns on one
                // image and each must cope with what the other has written.
                DosResult<bool> made = drive.make_directory(parts);
                if (exists) {
                    EXPECT_EQ(made.error, DOS_ACCESS_DENIED);
                } else if (!parent_exists(name)) {
                    EXPECT_EQ(made.error, DOS_PATH_NOT_FOUND);
                } else if (!made.ok()) {
                    // Only a full disk refuses it.
                    EXPECT_EQ(made.error, DOS_ACCESS_DENIED);
                    EXPECT_NE(fat_image::mtools_output(bios.image, "mdir").find(" 0 bytes free"), std::string::npos);
                } else {
                    model.directories.insert(name);
                }
                return;
            }
            log.push_back("rmdir " + name);
            DosResult<bool> removed = drive.remove_directory(parts);
            bool empty = true;
            // The slash belongs to the prefix: a bare "SUB" would also match names that merely
            // begin with those letters. Directories are checked the same way below, so SUB is not
            // empty while SUB/D2 exists.
            for (const auto& [path, content] : model.files) empty = empty && path.rfind(name + "/", 0) != 0;
            for (const std::string& d : model.directories) empty = empty && d.rfind(name + "/", 0) != 0;
            if (!exists) {
                EXPECT_EQ(removed.error, DOS_PATH_NOT_FOUND);
            } else if (!empty) {
                EXPECT_EQ(removed.error, DOS_ACCESS_DENIED);
            } else {
                EXPECT_TRUE(removed.ok()) << removed.error;
                model.directories.erase(name);
            }
        } else {
            // Fill the disk: the last write comes back short, with no error.
            std::string name = any_name();
            if (!parent_exists(name)) return;
            log.push_back("fill " + name);
            // write_at() opens an existing file, so a missing one is created first. Its directory
            // entry may need the last free cluster, which is why this comes before the big write.
            if (!model.files.count(name)) {
                DosResult<int> h = dos.create(dos_path(name), 0);
                ASSERT_TRUE(h.ok());
                ASSERT_TRUE(dos.close(h.value).ok());
                model.files[name].clear();
            }
            // More than any disk used here can hold: 1440 KB is 1474560 bytes. The write must
            // therefore come back short.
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
    SnapshotBios bios{vectors};
    dos_test::FixedClock clock;
    dos_test::RecordingConsole console;
    Dos dos{bios, vectors, clock, console};
    // Shares the BIOS fake, vectors and clock with dos. These are declared earlier and so are
    // built before both and destroyed after them.
    platform::dos::DisketteDrive drive{bios, vectors, clock, 0};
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
        // Fatal failures inside a step do not stop this loop by themselves, hence the test on each
        // round; going on would compare a model that no longer follows the disk.
        for (int step = 0; step < 100 && !HasFatalFailure(); ++step) random_step(rng, log);
        std::string steps;
        for (const std::string& s : log) steps += s + "\n";
        // The joined log is printed only with a failure, and gives the steps that led to it.
        SCOPED_TRACE(steps);
        for (const auto& [path, content] : model.files) EXPECT_TRUE(read_all(path) == content) << path;
        expect_tools_agree("after the sequence");
        // Later cases are skipped after a failure, so the report stays with the first seed that
        // broke.
        if (HasFailure()) return;
    }
}

// A kill after any sector write of a call leaves at worst lost clusters:
// no cross-link, no file longer than its chain, and the old file or the
// new one under a replaced name.
TEST_F(DisketteWrites, AKillAfterAnySectorWriteLeavesAtWorstLostClusters) {
    struct Case {
        const char* name;
        std::function<void(Dos&)> before;  // not recorded
        std::function<void(Dos&)> step;
    };
    auto write_file = [](Dos& dos, const char* path, size_t size, OpenMode mode, uint32_t at) {
        // READ stands for "create the file" here, as nothing is written through a handle opened
        // for reading. Any other mode opens a file that must exist.
        DosResult<int> h = mode == OpenMode::READ ? dos.create(path, 0) : dos.open(path, mode);
        ASSERT_TRUE(h.ok()) << path;
        ASSERT_TRUE(dos.seek(h.value, static_cast<int32_t>(at), SeekOrigin::START).ok());
        const std::string data = pattern(size, 5);
        // A size of 0 makes this a cut at the position sought, which is how the cut case is done.
        ASSERT_TRUE(dos.write(h.value, reinterpret_cast<const uint8_t*>(data.data()), data.size()).ok());
        ASSERT_TRUE(dos.close(h.value).ok());
    };
    // HELLO.TXT is 17 bytes long, so the growing case at 17 appends. The directory cases ignore
    // their Dos argument and use the fixture's drive, whose writes pass the same BIOS fake and are
    // recorded too.
    const Case cases[] = {
        {"a file grows", {}, [&](Dos& d) { write_file(d, "A:\\HELLO.TXT", 9000, OpenMode::WRITE, 17); }},
        {"a new file in a full subdirectory",
         [&](Dos& d) {
             for (int i = 0; i < 14; ++i) write_file(d, ("A:\\SUB\\F" + std::to_string(i)).c_str(), 10, OpenMode::READ, 0);
         },
         [&](Dos& d) { write_file(d, "A:\\SUB\\NEW.DAT", 3000, OpenMode::READ, 0); }},
        {"a file is cut", {}, [&](Dos& d) { write_file(d, "A:\\SUB\\INNER.TXT", 0, OpenMode::WRITE, 600); }},
        {"a file is emptied by create", {}, [&](Dos& d) { write_file(d, "A:\\SUB\\INNER.TXT", 0, OpenMode::READ, 0); }},
        {"a long-named file is deleted", {}, [&](Dos& d) { ASSERT_TRUE(d.remove("A:\\" + LONG_SHORT).ok()); }},
        {"a temporary replaces a file",
         [&](Dos& d) { write_file(d, "A:\\ZEBSAVE.$$$", 7000, OpenMode::READ, 0); },
         [&](Dos& d) { ASSERT_TRUE(d.replace_file("A:\\ZEBSAVE.$$$", "A:\\SUB\\INNER.TXT").ok()); }},
        {"a directory is made", {}, [&](Dos&) { ASSERT_TRUE(drive.make_directory({"NEWDIR"}).ok()); }},
        {"a directory is removed", [&](Dos&) { ASSERT_TRUE(drive.make_directory({"SUB", "OLD"}).ok()); },
         [&](Dos&) { ASSERT_TRUE(drive.remove_directory({"SUB", "OLD"}).ok()); }},
        {"a long-named file replaces one in the same directory", {},
         [&](Dos& d) { ASSERT_TRUE(d.replace_file("A:\\" + LONG_SHORT, "A:\\HELLO.TXT").ok()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(1440, "");
        if (c.before) c.before(dos);
        // Drops the snapshots of the case before; the preparation just done was not recorded.
        bios.snapshots.clear();
        bios.recording = true;
        c.step(dos);
        bios.recording = false;
        // Without this a step that wrote nothing would pass, as the loop below would have nothing
        // to check.
        ASSERT_FALSE(bios.snapshots.empty());
        for (size_t i = 0; i < bios.snapshots.size(); ++i) {
            EXPECT_EQ(worse_than_lost_clusters(bios.snapshots[i]), "") << "after write " << i + 1 << " of "
                                                                       << bios.snapshots.size();
        }
        // The last leaves a clean disk.
        EXPECT_EQ(fsck_status(bios.image), 0);
    }
}

TEST_F(DisketteWrites, AFullRootAFullDiskAndWriteProtection) {
    // A root of 16 entries: the 17th file is refused with access denied.
    start(1440, "-r 16");
    // HELLO.TXT, the long-named file and SUB take three. The long name has 18 characters at 13 to
    // an entry, so it needs two more. The loop makes files 5 to 15, eleven in all, and fills the
    // 16.
    int made = 5;  // three entries and the long name's two
    for (; made < 16; ++made) {
        DosResult<int> h = dos.create("A:\\R" + std::to_string(made) + ".DAT", 0);
        ASSERT_TRUE(h.ok()) << made;
        ASSERT_TRUE(dos.close(h.value).ok());
        model.files["R" + std::to_string(made) + ".DAT"] = "";
    }
    EXPECT_EQ(dos.create("A:\\ONEMORE.DAT", 0).error, DOS_ACCESS_DENIED);
    // A subdirectory grows instead.
    for (int i = 0; i < 40; ++i) {
        // With ".", ".." and INNER.TXT this makes 43 entries. A 512-byte sector holds 16, so the
        // directory has to grow to three sectors.
        const std::string name = "SUB/S" + std::to_string(i) + ".DAT";
        DosResult<int> h = dos.create(dos_path(name), 0);
        ASSERT_TRUE(h.ok()) << name;
        ASSERT_TRUE(dos.close(h.value).ok());
        model.files[name] = "";
    }
    expect_tools_agree("full root");

    // A full disk: a short count, no error, and the FAT used up.
    DosResult<int> h = dos.create("A:\\SUB\\BIG.DAT", 0);
    ASSERT_TRUE(h.ok());
    const std::string big = pattern(1500000, 4);
    DosResult<size_t> n = dos.write(h.value, reinterpret_cast<const uint8_t*>(big.data()), big.size());
    ASSERT_TRUE(n.ok());
    EXPECT_LT(n.value, big.size());
    // The lower bound shows that the write stopped because the space ran out, not somewhere early.
    EXPECT_GT(n.value, 1400000u);
    // Writing on at the full point still succeeds with a count of 0, so a caller has to compare
    // counts to notice a full disk.
    DosResult<size_t> more = dos.write(h.value, reinterpret_cast<const uint8_t*>(big.data()), 1);
    EXPECT_TRUE(more.ok());
    EXPECT_EQ(more.value, 0u);
    ASSERT_TRUE(dos.close(h.value).ok());
    model.files["SUB/BIG.DAT"] = big.substr(0, n.value);
    EXPECT_NE(fat_image::mtools_output(bios.image, "mdir").find(" 0 bytes free"), std::string::npos);
    expect_tools_agree("full disk");

    // Write protected: the handler hears of a write and the call fails.
    struct Call {
        uint8_t code;
        uint16_t ax;
    };
    std::vector<Call> calls;
    vectors.critical_error = [&](uint8_t code, uint16_t ax, uint16_t, uint16_t) {
        calls.push_back({code, ax});
        // 3 is the answer Fail: the DOS call gives up and returns an error.
        return 3;
    };
    bios.write_protected = true;
    const std::vector<uint8_t> before = bios.image;
    EXPECT_FALSE(dos.remove("A:\\HELLO.TXT").ok());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].code, CRITICAL_WRITE_PROTECTED);
    // Bit 0 of the high byte marks a write, and the low byte holds the drive, 0 for A:.
    EXPECT_EQ(calls[0].ax & 0x0100, 0x0100);
    EXPECT_EQ(calls[0].ax & 0x00FF, 0);
    EXPECT_TRUE(bios.image == before);
    calls.clear();
    // Opening for writing touches no sector that is protected, so it succeeds and the fault only
    // comes with the write.
    h = dos.open("A:\\HELLO.TXT", OpenMode::READ_WRITE);
    ASSERT_TRUE(h.ok());
    EXPECT_FALSE(dos.write(h.value, reinterpret_cast<const uint8_t*>("x"), 1).ok());
    EXPECT_FALSE(calls.empty());
    (void)dos.close(h.value);
    EXPECT_TRUE(bios.image == before);
    // The handler refers to the local list of calls, while the vectors belong to the fixture and
    // outlive this body.
    vectors.critical_error = nullptr;
}

// A write past the end fills the gap with zeros; a write of nothing at a
// position cuts the file there; close stamps the clock's time.
TEST_F(DisketteWrites, GapsCutsAndTheTimeOfTheLastWrite) {
    start(1440, "");
    clock.when = {2024, 12, 25, 13, 14, 16};
    DosResult<int> h = dos.open("A:\\HELLO.TXT", OpenMode::READ_WRITE);
    ASSERT_TRUE(h.ok());
    // Seeking past the end does not change the file; the write after it makes the gap real.
    ASSERT_EQ(dos.seek(h.value, 3000, SeekOrigin::START).value, 3000u);
    ASSERT_EQ(dos.write(h.value, reinterpret_cast<const uint8_t*>("end"), 3).value, 3u);
    ASSERT_EQ(dos.seek(h.value, 5, SeekOrigin::START).value, 5u);
    ASSERT_EQ(dos.write(h.value, reinterpret_cast<const uint8_t*>("!"), 1).value, 1u);
    ASSERT_TRUE(dos.close(h.value).ok());
    // Byte 5 is the comma that "!" replaces. The old 17 bytes, 2983 zeros and the 3 of "end" make
    // 3003.
    model.files["HELLO.TXT"] = std::string("Hello! diskette\r\n") + std::string(3000 - 17, '\0') + "end";
    h = dos.open("A:\\SUB\\INNER.TXT", OpenMode::WRITE);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(dos.seek(h.value, 700, SeekOrigin::START).value, 700u);
    ASSERT_EQ(dos.write(h.value, nullptr, 0).value, 0u);
    ASSERT_TRUE(dos.close(h.value).ok());
    model.files["SUB/INNER.TXT"] = pattern(5000, 3).substr(0, 700);
    expect_tools_agree("gap and cut");
    FindData dta;
    ASSERT_TRUE(dos.find_first("A:\\HELLO.TXT", 0, dta).ok());
    EXPECT_EQ(dta.size, 3003u);
    EXPECT_EQ(dta.date, ((2024 - 1980) << 9) | (12 << 5) | 25);
    // DOS keeps seconds in units of two, so 16 is stored as 8. The date above counts years from
    // 1980, here 44.
    EXPECT_EQ(dta.time, (13 << 11) | (14 << 5) | 8);
}

}  // namespace

// Clusters come as DOS hands them out: the first free one, a hole left by
// a deleted file before the space after the last file.
TEST_F(DisketteWrites, NewClustersAreTheFirstFree) {
    start(1440, "");
    auto first_cluster = [&](const char* eleven) -> int {
        // The root directory of a 1440 KB disk: sector 19 follows the boot sector and two FATs of
        // 9, and files begin at sector 33. Entries are 32 bytes long, with the first cluster at
        // 26, low byte first.
        for (size_t off = 19 * 512; off < 33 * 512; off += 32) {
            if (std::memcmp(&bios.image[off], eleven, 11) == 0) return bios.image[off + 26] | (bios.image[off + 27] << 8);
        }
        return -1;
    };
    const int hello = first_cluster("HELLO   TXT");
    // Data clusters are numbered from 2, so this also catches the -1 of a name not found.
    ASSERT_GE(hello, 2);
    ASSERT_TRUE(dos.remove("A:\\HELLO.TXT").ok());
    DosResult<int> h = dos.create("A:\\NEW.DAT", 0);
    ASSERT_TRUE(h.ok());
    // HELLO.TXT had 17 bytes and thus one cluster of 512, so the hole takes the first part and the
    // other two must come from elsewhere. The comparison of bytes at the end checks that the chain
    // joins them in order.
    const std::string data = pattern(1200, 1);  // three clusters: the hole, then after the last file
    ASSERT_EQ(dos.write(h.value, reinterpret_cast<const uint8_t*>(data.data()), data.size()).value, data.size());
    ASSERT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(first_cluster("NEW     DAT"), hello);
    model.files.erase("HELLO.TXT");
    model.files["NEW.DAT"] = data;
    expect_tools_agree("after the hole was reused");
}
