// Host directories as DOS drives: listings, confinement, files and handles.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "dos_fakes.h"
#include "platform/cp932.h"
#include "platform/dos.h"

using namespace platform;
using dos_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Checks the Dos layer against a real host directory: a test prepares files on the host, makes DOS
// calls on them, then compares what DOS returned with what the host holds. The fixture mounts a
// "drive" directory inside a temporary root as C: and makes it the current drive, so names typed
// without a drive letter land there. The rest of the root lies outside the drive, and the
// confinement tests put files and link targets there that DOS paths must not reach. Host state is
// read with plain file calls, so a wrong answer from Dos cannot hide itself.
class HostDos : public ::testing::Test {
protected:
    // The drive's directory is made before it is mounted. select_drive counts from 0, so 2 is C.
    HostDos() : bios(vectors) {
        fs::create_directories(root.path() / "drive");
        dos.mount({'C', (root.path() / "drive").string()});
        dos.select_drive(2);
    }
    fs::path c() const { return root.path() / "drive"; }

    // Names find first and next return, in order.
    std::vector<std::string> names(const std::string& mask, uint8_t attributes) {
        // A failed find_first gives an empty list, the same as no match, so tests that care about
        // the error call find_first themselves. The search position travels in dta, which is why
        // one object serves the whole loop.
        std::vector<std::string> out;
        FindData dta;
        DosResult<bool> r = dos.find_first(mask, attributes, dta);
        // The cap turns a search that does not end into a wrong list instead of a hung test.
        for (int guard = 0; r.ok() && guard < 1000; ++guard) {
            out.push_back(dta.name);
            r = dos.find_next(dta);
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse. bios takes vectors, and dos takes
    // all four objects above it, so dos must stay last; root comes first so the directory outlives
    // whatever uses it.
    TempDir root;
    InterruptVectors vectors;
    dos_test::ImageDiskBios bios;
    dos_test::FixedClock clock;
    dos_test::RecordingConsole console;
    Dos dos{bios, vectors, clock, console};
};

// The source text is UTF-8 while DOS names are CP932 bytes, so expected names and typed paths are
// converted here.
std::string sjis(const char* utf8) { return utf8_to_cp932(utf8).value(); }

TEST_F(HostDos, ListsStable83NamesThatMapBackToTheHostFiles) {
    // The names are chosen to collide. Two of them fold to README.TXT, and the one already in that
    // form keeps it while the other becomes README~1.TXT. The two long names share LONGFI~1
    // because their extensions differ. The emoji has no CP932 form and turns into an underscore.
    const char* files[] = {"readme.txt", "README.TXT", "Long File Name.image", "longfilename.img",
                           "データ.img", "😀.txt"};
    // Each file holds its own host name, so the bytes read back later tell which file a DOS name
    // opened.
    for (const char* f : files) dos_test::write_file(c() / f, f);
    std::vector<std::string> first = names("*.*", 0);
    // Vectors are compared here, so a second listing must repeat the order as well as the names.
    EXPECT_EQ(first, names("*.*", 0));
    std::set<std::string> listed(first.begin(), first.end());
    const std::set<std::string> expected = {"README.TXT", "README~1.TXT", "LONGFI~1.IMA", "LONGFI~1.IMG",
                                            sjis("データ.IMG"), "_~1.TXT"};
    EXPECT_EQ(listed, expected);

    // Each name opens its own host file, whatever the case typed.
    const std::pair<std::string, std::string> opens[] = {
        {"c:\\readme~1.txt", "readme.txt"}, {"C:\\README.TXT", "README.TXT"},
        {"LONGFI~1.IMA", "Long File Name.image"}, {"C:" + sjis("データ.img"), "データ.img"},
        {"C:\\_~1.TXT", "😀.txt"},
    };
    for (const auto& [path, host] : opens) {
        DosResult<int> h = dos.open(path, OpenMode::READ);
        ASSERT_TRUE(h.ok()) << path;
        uint8_t buffer[64] = {};
        DosResult<size_t> n = dos.read(h.value, buffer, sizeof buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n.value), host);
        EXPECT_TRUE(dos.close(h.value).ok());
    }
}

TEST_F(HostDos, FindHonoursMasksAttributesAndDotEntries) {
    fs::create_directories(c() / "SUB" / "DEEP");
    fs::create_directories(c() / ".git");
    // The two names with a leading dot are there to be treated as hidden.
    for (const char* f : {"ABC.TXT", "AXC", "ABCD.TXT", "DISK.IMG", ".profile"}) dos_test::write_file(c() / f, "x");
    dos_test::write_file(c() / "SUB" / "IN.IMG", "x");
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(sorted(names("*.*", 0)), (V{"ABC.TXT", "ABCD.TXT", "AXC", "DISK.IMG"}));
    // The attribute argument adds kinds of entries to the ordinary files; it does not filter down
    // to them. SUB joins the list and the four files stay.
    EXPECT_EQ(sorted(names("*.*", ATTR_DIRECTORY)), (V{"ABC.TXT", "ABCD.TXT", "AXC", "DISK.IMG", "SUB"}));
    // With the hidden bit set as well, the dot names appear. They lose the dot and take a numbered
    // short form: .git gives GIT~1, and .profile is cut to six letters for PROFIL~1.
    EXPECT_EQ(sorted(names("*.*", 0x3F)),
              (V{"ABC.TXT", "ABCD.TXT", "AXC", "DISK.IMG", "GIT~1", "PROFIL~1", "SUB"}));
    // A question mark in the middle stands for one character, so ABCD.TXT is out. AXC matches
    // although it has no extension.
    EXPECT_EQ(sorted(names("A?C.*", 0)), (V{"ABC.TXT", "AXC"}));
    EXPECT_EQ(names("C:\\*.IMG", 0), (V{"DISK.IMG"}));
    // This list is not sorted before comparing, so the dot entries have to come first. The root
    // listings above have none.
    EXPECT_EQ(names("C:\\SUB\\*.*", ATTR_DIRECTORY), (V{".", "..", "DEEP", "IN.IMG"}));
    EXPECT_EQ(names("C:\\*.*", ATTR_VOLUME), V{});  // host drives carry no label

    FindData dta;
    // An existing directory with no match gives "file not found", while a missing directory gives
    // "path not found". After a failed search, find_next on the same dta reports the end of the
    // files.
    EXPECT_EQ(dos.find_first("*.XYZ", 0, dta).error, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos.find_first("C:\\NOPE\\*.*", 0, dta).error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos.find_next(dta).error, DOS_NO_MORE_FILES);

    // The first entry found here is ".", and it carries the directory attribute alone.
    ASSERT_TRUE(dos.find_first("C:\\SUB\\*.*", ATTR_DIRECTORY, dta).ok());
    EXPECT_EQ(dta.attributes, ATTR_DIRECTORY);
    ASSERT_TRUE(dos.find_first("PROFIL~1", ATTR_HIDDEN, dta).ok());
    EXPECT_EQ(dta.attributes, ATTR_ARCHIVE | ATTR_HIDDEN);
}

TEST_F(HostDos, TimeDateAndSizeComeFromTheHostFile) {
    dos_test::write_file(c() / "T.BIN", "12345");
    using namespace std::chrono;
    auto when = sys_days{year{2023} / 5 / 17} + hours{14} + minutes{38} + seconds{20};
    fs::last_write_time(c() / "T.BIN", file_clock::from_sys(when));
    // DOS stamps are local time, so the UTC instant goes through localtime first and the test
    // holds in any time zone.
    std::time_t t = system_clock::to_time_t(when);
    std::tm local = *std::localtime(&t);
    FindData dta;
    ASSERT_TRUE(dos.find_first("T.BIN", 0, dta).ok());
    EXPECT_EQ(dta.size, 5u);
    // The date packs years since 1980, month and day. tm_year counts from 1900, hence the 80. For
    // 17 May 2023 that is 43 << 9 | 5 << 5 | 17 = 22193.
    EXPECT_EQ(dta.date, ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored halved to fit five bits. 14:38:20 gives 14 << 11 | 38 << 5 | 10 = 29898;
    // the even second means nothing is lost.
    EXPECT_EQ(dta.time, (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));

    // A file past 4 GiB (sparse) shows the largest size DOS can hold.
    std::ofstream(c() / "HUGE.BIN").close();
    std::error_code ec;
    // 5 GiB does not fit the 32-bit size field. Cut to its low 32 bits it would show as 1 GiB, so
    // the check below tells a clamp from a truncation.
    fs::resize_file(c() / "HUGE.BIN", (uintmax_t{5} << 30), ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
    ASSERT_TRUE(dos.find_first("HUGE.BIN", 0, dta).ok());
    EXPECT_EQ(dta.size, 0xFFFFFFFFu);
}

TEST_F(HostDos, CreateNewAndCreateUnusedLeaveWhatIsThere) {
    dos_test::write_file(c() / "ZEBSAVE.$$$", "a user's file");
    // A directory takes the name numbered 01, so create_unused has to step over directories as
    // well as files.
    fs::create_directory(c() / "ZEBSAV01.$$$");
    EXPECT_EQ(dos.create_new("ZEBSAVE.$$$", 0).error, DOS_FILE_EXISTS);
    EXPECT_EQ(dos.create_new("zebsav01.$$$", 0).error, DOS_FILE_EXISTS);
    std::string path = "C:\\ZEBSAVE.$$$";
    // path goes in as the wanted name and comes back as the name made. The plain name is taken by
    // a file and 01 by the directory, so the result is 02.
    const DosResult<int> made = dos.create_unused(path, 0);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(path, "C:\\ZEBSAV02.$$$");
    EXPECT_TRUE(dos.close(made.value).ok());
    EXPECT_EQ(dos_test::read_file(c() / "ZEBSAVE.$$$"), "a user's file");
    // A temporary is DOS's to list, not the host's to keep.
    FindData dta;
    EXPECT_TRUE(dos.find_first("ZEBSAV02.$$$", 0, dta).ok());
    EXPECT_FALSE(fs::exists(c() / "ZEBSAV02.$$$"));

    struct Case {
        const char* path;
        int n;
        std::string named;
    };
    // Number 0 leaves the name alone. Other numbers are written as two digits after at most six
    // bytes of the stem, so ZEBSAVE with 42 becomes ZEBSAV42. In the last case one byte and two
    // double-byte characters make five bytes, and a third character would end at seven, so five
    // are kept. The literals are split before "01" because a hex escape would swallow those
    // digits.
    const Case cases[] = {
        {"C:\\DIR\\ZEBINI.$$$", 0, "C:\\DIR\\ZEBINI.$$$"},
        {"C:\\DIR\\ZEBINI.$$$", 7, "C:\\DIR\\ZEBINI07.$$$"},
        {"ZEBSAVE.$$$", 42, "ZEBSAV42.$$$"},
        {"A:NAME", 3, "A:NAME03"},
        {"\x93\xFA\x96\x7B\x8C\xEA.IMG", 1, "\x93\xFA\x96\x7B\x8C\xEA" "01.IMG"},  // 日本語: six bytes kept
        {"X\x93\xFA\x96\x7B\x8C\xEA.IMG", 1, "X\x93\xFA\x96\x7B" "01.IMG"},  // never half a character
    };
    for (const Case& c : cases) EXPECT_EQ(numbered_name(c.path, c.n), c.named) << c.path << " " << c.n;
}

TEST_F(HostDos, NoPathReachesOutsideTheDrive) {
    fs::create_directories(c() / "SUB" / "DEEP");
    fs::create_directories(root.path() / "outside");
    dos_test::write_file(root.path() / "outside" / "SECRET.TXT", "secret");
    dos_test::write_file(root.path() / "TOP.TXT", "top");
    // OUT and LEAK.TXT lead outside the drive and must be refused. IN points to a directory inside
    // it and must keep working.
    fs::create_directory_symlink(root.path() / "outside", c() / "OUT");
    fs::create_symlink(root.path() / "outside" / "SECRET.TXT", c() / "LEAK.TXT");
    fs::create_directory_symlink(c() / "SUB", c() / "IN");
    // Starting two levels down gives the relative paths something to climb: two ".." reach the
    // root of the drive and a third would leave it.
    ASSERT_TRUE(dos.change_directory("C:\\SUB\\DEEP").ok());

    // The paths mix climbing from the root, climbing from the current directory, links, and a host
    // absolute path, which must not be taken as one.
    const char* paths[] = {
        "C:\\..\\TOP.TXT", "..\\..\\..\\TOP.TXT", "C:..\\..\\..\\TOP.TXT",
        "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\TOP.TXT", "C:\\OUT\\SECRET.TXT",
        "C:\\LEAK.TXT", "/etc/passwd", "C:\\SUB\\..\\..\\TOP.TXT",
    };
    // Create and remove are tried as well as open, since either could damage a file outside even
    // where reading is refused.
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(dos.open(p, OpenMode::READ).ok());
        EXPECT_FALSE(dos.create(p, 0).ok());
        EXPECT_FALSE(dos.remove(p).ok());
    }
    for (const char* d : {"C:\\..", "C:..\\..\\..", "\\..\\..", "C:\\OUT", "..\\..\\..\\.."}) {
        EXPECT_FALSE(dos.change_directory(d).ok()) << d;
        // A refused change must leave the current directory as it was. The result has neither
        // drive letter nor leading backslash.
        EXPECT_EQ(dos.current_directory(0).value, "SUB\\DEEP");
    }
    // A create that got through would have emptied these files, and a remove would have deleted
    // them.
    EXPECT_EQ(dos_test::read_file(root.path() / "outside" / "SECRET.TXT"), "secret");
    EXPECT_EQ(dos_test::read_file(root.path() / "TOP.TXT"), "top");
    EXPECT_TRUE(fs::exists(root.path() / "TOP.TXT"));
    // Links that leave the drive are not listed; one inside is a directory.
    EXPECT_EQ(names("C:\\*.*", ATTR_DIRECTORY), (std::vector<std::string>{"IN", "SUB"}));
    EXPECT_TRUE(dos.change_directory("C:\\IN\\DEEP").ok());
}

// Swaps a name inside the drive with one in a spare directory, over and
// over: one of the two is a link to outside the drive. A link replaced by
// a file of the DOS side is put back, so the race goes on to the end.
class Swapper {
public:
    // The thread starts swapping as soon as the object is built, before the caller's next
    // statement.
    Swapper(fs::path inside, fs::path spare, fs::path link_target)
        : inside_(std::move(inside)), spare_(std::move(spare)), target_(std::move(link_target)),
          thread_([this] { run(); }) {}
    ~Swapper() { stop(); }
    // May be called twice: the test stops the race before checking the host, and the destructor
    // calls it again. joinable() makes the second call harmless, and the destructor covers an
    // early return, since destroying a running std::thread ends the program.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long swaps() const { return swaps_; }

private:
    static bool is_link(const fs::path& p) {
        struct stat st{};
        // lstat looks at the name itself; stat would follow the link and report its target.
        return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    void run() {
        // The new link is prepared beside the spare name, outside the drive, so DOS listings do
        // not meet it.
        const fs::path fresh = spare_.string() + ".new";
        while (!stop_) {
            // True at the start, when the spare directory is still empty, and again after a DOS
            // call has put a file where the link was. The link is made under another name and
            // renamed over the spare one, so that name is replaced in one step.
            if (!is_link(inside_) && !is_link(spare_)) {
                std::error_code ec;
                fs::remove(fresh, ec);
                fs::create_symlink(target_, fresh, ec);
                if (::rename(fresh.c_str(), spare_.c_str()) != 0) fs::remove(fresh, ec);
            }
            // RENAME_EXCHANGE trades the two names atomically, so the swap itself leaves no moment
            // when the name in the drive is missing. It fails if either name does not exist, and
            // only real swaps are counted.
            if (::renameat2(AT_FDCWD, inside_.c_str(), AT_FDCWD, spare_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        }
    }

    fs::path inside_, spare_, target_;
    // Both are shared between the test's thread and the swapping one, hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    // Declared last so that the paths, the flag and the counter are set up before run() starts to
    // use them.
    std::thread thread_;
};

TEST_F(HostDos, NoNameSwappedForALinkOutsideIsFollowed) {
    const fs::path outside = root.path() / "outside";
    const fs::path spare = root.path() / "spare";
    fs::create_directories(outside);
    fs::create_directories(spare);
    fs::create_directories(c() / "SUB");
    // RACE.TXT exists on both sides with different text, so its content shows which was reached.
    // OUTONLY.TXT exists only outside, so seeing it in a listing proves a link was followed.
    // MOVED.TXT is the bait for the move and the remove.
    const std::set<std::string> outside_files = {"MOVED.TXT", "OUTONLY.TXT", "RACE.TXT"};
    for (const std::string& f : outside_files) dos_test::write_file(outside / f, "secret");
    dos_test::write_file(c() / "RACE.TXT", "inside");
    dos_test::write_file(c() / "SUB" / "RACE.TXT", "inside");

    struct Case {
        const char* swapped;  // the name in the drive and in spare/
        fs::path link_to;     // where its link outside points
        const char* file;     // DOS path of a file reached through it
        const char* created;  // DOS path of a new file there
        const char* moved;    // where the new file is moved and removed, if anywhere
        const char* directory;
    };
    const Case cases[] = {
        {"RACE.TXT", outside / "RACE.TXT", "C:\\RACE.TXT", "C:\\RACE.TXT", nullptr, "C:\\"},
        {"SUB", outside, "C:\\SUB\\RACE.TXT", "C:\\SUB\\NEW.TXT", "C:\\SUB\\MOVED.TXT", "C:\\SUB"},
    };
    constexpr int ROUNDS = 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.swapped);
        int reads_outside = 0, listed_outside = 0, opened = 0;
        Swapper swapper(c() / k.swapped, spare / k.swapped, k.link_to);
        for (int round = 0; round < ROUNDS; ++round) {
            // A refused open is fine here, as the link may be in place at that moment. What counts
            // is that an open that succeeds does not yield the outside text.
            if (DosResult<int> h = dos.open(k.file, OpenMode::READ); h.ok()) {
                ++opened;
                char got[16] = {};
                DosResult<size_t> n = dos.read(h.value, reinterpret_cast<uint8_t*>(got), sizeof got);
                if (std::string(got, n.value) == "secret") ++reads_outside;
                (void)dos.close(h.value);
            }
            // A create that followed the link would empty or overwrite an outside file, or make
            // NEW.TXT there; the checks after the loop look for both.
            if (DosResult<int> h = dos.create(k.created, 0); h.ok()) {
                (void)dos.write(h.value, reinterpret_cast<const uint8_t*>("dos"), 3);
                (void)dos.close(h.value);
            }
            // Results are dropped because either call may fail, depending on which side of the
            // swap it meets.
            if (k.moved) {
                (void)dos.replace_file(k.created, k.moved);
                (void)dos.remove(k.moved);
            }
            // The name can be swapped between the change of directory and the listing, so the
            // directory entered must not be reached again through a link.
            if (dos.change_directory(k.directory).ok()) {
                for (const std::string& name : names("*.*", ATTR_DIRECTORY)) listed_outside += name == "OUTONLY.TXT";
            }
            (void)dos.change_directory("C:\\");
        }
        // The swapping has to end before the counts and the outside directory are examined.
        swapper.stop();
        // These two guard against an empty pass: without swaps, or with no open ever succeeding,
        // the zero counts below would prove nothing.
        EXPECT_GT(swapper.swaps(), 0);
        EXPECT_GT(opened, 0);
        EXPECT_EQ(reads_outside, 0);
        EXPECT_EQ(listed_outside, 0);
        // Nothing outside was written, moved, removed or made.
        std::set<std::string> there;
        for (const auto& e : fs::directory_iterator(outside)) there.insert(e.path().filename().string());
        // The whole set is compared, so an extra file outside fails the test just as a missing one
        // does.
        EXPECT_EQ(there, outside_files);
        for (const std::string& f : outside_files) EXPECT_EQ(dos_test::read_file(outside / f), "secret") << f;
    }
}

TEST_F(HostDos, FilesCreateWriteSeekReadAndRemove) {
    // A created name is cut to 8.3 with no ~1: eight letters of the stem and three of the
    // extension give VERYLONG.TEX.
    DosResult<int> h = dos.create("C:\\verylongname.text", 0);
    ASSERT_TRUE(h.ok());
    const uint8_t data[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(dos.write(h.value, data, 5).value, 5u);
    EXPECT_EQ(dos.seek(h.value, 1, SeekOrigin::START).value, 1u);
    uint8_t got[8] = {};
    // From offset 1 of five bytes only four remain, so asking for eight returns four without an
    // error.
    EXPECT_EQ(dos.read(h.value, got, 8).value, 4u);
    EXPECT_EQ(dos.seek(h.value, -2, SeekOrigin::END).value, 3u);
    // The position is 3, so going back 10 would land before the start. The seek is refused and the
    // position stays at 3, which is where the empty write then cuts the file, leaving "hel".
    EXPECT_EQ(dos.seek(h.value, -10, SeekOrigin::CURRENT).error, DOS_INVALID_FUNCTION);
    EXPECT_TRUE(dos.write(h.value, data, 0).ok());  // DOS: a write of nothing truncates
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(dos_test::read_file(c() / "VERYLONG.TEX"), "hel");

    // Create on an existing file empties it; the long name finds it too.
    h = dos.create("verylongname.tex", 0);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_EQ(fs::file_size(c() / "VERYLONG.TEX"), 0u);

    h = dos.open("VERYLONG.TEX", OpenMode::READ);
    ASSERT_TRUE(h.ok());
    // The handle was opened for reading only, so the write is refused though the file itself may
    // be written.
    EXPECT_EQ(dos.write(h.value, data, 1).error, DOS_ACCESS_DENIED);
    EXPECT_TRUE(dos.close(h.value).ok());
    EXPECT_TRUE(dos.remove("C:\\VERYLONG.TEX").ok());
    EXPECT_FALSE(fs::exists(c() / "VERYLONG.TEX"));
}

TEST_F(HostDos, EveryNameCreatedOpensAgainByThatNameAndNamesWithNoHostFormAreRefused) {
    // Given name, and the 8.3 name DOS then lists and opens.
    const std::pair<std::string, std::string> made[] = {
        {"lower.txt", "LOWER.TXT"},
        {sjis("表示.img"), sjis("表示.IMG")},  // trail byte 5Ch
        {"\xB6\xC5.TXT", "\xB6\xC5.TXT"},      // half-width katakana
        {"verylongname.text", "VERYLONG.TEX"},
    };
    for (const auto& [name, listed] : made) {
        SCOPED_TRACE(listed);
        DosResult<int> h = dos.create(name, 0);
        ASSERT_TRUE(h.ok());
        EXPECT_TRUE(dos.close(h.value).ok());
        // The listed name serves as the mask, so exactly one entry under exactly that name must
        // come back.
        EXPECT_EQ(names(listed, 0), std::vector<std::string>{listed});
        h = dos.open(name, OpenMode::READ);
        // A failed open does not leave the test at once, so the file is still removed and does not
        // upset the later count.
        EXPECT_TRUE(h.ok());
        if (h.ok()) {
            EXPECT_TRUE(dos.close(h.value).ok());
        }
        EXPECT_TRUE(dos.remove(listed).ok());
    }

    dos_test::write_file(c() / "NEW.TMP", "new");
    // A name is refused if the file could not be found by it afterwards, either because it has no
    // host form or because it would list as different bytes.
    const std::pair<std::string, const char*> refused[] = {
        {"\x85\x40.TXT", "a pair no character is assigned to"},
        {"\x87\x90.TXT", "the character of 81h E0h, which its host name lists as"},
        {"\xED\x40", "the character of FAh 5Ch"},
        {"A\x80.TXT", "80h"},
        {"\xA0", "A0h"},
        {"B.\xFD", "FDh"},
    };
    for (const auto& [name, what] : refused) {
        SCOPED_TRACE(what);
        EXPECT_EQ(dos.create("C:\\" + name, 0).error, DOS_PATH_NOT_FOUND);
        // A refused target must leave the source alone: NEW.TMP is reused for each name and must
        // be the only file at the end.
        EXPECT_EQ(dos.replace_file("C:\\NEW.TMP", "C:\\" + name).error, DOS_PATH_NOT_FOUND);
    }
    EXPECT_EQ(names("*.*", 0), std::vector<std::string>{"NEW.TMP"});
    EXPECT_EQ(std::distance(fs::directory_iterator(c()), fs::directory_iterator()), 1);
}

TEST_F(HostDos, ErrorsOfFileCalls) {
    fs::create_directories(c() / "DIR");
    dos_test::write_file(c() / "RO.TXT", "r");
    fs::permissions(c() / "RO.TXT", fs::perms::owner_read);
    struct Case {
        const char* what;
        uint16_t got;
        uint16_t want;
    };
    uint8_t b[4];
    // The calls run while the table is being filled, in the order written; the loop below only
    // compares their errors.
    const Case cases[] = {
        {"open dir", dos.open("C:\\DIR", OpenMode::READ).error, DOS_ACCESS_DENIED},
        {"open root", dos.open("C:\\", OpenMode::READ).error, DOS_ACCESS_DENIED},
        {"open missing", dos.open("NONE.TXT", OpenMode::READ).error, DOS_FILE_NOT_FOUND},
        {"open missing dir", dos.open("NO\\NONE.TXT", OpenMode::READ).error, DOS_PATH_NOT_FOUND},
        {"open no drive", dos.open("Q:\\X", OpenMode::READ).error, DOS_INVALID_DRIVE},
        {"write read-only", dos.open("RO.TXT", OpenMode::WRITE).error, DOS_ACCESS_DENIED},
        {"create dir", dos.create("DIR", 0).error, DOS_ACCESS_DENIED},
        {"create wildcard", dos.create("A*.TXT", 0).error, DOS_PATH_NOT_FOUND},
        {"create label", dos.create("C:\\LABEL", ATTR_VOLUME).error, DOS_ACCESS_DENIED},
        {"remove dir", dos.remove("DIR").error, DOS_ACCESS_DENIED},
        {"remove missing", dos.remove("NONE").error, DOS_FILE_NOT_FOUND},
        {"close bad", dos.close(99).error, DOS_INVALID_HANDLE},
        {"close std", dos.close(1).error, DOS_INVALID_HANDLE},
        {"read bad", dos.read(-1, b, 1).error, DOS_INVALID_HANDLE},
        {"seek bad", dos.seek(7, 0, SeekOrigin::START).error, DOS_INVALID_HANDLE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The handle table is small; a closed handle is invalid and comes back.
    std::vector<int> open;
    // Opens until the table is full. The bound of 20 keeps a table without a limit from looping
    // forever; 15 handles are expected, which fits the DOS table of 20 with five standard handles
    // taken.
    for (;;) {
        DosResult<int> h = dos.open("RO.TXT", OpenMode::READ);
        if (!h.ok()) {
            EXPECT_EQ(h.error, DOS_TOO_MANY_FILES);
            break;
        }
        ASSERT_LT(open.size(), 20u);
        open.push_back(h.value);
    }
    EXPECT_EQ(open.size(), 15u);
    EXPECT_TRUE(dos.close(open.back()).ok());
    EXPECT_EQ(dos.close(open.back()).error, DOS_INVALID_HANDLE);
    // Works only because the close above gave one slot back to the full table.
    EXPECT_TRUE(dos.open("RO.TXT", OpenMode::READ).ok());
}

TEST_F(HostDos, ANewFileHasNoHostNameUntilItIsClosed) {
    // A writer killed before the close leaves nothing behind; a temporary
    // leaves nothing even once closed, until it replaces its target.
    for (const bool temporary : {false, true}) {
        // The writer runs in a child process because it has to die by SIGKILL, which lets no
        // destructor or exit handler tidy up. The child shares the host directory, so the parent
        // can see what is left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string path = "C:\\ZEBSAVE.$$$";
            DosResult<int> h = temporary ? dos.create_unused(path, 0) : dos.create(path, 0);
            const std::vector<uint8_t> data(100000, 0xE5);
            if (h.ok()) (void)dos.write(h.value, data.data(), data.size());
            if (h.ok() && temporary) (void)dos.close(h.value);
            ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Confirms that the kill ended the child, not the _exit after it.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(fs::is_empty(c())) << (temporary ? "temporary" : "new file");
    }

    // DOS finds it by name meanwhile: listed, opened, created anew.
    const auto bytes = [](const char* text) { return reinterpret_cast<const uint8_t*>(text); };
    DosResult<int> h = dos.create("NEW.IMG", 0);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos.write(h.value, bytes("abc"), 3).value, 3u);
    // With the handle still open the host has no such name, yet the search below lists the file
    // with the three bytes written so far.
    EXPECT_FALSE(fs::exists(c() / "NEW.IMG"));
    FindData dta;
    ASSERT_TRUE(dos.find_first("*.*", 0, dta).ok());
    EXPECT_EQ(std::string(dta.name), "NEW.IMG");
    EXPECT_EQ(dta.size, 3u);
    DosResult<int> again = dos.open("NEW.IMG", OpenMode::READ_WRITE);
    ASSERT_TRUE(again.ok());
    uint8_t got[8] = {};
    // Reading all three bytes leaves this handle at the end, so the "d" written next is appended
    // and the file becomes "abcd".
    EXPECT_EQ(dos.read(again.value, got, sizeof got).value, 3u);
    EXPECT_EQ(dos.write(again.value, bytes("d"), 1).value, 1u);
    EXPECT_TRUE(dos.close(again.value).ok());
    EXPECT_TRUE(dos.close(h.value).ok());
    // The host name is checked once both handles are closed.
    EXPECT_EQ(dos_test::read_file(c() / "NEW.IMG"), "abcd");

    // Removed, or moved over another file, before its close: it never has
    // a name of its own.
    h = dos.create("GONE.TMP", 0);
    ASSERT_TRUE(h.ok());
    // Removing an open file drops its DOS name at once, while the handle stays valid and still
    // closes. That close must not bring the name back.
    EXPECT_TRUE(dos.remove("GONE.TMP").ok());
    EXPECT_EQ(dos.open("GONE.TMP", OpenMode::READ).error, DOS_FILE_NOT_FOUND);
    EXPECT_TRUE(dos.close(h.value).ok());
    h = dos.create("ZEBSAVE.$$$", 0);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos.write(h.value, bytes("new"), 3).value, 3u);
    // The source is still open and has no host name yet. It takes over NEW.IMG here, and the later
    // close must not also make ZEBSAVE.$$$.
    EXPECT_TRUE(dos.replace_file("ZEBSAVE.$$$", "NEW.IMG").ok());
    EXPECT_TRUE(dos.close(h.value).ok());
    std::set<std::string> host;
    for (const auto& e : fs::directory_iterator(c())) host.insert(e.path().filename().string());
    EXPECT_EQ(host, std::set<std::string>{"NEW.IMG"});
    EXPECT_EQ(dos_test::read_file(c() / "NEW.IMG"), "new");
}

TEST_F(HostDos, ReplaceFileMovesANewFileOverAnOldOneInOneStepKeepingItsHostName) {
    const fs::path old_file = c() / "Long Disk Image.img";
    dos_test::write_file(old_file, "old");
    // Group read without read for others is set on purpose, so that permissions carried over can
    // be told from defaults.
    fs::permissions(old_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Root gives the new file the old one's owner and group.
    const bool as_root = ::geteuid() == 0;
    // Only root may give a file away, so the ownership checks are left out for other users.
    if (as_root) {
        ASSERT_EQ(::chown(old_file.c_str(), 65534, 65534), 0);
    }
    const fs::path kept_open = root.path() / "reader";
    fs::create_symlink(old_file, kept_open);
    // Opened before the replace and read after it. An overwrite in place would show this reader
    // the new text.
    std::ifstream reader(kept_open);
    DosResult<int> h = dos.create("C:\\ZEBSAVE.$$$", 0);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos.write(h.value, reinterpret_cast<const uint8_t*>("new"), 3).value, 3u);
    EXPECT_TRUE(dos.close(h.value).ok());
    // The target is given by its short name, yet the host file must keep the long one:
    // LONGDI~1.IMG stands for "Long Disk Image.img".
    ASSERT_TRUE(dos.replace_file("C:\\ZEBSAVE.$$$", "C:\\LONGDI~1.IMG").ok());
    EXPECT_EQ(dos_test::read_file(old_file), "new");
    std::string seen;
    std::getline(reader, seen);
    EXPECT_EQ(seen, "old");  // a new file took its place
    struct stat owner{};
    ASSERT_EQ(::stat(old_file.c_str(), &owner), 0);
    if (as_root) {
        EXPECT_EQ(std::pair(owner.st_uid, owner.st_gid), std::pair(uid_t{65534}, gid_t{65534}));
    }
    EXPECT_EQ(fs::status(old_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One entry left means the source name is gone and the move made no second copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(c()), fs::directory_iterator()), 1);

    fs::create_directories(c() / "DIR");
    dos_test::write_file(c() / "RO.IMG", "r");
    fs::permissions(c() / "RO.IMG", fs::perms::owner_read);
    dos_test::write_file(c() / "SRC.TMP", "s");
    // A file with another name would be split from it.
    dos_test::write_file(c() / "LINKED.IMG", "l");
    fs::create_hard_link(c() / "LINKED.IMG", root.path() / "other-name");
    TempDir other;
    dos.mount({'D', other.path().string()});
    struct Case {
        const char* to;
        uint16_t error;
    };
    const Case cases[] = {
        {"C:\\RO.IMG", DOS_ACCESS_DENIED}, {"C:\\DIR", DOS_ACCESS_DENIED}, {"C:\\NO\\X.IMG", DOS_PATH_NOT_FOUND},
        {"D:\\X.IMG", DOS_NOT_SAME_DEVICE}, {"C:\\LINKED.IMG", DOS_ACCESS_DENIED},
    };
    // The same source serves all the refused moves, so none of them may use it up; the reads below
    // confirm that it and the targets are unchanged.
    for (const Case& k : cases) EXPECT_EQ(dos.replace_file("C:\\SRC.TMP", k.to).error, k.error) << k.to;
    EXPECT_EQ(dos.replace_file("C:\\NONE.TMP", "C:\\X.IMG").error, DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_test::read_file(c() / "LINKED.IMG"), "l");
    EXPECT_EQ(dos_test::read_file(c() / "RO.IMG"), "r");
    EXPECT_EQ(dos_test::read_file(c() / "SRC.TMP"), "s");
}

TEST_F(HostDos, DrivesAndCurrentDirectories) {
    fs::create_directories(c() / "WORK" / "SUB");
    TempDir other;
    dos.mount({'d', other.path().string()});
    // The returned 26 is the same for a good and a bad drive, so only current_drive tells whether
    // the selection took effect.
    EXPECT_EQ(dos.select_drive(25), 26);  // Z: names no drive: nothing changes
    EXPECT_EQ(dos.current_drive(), 2);
    EXPECT_TRUE(dos.change_directory("work").ok());
    EXPECT_TRUE(dos.change_directory("SUB").ok());
    EXPECT_EQ(dos.current_directory(0).value, "WORK\\SUB");
    EXPECT_TRUE(dos.change_directory("..").ok());
    // Numbering differs between calls: here 0 is the current drive and 1 is A, so 3 means C, while
    // select_drive(3) below means D.
    EXPECT_EQ(dos.current_directory(3).value, "WORK");
    EXPECT_EQ(dos.change_directory("NOPE").error, DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos.change_directory("Q:\\").error, DOS_INVALID_DRIVE);
    EXPECT_EQ(dos.current_directory(17).error, DOS_INVALID_DRIVE);
    EXPECT_EQ(dos.select_drive(3), 26);
    EXPECT_EQ(dos.current_drive(), 3);
    EXPECT_EQ(dos.current_directory(0).value, "");
    // Each drive keeps its own current directory. Naming C here resets the one on C and leaves D
    // as the current drive.
    EXPECT_TRUE(dos.change_directory("C:\\").ok());  // another drive's directory
    EXPECT_EQ(dos.current_directory(3).value, "");
    EXPECT_EQ(dos.current_drive(), 3);
}

TEST_F(HostDos, EnvironmentConsoleClockAndCriticalErrors) {
    dos.set_environment({{"TMP", "C:\\TMP"}});
    EXPECT_EQ(dos.environment("TMP").value_or(""), "C:\\TMP");
    // A variable that is not set gives no value at all, which differs from an empty one.
    EXPECT_FALSE(dos.environment("TEMP"));
    dos.console_output('A');
    EXPECT_EQ(console.bytes, "A");
    EXPECT_EQ(dos.date_and_time().year, 2001);

    EXPECT_EQ(dos.raise_critical_error(CRITICAL_NOT_READY, 0), 3);  // no handler: fail
    std::vector<std::pair<uint8_t, uint16_t>> calls;
    // The handler records what it was given, and its return value becomes the answer of
    // raise_critical_error.
    vectors.critical_error = [&](uint8_t code, uint16_t ax, uint16_t, uint16_t) {
        calls.emplace_back(code, ax);
        return 1;
    };
    EXPECT_EQ(dos.raise_critical_error(CRITICAL_CRC, 1), 1);
    EXPECT_EQ(dos.raise_critical_error(CRITICAL_GENERAL, 0, false), 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, CRITICAL_CRC);
    // The mask keeps bit 15 and the low byte. For the disk error bit 15 is clear and the low byte
    // is drive 1, hence 0x0001; the second call passes false and must have bit 15 set.
    EXPECT_EQ(calls[0].second & 0x80FF, 0x0001);
    EXPECT_EQ(calls[1].second & 0x8000, 0x8000);
}

}  // namespace
