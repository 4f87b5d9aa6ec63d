// zebimg ls and get against mtools on a diskette mkfs.fat and mcopy made,
// with a subdirectory and names in CP932; damaged file systems and names
// without a UTF-8 form.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <set>
#include <sstream>

#include "platform/cp932.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// Far from UTC, so a date taken in the wrong zone shows.
constexpr const char* ZONE = "JST-9";

// The local time zone for the test's own calls of the tool.
class LocalZone {
public:
    // The old value is copied before setenv runs, because that call may invalidate the pointer
    // getenv returned. tzset makes the C library take up the new zone for what follows in this
    // process.
    explicit LocalZone(const char* zone) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // A TZ that was not set is removed again instead of being left empty, since an empty TZ means
    // UTC and an unset one the system's zone.
    ~LocalZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// mtools with CP932 short names (half-width katakana is what its DBCS
// handling gets right), in the test's zone.
struct Mtools {
    fs::path rc;
    explicit Mtools(const fs::path& dir) : rc(dir / "mtoolsrc") {
        fat_image::write_file(rc, "default_codepage=932\n");
    }
    // The command goes to a shell behind the two variable settings, so callers quote the paths in
    // it themselves. The result is 0 on success, and the output is dropped unless a file is named.
    int run(const std::string& command, const std::string& output = "/dev/null") const {
        return fat_image::run("TZ=" + std::string(ZONE) + " MTOOLSRC=" + fat_image::quoted(rc) + " " + command,
                              output);
    }
    std::string output(const std::string& command, const fs::path& dir) const {
        const fs::path out = dir / "mtools.out";
        EXPECT_EQ(run(command, out.string()), 0) << command;
        const auto bytes = fat_image::read_file(out);
        return std::string(bytes.begin(), bytes.end());
    }
};

struct File {
    std::string path;  // on the diskette, UTF-8, '/' between names
    size_t size;
};

const File FILES[] = {
    {"NOTE.TXT", 3000},      {"DATA.BIN", 25000},      {"ﾃﾞｰﾀ.DAT", 5000},
    {"SUB/INNER.TXT", 700},  {"SUB/ｶﾅ.TXT", 1200},     {"SUB/DEEP/X.BIN", 10000},
};

// A 1.44MB diskette of mkfs.fat's and mcopy's making.
std::vector<uint8_t> made_by_mtools(const fs::path& dir, const Mtools& m) {
    const fs::path image = dir / "made.img";
    EXPECT_EQ(fat_image::run("mkfs.fat -C -n ZEBTEST " + fat_image::quoted(image) + " 1440"), 0);
    const std::string on = " -i " + fat_image::quoted(image) + " ";
    EXPECT_EQ(m.run("mmd" + on + "::SUB"), 0);
    EXPECT_EQ(m.run("mmd" + on + "::SUB/DEEP"), 0);
    int seed = 0;
    for (const File& f : FILES) {
        const fs::path host = dir / "host.bin";
        fat_image::write_file(host, content(f.size, ++seed));
        EXPECT_EQ(m.run("mcopy" + on + fat_image::quoted(host) + " '::" + f.path + "'"), 0) << f.path;
    }
    return fat_image::read_file(image);
}

// Entries of a listing as "NAME.EXT size-or-DIR YYYY-MM-DD HH:MM".
std::set<std::string> mdir_entries(const std::string& text) {
    std::set<std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // The "." and ".." entries of a subdirectory are dropped here. ls_entries drops nothing of
        // the kind, so ls itself must leave them out for the two sets to agree.
        if (w.size() < 4 || w[0] == "." || w[0] == "..") continue;
        // mdir gives the extension a column of its own: "NOTE TXT 3000" has the size at word 2,
        // "SUB <DIR>" its mark at word 1. A second word of digits alone is taken for the size of a
        // name without extension, so no test file may have an extension made only of digits.
        const bool has_ext = !(w[1] == "<DIR>" || w[1].find_first_not_of("0123456789") == std::string::npos);
        const size_t at = has_ext ? 2 : 1;
        // A date of ten characters with a dash at index 4 marks an entry line; headings and totals
        // fail this and are skipped. The word count is tested first, which keeps the indexes in
        // range.
        if (w.size() < at + 3 || w[at + 1].size() != 10 || w[at + 1][4] != '-') continue;
        const std::string name = has_ext ? w[0] + "." + w[1] : w[0];
        // Splitting on blanks loses the padding of a one-digit hour, so "0:02" becomes "00:02"
        // again to match the form ls prints.
        const std::string time = w[at + 2].size() == 4 ? "0" + w[at + 2] : w[at + 2];  // " 0:02"
        out.insert(name + " " + (w[at] == "<DIR>" ? "DIR" : w[at]) + " " + w[at + 1] + " " + time);
    }
    return out;
}

