// zebimg put, mkdir and rm on images of mkfs.fat's making, checked by the
// FAT tools: fsck.fat finds the disk clean, mdir lists what was written
// and mcopy reads back the very bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp932.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// gtest makes a new fixture for each test, so each starts from its own 1.44 MB image holding just
// OLD.TXT, and no test sees another's writes.
class DosWrites : public ::testing::Test {
protected:
    // dir is declared last in the class, yet image() may be used here, since members are
    // constructed before the constructor's body runs.
    DosWrites() {
        fat_image::Spec spec{1440, "", {}, {{"OLD.TXT", "old"}}};
        write_bytes(image(), fat_image::build(spec));
    }
    fs::path image() const { return dir.path() / "disk.img"; }
    // The host file is made beside the image, so a name must not be disk.img, mtools.txt or
    // out.bin, which the fixture uses itself. A second call with the same name overwrites the
    // first file.
    fs::path host(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir.path() / name;
        fat_image::write_file(p, bytes);
        return p;
    }
    // Options belong in command, since -i and the target are put after it. The exit status is
    // dropped: a tool that fails shows up as text the caller does not find.
    std::string mtools(const std::string& command, const std::string& target = "::") const {
        const fs::path out = dir.path() / "mtools.txt";
        (void)fat_image::run(command + " -i " + fat_image::quoted(image()) + " '" + target + "'", out.string());
        const auto text = fat_image::read_file(out);
        return std::string(text.begin(), text.end());
    }
    // The bytes mcopy reads of a DOS file; empty when it reads none.
    std::string copied_out(const std::string& dos_path) const {
        const fs::path out = dir.path() / "out.bin";
        // Without this, a failed mcopy would leave the bytes of the previous call in place and
        // they would pass for this file's.
        fs::remove(out);
        (void)fat_image::run("mcopy -n -i " + fat_image::quoted(image()) + " '" + dos_path + "' " +
                             fat_image::quoted(out));
        // A missing file and an empty one both give an empty string, so a test that takes "" for
        // "not there" must use files with some bytes in them.
        if (!fs::exists(out)) return {};
        const auto bytes = fat_image::read_file(out);
        return std::string(bytes.begin(), bytes.end());
    }
    // With -n fsck.fat changes nothing on the disk, so it can be run between writes without hiding
    // what they did; 0 means that it found no errors.
    int fsck() const { return fat_image::run("fsck.fat -n " + fat_image::quoted(image())); }

    fat_image::ScratchDirectory dir;
};

TEST_F(DosWrites, PutAndMkdirGiveFilesTheToolsRead) {
    const std::string small = content(700, 1);
    // 40000 bytes take 79 clusters of 512, so this file tests a long chain where the 700-byte one
    // takes just two.
    const std::string big = content(40000, 2);
    const fs::path a = host("a.txt", small);
    const fs::path l = host("Long name file.bin", big);
    // The directories are made in the order given: SUB is there by the time SUB/INNER needs it as
    // a parent.
    ASSERT_EQ(run_tool({"mkdir", image().string(), "::SUB", "::SUB/INNER"}).code, 0);
    ASSERT_EQ(run_tool({"put", image().string(), a.string(), l.string()}).code, 0);
    // A last argument that begins with :: is the target directory in the image; the call above has
    // none and writes to the root.
    ASSERT_EQ(run_tool({"put", image().string(), a.string(), "::SUB/INNER"}).code, 0);
    EXPECT_EQ(fsck(), 0);
    const std::string listing = mtools("mdir -/ -b");
    for (const char* p : {"::/a.txt", "::/Long name file.bin", "::/SUB/INNER/a.txt", "::/OLD.TXT"}) {
        EXPECT_NE(listing.find(p), std::string::npos) << p << "\n" << listing;
    }
    // The aliases show that the 8.3 entries work by themselves. Comparing inside EXPECT_TRUE keeps
    // up to 40000 raw bytes out of a failure message.
    EXPECT_TRUE(copied_out("::A.TXT") == small);
    EXPECT_TRUE(copied_out("::LONGNA~1.BIN") == big);
    EXPECT_TRUE(copied_out("::SUB/INNER/A.TXT") == small);
    EXPECT_TRUE(copied_out("::OLD.TXT") == "old");
    // A second long name takes the next alias.
    const fs::path l2 = host("Long name other.bin", small);
    ASSERT_EQ(run_tool({"put", image().string(), l2.string()}).code, 0);
    EXPECT_TRUE(copied_out("::LONGNA~2.BIN") == small);
}