// Entry lines of ls: "ATTR DATE TIME SIZE NAME [LONG NAME]".
std::set<std::string> ls_entries(const std::string& text) {
    std::set<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string attributes, date, time, size, name;
        // The name is the fifth word and a long name after it is ignored. The date test drops
        // lines that are no entries, and the time is cut to HH:MM below because the mdir side
        // carries no seconds.
        if (!(words >> attributes >> date >> time >> size >> name) || date.size() != 10 || date[4] != '-') continue;
        out.insert(name + " " + (size == "<DIR>" ? "DIR" : size) + " " + date + " " + time.substr(0, 5));
    }
    return out;
}

time_t mtime_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtime;
}

TEST(DosFiles, LsAndGetAgreeWithMtools) {
    // In place before the tool first runs. Mtools passes the same zone to its own commands, so
    // both sides turn the diskette's local times into the same moment.
    const LocalZone zone(ZONE);
    fat_image::ScratchDirectory dir;
    const Mtools m(dir.path());
    const std::vector<uint8_t> raw = made_by_mtools(dir.path(), m);
    ASSERT_FALSE(raw.empty());
    const fs::path image = dir.path() / "made.img";
    const fs::path zeb = dir.path() / "made.zeb";
    ASSERT_EQ(run_tool({"convert", "--compress", image.string(), zeb.string()}).code, 0);

    for (const fs::path& file : {image, zeb}) {
        SCOPED_TRACE(file.filename().string());
        for (const char* directory : {"", "SUB", "sub/deep"}) {
            SCOPED_TRACE(directory);
            const Result ls = run_tool({"ls", file.string(), directory});
            ASSERT_EQ(ls.code, 0) << ls.err;
            const std::string listing =
                m.output("mdir -i " + fat_image::quoted(image) + " '::" + directory + "'", dir.path());
            // mdir reads the raw image even when ls reads made.zeb, so both files are held to the
            // same listing. Comparing sets makes a missing or an extra entry fail but ignores the
            // order.
            EXPECT_EQ(ls_entries(ls.out), mdir_entries(listing)) << ls.out << "\n" << listing;
        }

        const fs::path out = dir.path() / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        const Result get = run_tool({"get", file.string(), "/", out.string()});
        ASSERT_EQ(get.code, 0) << get.err;
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
        EXPECT_EQ(files, std::size(FILES));
        for (const File& f : FILES) {
            SCOPED_TRACE(f.path);
            const fs::path oracle = dir.path() / "oracle.bin";
            // mcopy asks before it overwrites, so the previous file goes first. Its -m keeps the
            // diskette's time on the copy, without which the mtime comparison below would mean
            // nothing.
            fs::remove(oracle);
            ASSERT_EQ(m.run("mcopy -m -i " + fat_image::quoted(image) + " '::" + f.path + "' " +
                            fat_image::quoted(oracle)),
                      0);
            const fs::path copy = out / f.path;
            EXPECT_TRUE(fat_image::read_file(copy) == fat_image::read_file(oracle));
            EXPECT_EQ(mtime_of(copy), mtime_of(oracle));
        }
        // One file, and one directory with what is in it.
        fs::remove_all(out);
        fs::create_directory(out);
        // The argument may use a backslash and lower case, but the copy is named as the diskette
        // has it, ｶﾅ.TXT. A directory arrives under its last name only: SUB/DEEP becomes DEEP.
        ASSERT_EQ(run_tool({"get", file.string(), "sub\\ｶﾅ.txt", out.string()}).code, 0);
        ASSERT_EQ(run_tool({"get", file.string(), "SUB/DEEP", out.string()}).code, 0);
        EXPECT_EQ(names_in(out), (std::vector<std::string>{"DEEP", "ｶﾅ.TXT"}));
        EXPECT_EQ(fat_image::read_file(out / "DEEP" / "X.BIN").size(), 10000u);
        // What exists stays unless --force.
        const Result again = run_tool({"get", file.string(), "SUB/ｶﾅ.TXT", out.string()});
        EXPECT_EQ(again.code, 2);
        EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
        EXPECT_EQ(run_tool({"get", "--force", file.string(), "SUB/ｶﾅ.TXT", out.string()}).code, 0);
    }
}

// The root directory entry of a name on a 1.44MB diskette: its offset.
size_t entry_of(const std::vector<uint8_t>& raw, const std::string& name11) {
    // The root directory starts at sector 19, after the boot sector and two FATs of 9 sectors, and
    // ends before sector 33: 14 sectors of 16 entries, 32 bytes each. name11 is the stored form, 8
    // + 3 characters padded with blanks and without a dot.
    for (size_t at = 19 * 512; at < 33 * 512; at += 32)
        if (std::equal(name11.begin(), name11.end(), raw.begin() + static_cast<std::ptrdiff_t>(at))) return at;
    ADD_FAILURE() << name11 << " not in the root";
    return 0;
}

uint16_t first_cluster(const std::vector<uint8_t>& raw, size_t entry) {
    return static_cast<uint16_t>(raw[entry + 26] | raw[entry + 27] << 8);
}

// The first FAT's entry of cluster c.
void set_fat(std::vector<uint8_t>& raw, uint16_t c, uint16_t value) {
    // FAT12 packs two entries into three bytes. Entry 4 starts at 512 + 4 + 2 = 518 and entry 5 at
    // 512 + 5 + 2 = 519, so they share byte 519: its low half belongs to 4, its high half to 5.
    // The masks below keep the neighbour's half; without them one change would damage two links.
    // The second FAT keeps its old value.
    const size_t at = 512 + c + c / 2;
    if (c & 1) {
        raw[at] = static_cast<uint8_t>((raw[at] & 0x0F) | (value << 4));
        raw[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        raw[at] = static_cast<uint8_t>(value);
        raw[at + 1] = static_cast<uint8_t>((raw[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

TEST(DosFiles, NamesBecomeUtf8OrTheEscapeLsShows) {
    fat_image::ScratchDirectory dir;
    std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    // The two characters take four CP932 bytes, exactly the length of NOTE, so the blanks and the
    // extension behind them stay as they were.
    const std::string kanji = platform::utf8_to_cp932("日本").value();
    std::copy(kanji.begin(), kanji.end(), raw.begin() + static_cast<std::ptrdiff_t>(entry_of(raw, "NOTE    TXT")));
    write_bytes(dir.path() / "a.img", raw);
    Result ls = run_tool({"ls", (dir.path() / "a.img").string()});
    EXPECT_EQ(ls.code, 0) << ls.err;
    EXPECT_NE(ls.out.find(" 日本.TXT\n"), std::string::npos) << ls.out;
    fs::create_directory(dir.path() / "out");
    EXPECT_EQ(run_tool({"get", (dir.path() / "a.img").string(), "日本.txt", (dir.path() / "out").string()}).code, 0);
    EXPECT_EQ(fat_image::read_file(dir.path() / "out" / "日本.TXT").size(), 3000u);

    // 80h is no CP932 character: shown and copied as the escape \x80,
    // never blocking the rest.
    raw[entry_of(raw, "DATA    BIN")] = 0x80;
    write_bytes(dir.path() / "b.img", raw);
    ls = run_tool({"ls", (dir.path() / "b.img").string()});
    EXPECT_EQ(ls.code, 0) << ls.err;
    EXPECT_NE(ls.out.find(" \\x80ATA.BIN\n"), std::string::npos) << ls.out;
    // The directory still holds 日本.TXT from the copy above, and get without --force refuses a
    // target that exists.
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    const Result get = run_tool({"get", (dir.path() / "b.img").string(), "/", (dir.path() / "out").string()});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(names_in(dir.path() / "out"), (std::vector<std::string>{"\\x80ATA.BIN", "日本.TXT"}));
    EXPECT_EQ(fat_image::read_file(dir.path() / "out" / "\\x80ATA.BIN").size(), 25000u);
}

// The working directory for one test; the old one comes back after it.
class InDirectory {
public:
    explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(old_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    fs::path old_;
};

TEST(DosFiles, TheLastArgumentIsADosPathUnlessItIsAFileTheToolReads) {
    fat_image::ScratchDirectory dir;
    write_bytes(dir.path() / "a.img", raw_bytes(dos_diskette(1440)));
    write_bytes(dir.path() / "b.img", raw_bytes(dos_diskette(720)));
    // Has the name of a file on the diskette. Being there is not enough to be taken for an image,
    // so ls must show the diskette's NOTE.TXT with its 3000 bytes.
    fat_image::write_file(dir.path() / "NOTE.TXT", "a host file of no image kind");
    // Declared after dir and so destroyed before it: the process has left the scratch directory by
    // the time that object goes.
    const InDirectory here(dir.path());
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shows;  // in order
    };
    const Case cases[] = {
        {{"ls", "a.img", "/"}, {"NOTE.TXT", "DATA.BIN"}},
        {{"ls", "a.img", "."}, {"NOTE.TXT", "DATA.BIN"}},
        {{"ls", "a.img", "NOTE.TXT"}, {" 3000  NOTE.TXT\n"}},
        {{"ls", "a.img", "b.img"}, {"a.img:\n", "NOTE.TXT", "b.img:\n", "NOTE.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result run = run_tool(c.args);
        EXPECT_EQ(run.code, 0) << run.err;
        size_t at = 0;
        for (const std::string& text : c.shows) {
            // Each search starts where the last text was found, which enforces the order. With two
            // images the second NOTE.TXT must therefore come after "b.img:".
            at = run.out.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " in\n" << run.out;
        }
        if (c.args.back() != "b.img") {
            EXPECT_EQ(run.out.find("a.img:"), std::string::npos) << run.out;
        }
    }
}

TEST(DosFiles, GetChecksEveryTargetBeforeItCopies) {
    fat_image::ScratchDirectory dir;
    std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    write_bytes(dir.path() / "a.img", raw);
    const std::string image = (dir.path() / "a.img").string();
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);

    fat_image::write_file(dir.path() / "plain", "x");
    Result run = run_tool({"get", image, "/", (dir.path() / "plain").string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("plain: not a directory"), std::string::npos) << run.err;

    // --force replaces files, never a directory in a file's place.
    fs::create_directory(out / "NOTE.TXT");
    run = run_tool({"get", "--force", image, "/", out.string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("NOTE.TXT: exists and is no regular file; nothing copied"), std::string::npos) << run.err;
    // Nothing stood in the way of DATA.BIN, yet it must be absent too: one bad target stops the
    // whole copy before its first file.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"NOTE.TXT"}));
    fs::remove(out / "NOTE.TXT");

    // A slash is CP932 too, but no host file can be named with it: the
    // copy takes its escape.
    raw[entry_of(raw, "DATA    BIN") + 1] = '/';
    write_bytes(dir.path() / "a.img", raw);
    run = run_tool({"get", image, "/", out.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"D\\x2FTA.BIN", "NOTE.TXT"}));
}

// Stores the low byte first, as FAT directory entries do: the first cluster is 2 bytes at offset
// 26, the size 4 bytes at offset 28. More than 4 bytes would shift value beyond its width.
void set_le(std::vector<uint8_t>& raw, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) raw[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Each kind of damage on DATA.BIN: ls and get report it in one line and go
// on with NOTE.TXT; info, which counts the whole disk, still refuses the
// damage it checks for.
TEST(DosFiles, LsAndGetSkipADamagedEntryAndReportIt) {
    const std::vector<uint8_t> good = raw_bytes(dos_diskette(1440));
    const size_t data_entry = entry_of(good, "DATA    BIN");
    const uint16_t data = first_cluster(good, data_entry);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* says;
        bool info_refuses = true;
        bool listing_meets_it = true;  // or only a walk of the tree
    };
    // DATA.BIN's 25000 bytes fill 49 clusters of 512, numbered in sequence from data, so data + 2
    // is its third and data + 48 its last. An end mark at data + 2 leaves 3 of the 49, and a size
    // of 100 needs only 1. F00h is 3840, beyond the disk's last cluster, 2848.
    const Case cases[] = {
        {"a chain that loops", [&](auto& raw) { set_fat(raw, data + 3, data + 1); }, "DATA.BIN: its cluster chain loops"},
        {"a chain that leaves the disk", [&](auto& raw) { set_fat(raw, data + 2, 0xF00); },
         "DATA.BIN: its cluster chain leaves the disk"},
        {"a chain into a free cluster", [&](auto& raw) { set_fat(raw, data + 2, 0); }, "runs into a free cluster"},
        {"a chain too short for its size", [&](auto& raw) { set_fat(raw, data + 2, 0xFFF); },
         "holds 3 clusters, its size needs 49"},
        {"a size too small for its chain", [&](auto& raw) { set_le(raw, data_entry + 28, 100, 4); },
         "holds 49 clusters, its size needs 1", false},
        {"a bad first cluster", [&](auto& raw) { set_le(raw, data_entry + 26, 1, 2); },
         "DATA.BIN: its first cluster (1) is no cluster of the disk"},
        {"a chain that crosses another's",
         [&](auto& raw) {
             // NOTE.TXT's fifth cluster leads to DATA.BIN's last: both chains fit their sizes.
             set_fat(raw, static_cast<uint16_t>(first_cluster(raw, entry_of(raw, "NOTE    TXT")) + 4), data + 48);
         },
         "DATA.BIN: its cluster chain crosses another entry's", false},
        {"a name byte below 20h", [&](auto& raw) { raw[data_entry + 1] = 0x01; }, "D\\x01TA.BIN: its name is damaged",
         false},
        {"a directory that contains itself",
         [&](auto& raw) {
             // DATA.BIN becomes a directory whose only entry is itself.
             raw[data_entry + 11] = 0x10;
             // Cluster 2 is the first of the data area, which begins at sector 33 right after the
             // root directory; one cluster is one sector here.
             const size_t sector = 33 + data - 2;
             // Clearing the sector first makes the second entry start with a zero byte, which ends
             // the directory. The entry is copied after its attribute changed, so the inner
             // DATA.BIN is a directory as well and leads back to the same cluster.
             std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(sector * 512), 512, 0);
             std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(data_entry), 32,
                         raw.begin() + static_cast<std::ptrdiff_t>(sector * 512));
         },
         "/DATA.BIN/DATA.BIN: ", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fat_image::ScratchDirectory dir;
        std::vector<uint8_t> raw = good;
        c.damage(raw);
        write_bytes(dir.path() / "bad.img", raw);
        const std::string bad = (dir.path() / "bad.img").string();
        const fs::path out = dir.path() / "out";
        fs::create_directory(out);

        const Result info = run_tool({"info", bad});
        if (c.info_refuses) {
            EXPECT_EQ(info.code, 2);
        }
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"ls", bad}, {"ls", "-r", bad}, {"get", bad, "/", out.string()}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            // A plain ls of the root never opens DATA.BIN, so it cannot notice that the directory
            // contains itself; ls -r and get do go into it. Testing args[1] tells the plain form
            // from the recursive one.
            if (args[0] == "ls" && args[1] == bad && !c.listing_meets_it) continue;
            const Result run = run_tool(args);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_NE(run.err.find("zebimg: " + bad + ": /"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            if (args[0] == "ls") {
                EXPECT_NE(run.out.find("  NOTE.TXT\n"), std::string::npos) << run.out;
            }
        }
        // get is the last of the three commands, so out holds its copies by now. Only the size is
        // compared: in the case of crossing chains NOTE.TXT's sixth cluster is DATA.BIN's last,
        // and the contents there are no longer its own.
        EXPECT_EQ(fat_image::read_file(out / "NOTE.TXT").size(), 3000u);
        if (c.listing_meets_it) {
            EXPECT_EQ(names_in(out), (std::vector<std::string>{"NOTE.TXT"}));
        }
    }
}

// --force-partial copies what the chain holds, never past the size; a
// file named alone is salvaged the same way.
TEST(DosFiles, ForcePartialCopiesWhatADamagedChainHolds) {
    const std::vector<uint8_t> good = raw_bytes(dos_diskette(1440));
    const size_t data_entry = entry_of(good, "DATA    BIN");
    const uint16_t data = first_cluster(good, data_entry);
    // Must repeat the size and seed that dos_diskette gives DATA.BIN, as the salvaged copies are
    // compared with a prefix of this text.
    const std::string whole = content(25000, 2);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t kept;
    };
    // The loop returns to data + 1 after data to data + 3 were read, so 4 * 512 = 2048 bytes
    // remain; the early end leaves 3 * 512 = 1536. In the last case the chain still has 49
    // clusters, but the size stops the copy at 100 bytes.
    const Case cases[] = {
        {"a loop after 4 clusters", [&](auto& raw) { set_fat(raw, data + 3, data + 1); }, 2048},
        {"an end after 3 clusters", [&](auto& raw) { set_fat(raw, data + 2, 0xFFF); }, 1536},
        {"a size of 100", [&](auto& raw) { set_le(raw, data_entry + 28, 100, 4); }, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fat_image::ScratchDirectory dir;
        std::vector<uint8_t> raw = good;
        c.damage(raw);
        write_bytes(dir.path() / "bad.img", raw);
        const std::string bad = (dir.path() / "bad.img").string();
        const fs::path out = dir.path() / "out";
        fs::create_directory(out);
        Result run = run_tool({"get", bad, "/DATA.BIN", out.string()});
        EXPECT_EQ(run.code, 1);
        // Without --force-partial the damaged file leaves nothing behind, not even an empty or
        // shortened copy.
        EXPECT_TRUE(fs::is_empty(out));
        run = run_tool({"get", "--force-partial", bad, "/", out.string()});
        // A partial copy still ends with 1 and names DATA.BIN, so a caller can tell it from a
        // complete one.
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("/DATA.BIN: "), std::string::npos) << run.err;
        const std::vector<uint8_t> copy = fat_image::read_file(out / "DATA.BIN");
        EXPECT_EQ(std::string(copy.begin(), copy.end()), whole.substr(0, c.kept));
        EXPECT_EQ(fat_image::read_file(out / "NOTE.TXT").size(), 3000u);
    }
}

}  // namespace