// Host names as mtools lists them after a put: long names beside their
// aliases, lower case by the entry's case bits, and found again by their
// long name, so that a second put is refused or, forced, replaces it.
TEST_F(DosWrites, HostNamesKeepTheirLongNamesAsMtoolsReadThem) {
    // host is UTF-8, while alias holds the CP932 bytes of the entry, which is why it is converted
    // before it is looked for in the output of ls.
    struct Case {
        const char* host;
        const char* alias;  // what DOS lists
    };
    // An alias gets a ~1 tail when characters are lost or the name is too long: a.tar.gz loses a
    // dot and becomes ATAR~1.GZ, while MiXed.Txt differs in case alone and becomes plain
    // MIXED.TXT. The limit of eight counts bytes: six bytes of double-byte characters and ~1 fill
    // it.
    const Case cases[] = {{"Long File Name.txt", "LONGFI~1.TXT"},
                          {"readme.txt", "README.TXT"},
                          {"MiXed.Txt", "MIXED.TXT"},
                          {"NOTES", "NOTES"},
                          {"a.tar.gz", "ATAR~1.GZ"},
                          {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe5\x90\x8d\xe5\x89\x8d.bin",
                           "\x93\xfa\x96\x7b\x8c\xea~1.BIN"},
                          {"a name of more than thirteen characters, so that it takes three entries.doc", "ANAMEO~1.DOC"}};
    std::vector<std::string> args = {"put", image().string()};
    // Each file holds its own name, so an entry that leads to another file's clusters is noticed.
    for (const Case& c : cases) args.push_back(host(c.host, std::string("bytes of ") + c.host).string());
    const Result put = run_tool(args);
    ASSERT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(fsck(), 0);
    const std::string bare = mtools("mdir -/ -b");
    const Result ls = run_tool({"ls", image().string()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_NE(bare.find(std::string("::/") + c.host + "\n"), std::string::npos) << bare;
        EXPECT_TRUE(copied_out(std::string("::") + c.host) == std::string("bytes of ") + c.host);
        EXPECT_NE(ls.out.find(platform::cp932_to_utf8(c.alias)), std::string::npos) << ls.out;
    }
    // "::" alone is the root, the same listing as with no path.
    EXPECT_EQ(run_tool({"ls", image().string(), "::"}).out, ls.out);
    // Found again by its long name in another case.
    const fs::path again = host("LONG FILE NAME.TXT", "again");
    const Result refused = run_tool({"put", image().string(), again.string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("LONG FILE NAME.TXT exists in the image"), std::string::npos) << refused.err;
    ASSERT_EQ(run_tool({"put", "--force", image().string(), again.string()}).code, 0);
    // The forced put keeps the alias and takes the new spelling of the long name. A LONGFI~2.TXT
    // would mean that a second entry had been added beside the old one.
    EXPECT_TRUE(copied_out("::LONGFI~1.TXT") == "again");
    EXPECT_NE(mtools("mdir -/ -b").find("::/LONG FILE NAME.TXT\n"), std::string::npos);
    EXPECT_TRUE(copied_out("::LONGFI~2.TXT") == "");
    EXPECT_EQ(fsck(), 0);
    // Two host files of one name in one call: refused before anything is written.
    fs::create_directory(dir.path() / "other");
    const fs::path twin = dir.path() / "other" / "Long File Name.txt";
    fat_image::write_file(twin, "twin");
    const fs::path first = host("Twin name file.txt", "1");
    const fs::path second = dir.path() / "other" / "Twin name file.txt";
    fat_image::write_file(second, "2");
    // The first of the two files would have been fine by itself; that it is missing too shows that
    // the names are compared before the writing starts.
    EXPECT_EQ(run_tool({"put", image().string(), first.string(), second.string()}).code, 2);
    EXPECT_TRUE(copied_out("::Twin name file.txt") == "");
}

// Long names need room: a subdirectory grows by clusters for them; a root
// with no run of free slots long enough refuses the file and keeps none of it.
TEST_F(DosWrites, LongNamesGrowASubdirectoryAndAFullRootRefusesThem) {
    ASSERT_EQ(run_tool({"mkdir", image().string(), "::SUB"}).code, 0);
    std::vector<std::string> args = {"put", image().string()};
    // Each name has 27 or 28 characters, so it takes three long-name slots of 13 characters and
    // one for the alias. Forty files need 160 slots, 162 with "." and "..", or 5184 bytes: eleven
    // clusters of 512, where a new directory has one.
    for (int i = 0; i < 40; ++i)
        args.push_back(host("file with a long name " + std::to_string(i) + ".txt", std::to_string(i)).string());
    args.push_back("::SUB");
    ASSERT_EQ(run_tool(args).code, 0);
    EXPECT_EQ(fsck(), 0);
    EXPECT_TRUE(copied_out("::SUB/file with a long name 39.txt") == "39");
    EXPECT_TRUE(copied_out("::SUB/file with a long name 0.txt") == "0");

    // 224 root slots: the label, OLD.TXT and SUB leave 221; 220 short files
    // leave one, too few for a long name and its alias.
    std::string names;
    for (int i = 0; i < 220; ++i) {
        const fs::path p = host("F" + std::to_string(i), "x");
        names += " " + fat_image::quoted(p);
    }
    // mcopy fills the root, so the state that put meets here does not depend on the code under
    // test.
    ASSERT_EQ(fat_image::run("mcopy -i " + fat_image::quoted(image()) + names + " ::"), 0);
    // 21 characters make two long-name slots, and with the alias the file needs three free slots
    // in a row.
    const Result full = run_tool({"put", image().string(), host("Another long name.txt", "no room").string()});
    EXPECT_EQ(full.code, 2);
    EXPECT_NE(full.err.find("the root directory is full"), std::string::npos) << full.err;
    EXPECT_EQ(fsck(), 0);
    EXPECT_TRUE(copied_out("::ANOTHE~1.TXT") == "");
    // A short name still fits the last slot.
    ASSERT_EQ(run_tool({"put", image().string(), host("LAST.TXT", "last").string()}).code, 0);
    EXPECT_TRUE(copied_out("::LAST.TXT") == "last");
}

// Files written get the host's date and time; SOURCE_DATE_EPOCH stands for
// the present where it is set.
TEST_F(DosWrites, FilesWrittenTakeThePresentDateAndTime) {
    const fs::path a = host("dated.txt", "d");
    // 1262347200 is 2010-01-01 12:00 UTC. TZ is set as well because FAT stores local time, and
    // another zone would shift the hour that mdir shows.
    const Result put = run_binary({"put", image().string(), a.string()}, dir.path(),
                                  "SOURCE_DATE_EPOCH=1262347200 TZ=UTC");
    ASSERT_EQ(put.code, 0) << put.err;
    const std::string listing = mtools("mdir");
    EXPECT_NE(listing.find("2010-01-01  12:00"), std::string::npos) << listing;
}

TEST_F(DosWrites, ANameThatExistsIsReplacedOnlyWithForce) {
    // The host name is in lower case and still meets OLD.TXT, since DOS names are compared without
    // regard to case.
    const fs::path o = host("old.txt", "new bytes");
    const Result refused = run_tool({"put", image().string(), o.string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_TRUE(copied_out("::OLD.TXT") == "old");
    ASSERT_EQ(run_tool({"put", "--force", image().string(), o.string()}).code, 0);
    EXPECT_TRUE(copied_out("::OLD.TXT") == "new bytes");
    EXPECT_EQ(fsck(), 0);
}

TEST_F(DosWrites, RmRemovesFilesAndRefusesWhatIsNotThere) {
    ASSERT_EQ(run_tool({"mkdir", image().string(), "::SUB"}).code, 0);
    ASSERT_EQ(run_tool({"put", image().string(), host("b.bin", content(5000, 3)).string(), "::SUB"}).code, 0);
    // The second path has no :: and is still taken as a path in the image. fsck below would report
    // clusters left allocated without a file.
    ASSERT_EQ(run_tool({"rm", image().string(), "::OLD.TXT", "SUB/B.BIN"}).code, 0);
    EXPECT_TRUE(copied_out("::OLD.TXT") == "");
    EXPECT_TRUE(copied_out("::SUB/B.BIN") == "");
    EXPECT_EQ(fsck(), 0);
    struct Case {
        const char* command;
        const char* path;
    };
    // In turn: a file that is not there, a directory given to rm, a directory that exists already,
    // and one whose parent is missing.
    const Case refused[] = {{"rm", "::GONE.TXT"}, {"rm", "::SUB"}, {"mkdir", "::SUB"}, {"mkdir", "::NO/NEW"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        EXPECT_EQ(run_tool({c.command, image().string(), c.path}).code, 2);
    }
}

TEST_F(DosWrites, AFullDisketteKeepsWhatFitAndNamesTheRest) {
    // Replaces the fixture's image with an empty 720 KB one. Its 737280 bytes hold one file of
    // 400000 but not two. three.bin would still fit after the failure, yet it is named as not
    // copied, because put stops at the first file that does not fit.
    fat_image::Spec spec{720, "", {}, {}};
    write_bytes(image(), fat_image::build(spec));
    const fs::path one = host("one.bin", content(400000, 4));
    const fs::path two = host("two.bin", content(400000, 5));
    const fs::path three = host("three.bin", content(1000, 6));
    const Result r = run_tool({"put", image().string(), one.string(), two.string(), three.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("copied: " + one.string() + "; not copied: " + two.string() + ", " + three.string()),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(copied_out("::ONE.BIN") == content(400000, 4));
    // Nothing of the failed file may stay: no entry here, and no lost clusters for fsck below.
    EXPECT_TRUE(copied_out("::TWO.BIN") == "");
    EXPECT_EQ(fsck(), 0);
}

TEST_F(DosWrites, RenAndLabelAsMtoolsReadThem) {
    ASSERT_EQ(run_tool({"mkdir", image().string(), "::SUB"}).code, 0);
    ASSERT_EQ(run_tool({"put", image().string(), host("in.txt", "inner").string(), "::SUB"}).code, 0);
    ASSERT_EQ(run_tool({"ren", image().string(), "::OLD.TXT", "new.txt"}).code, 0);
    // The new name is a bare name, not a path: the file stays in SUB.
    ASSERT_EQ(run_tool({"ren", image().string(), "::SUB/IN.TXT", "MOVED.BIN"}).code, 0);
    EXPECT_TRUE(copied_out("::NEW.TXT") == "old");
    EXPECT_TRUE(copied_out("::OLD.TXT") == "");
    EXPECT_TRUE(copied_out("::SUB/MOVED.BIN") == "inner");
    // A name that exists, a file not there, a directory.
    EXPECT_EQ(run_tool({"ren", image().string(), "::NEW.TXT", "SUB"}).code, 2);
    EXPECT_EQ(run_tool({"ren", image().string(), "::GONE.TXT", "X.TXT"}).code, 2);
    EXPECT_EQ(run_tool({"ren", image().string(), "::SUB", "DIR"}).code, 2);
    // The refused calls above must leave the file under its name and with its bytes.
    EXPECT_TRUE(copied_out("::NEW.TXT") == "old");

    EXPECT_EQ(run_tool({"label", image().string()}).out, "(no label)\n");
    ASSERT_EQ(run_tool({"label", image().string(), "my disk"}).code, 0);
    // The label is stored in upper case, as DOS has it, so "my disk" reads back as MY DISK.
    EXPECT_NE(mtools("mlabel -s").find("Volume label is MY DISK"), std::string::npos) << mtools("mlabel -s");
    ASSERT_EQ(run_tool({"label", image().string(), "WORK1"}).code, 0);
    EXPECT_NE(mtools("mlabel -s").find("Volume label is WORK1"), std::string::npos) << mtools("mlabel -s");
    EXPECT_EQ(run_tool({"label", image().string()}).out, "WORK1\n");
    EXPECT_EQ(fsck(), 0);
    // -c removes the label; it is not taken as the text of a new one.
    ASSERT_EQ(run_tool({"label", image().string(), "-c"}).code, 0);
    EXPECT_EQ(run_tool({"label", image().string()}).out, "(no label)\n");
    EXPECT_NE(mtools("mlabel -s").find("Volume has no label"), std::string::npos) << mtools("mlabel -s");
    EXPECT_TRUE(copied_out("::NEW.TXT") == "old");
    EXPECT_EQ(fsck(), 0);
}

// A zeb file that stores only its used tracks: the tracks a put writes are
// stored too, compressed or not, and get reads the file back.
TEST_F(DosWrites, AZebFileIsWrittenAgainWithTheTracksWritten) {
    // At 18 sectors of 512 bytes a track holds 9216 bytes, so this file spreads over at least 33
    // tracks, far more than an image with just OLD.TXT has in use.
    const std::string big = content(300000, 7);
    const fs::path b = host("big.bin", big);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "raw data part");
        const fs::path zeb = dir.path() / (compress ? "c.zeb" : "r.zeb");
        std::vector<std::string> convert = {"convert", "--used", image().string(), zeb.string()};
        // The option goes right behind the command word, ahead of the two paths.
        if (compress) convert.insert(convert.begin() + 1, "--compress");
        ASSERT_EQ(run_tool(convert).code, 0);
        ASSERT_EQ(run_tool({"mkdir", zeb.string(), "::SUB"}).code, 0);
        ASSERT_EQ(run_tool({"put", zeb.string(), b.string(), "::SUB"}).code, 0);
        const fs::path out = dir.path() / "out";
        fs::create_directory(out);
        ASSERT_EQ(run_tool({"get", zeb.string(), "/", out.string()}).code, 0);
        EXPECT_TRUE(fat_image::read_file(out / "SUB" / "big.bin") == std::vector<uint8_t>(big.begin(), big.end()));
        EXPECT_TRUE(fat_image::read_file(out / "OLD.TXT") == std::vector<uint8_t>({'o', 'l', 'd'}));
        // Both passes use the same directory; emptied here, it cannot show the second pass files
        // that the first one wrote.
        fs::remove_all(out);
        const fs::path raw = dir.path() / "back.img";
        // fsck.fat reads raw images, so the zeb file is converted back first. --force is needed
        // from the second pass on, when back.img already exists.
        ASSERT_EQ(run_tool({"convert", "--force", zeb.string(), raw.string()}).code, 0);
        EXPECT_EQ(fat_image::run("fsck.fat -n " + fat_image::quoted(raw)), 0);
    }
}

TEST_F(DosWrites, HelpTellsWhatEachCommandDoes) {
    struct Case {
        const char* command;
        const char* says;
    };
    const Case cases[] = {{"put", "Copies host files onto"}, {"mkdir", "Makes each directory"},
                          {"rm", "Removes each file"}, {"ren", "Renames the file"},
                          {"label", "Shows the volume label"}};
    for (const Case& c : cases) {
        const Result r = run_tool({c.command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    const Result all = run_tool({"--help"});
    // The general help shows each command indented by two blanks with IMAGE as its first argument,
    // so a change of that layout breaks this check.
    for (const Case& c : cases) EXPECT_NE(all.out.find(std::string("  ") + c.command + " IMAGE"), std::string::npos);
}

}  // namespace
