// zebimg ls and get: long names mcopy wrote, DOS wildcards and several
// paths, standard output, ls -r and --json.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// The image exists twice here, as bytes in raw and as a file at path. An edit to raw reaches the
// tool only after rewrite(), so a test changes raw, rewrites, then runs.
struct Image {
    fat_image::ScratchDirectory dir;
    std::string path;
    std::vector<uint8_t> raw;
    explicit Image(const fat_image::Spec& spec) {
        raw = fat_image::build(spec);
        path = (dir.path() / "f.img").string();
        write_bytes(path, raw);
    }
    void rewrite() { write_bytes(path, raw); }
    // More than a getter: each call deletes the directory and makes it anew at the same path.
    // Files from an earlier get cannot satisfy a later check, but anything still needed there must
    // be read before the next call.
    fs::path out() const {
        const fs::path o = dir.path() / "out";
        fs::remove_all(o);
        fs::create_directory(o);
        return o;
    }
    // The root slot whose 8.3 name is name11.
    size_t entry(const std::string& name11) const {
        // These bounds hold for a 1.44 MB disk alone: one boot sector and two FATs of 9 sectors
        // put the root at sector 19, and 224 slots of 32 bytes fill 14 sectors, up to 33. The
        // result is a byte offset into raw, not a slot number, and name11 is the stored form,
        // blank-padded and without a dot.
        for (size_t at = 19 * 512; at < 33 * 512; at += 32)
            if (std::equal(name11.begin(), name11.end(), raw.begin() + static_cast<std::ptrdiff_t>(at))) return at;
        // The test is marked failed but goes on, and the 0 returned is the offset of the boot
        // sector, so a caller's edit then lands there.
        ADD_FAILURE() << name11 << " not in the root";
        return 0;
    }
};

std::string text_of(const fs::path& path) {
    const std::vector<uint8_t> bytes = fat_image::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// The keys serve twice, as paths in the image and as paths below the output directory, so one loop
// can check a whole get.
const std::map<std::string, std::string> LONG_FILES = {
    {"Long File Name.txt", content(700, 1)},
    {"Some Folder/a much longer name.data", content(5000, 2)},
    {"Some Folder/lower.txt", content(10, 3)},
};

// PLAIN.TXT is the contrast: its name fits 8.3, so ls has no long name to show for it. The folder
// is listed ahead of the two files inside it.
fat_image::Spec long_name_spec() {
    fat_image::Spec spec{1440, "-n ZEBTEST", {}, {{"Some Folder", "", true}, {"PLAIN.TXT", content(30, 4)}}};
    for (const auto& [path, bytes] : LONG_FILES) spec.entries.push_back({path, bytes});
    return spec;
}

TEST(DosNames, LongNamesFromMtoolsComeBackThroughGet) {
    Image image(long_name_spec());
    const Result ls = run_tool({"ls", image.path});
    EXPECT_EQ(ls.code, 0) << ls.err;
    // The newline in each expected text matters: it shows that the long name ends its line, and
    // that nothing follows PLAIN.TXT.
    EXPECT_NE(ls.out.find("  LONGFI~1.TXT  Long File Name.txt\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("  PLAIN.TXT\n"), std::string::npos) << ls.out;

    fs::path out = image.out();
    Result get = run_tool({"get", image.path, "/", out.string()});
    EXPECT_EQ(get.code, 0) << get.err;
    // Top-level names alone, in sorted order; the files inside the folder are checked by the loop
    // below.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"Long File Name.txt", "PLAIN.TXT", "Some Folder"}));
    for (const auto& [path, bytes] : LONG_FILES) EXPECT_EQ(text_of(out / path), bytes) << path;

    // By its long name in any case, and --short for the 8.3 names.
    out = image.out();
    // A file named through its folder lands straight in the output directory, and takes the
    // spelling stored in the image, not the one typed.
    EXPECT_EQ(run_tool({"get", image.path, "some folder/A MUCH LONGER NAME.DATA", out.string()}).code, 0);
    EXPECT_EQ(text_of(out / "a much longer name.data"), LONG_FILES.at("Some Folder/a much longer name.data"));
    out = image.out();
    EXPECT_EQ(run_tool({"get", "--short", image.path, "/", out.string()}).code, 0);
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"LONGFI~1.TXT", "PLAIN.TXT", "SOMEFO~1"}));
}

TEST(DosNames, ALongNameIsReadOnlyWhenItsChecksumMatchesAndEscapedWhenItHasNoHostForm) {
    struct Case {
        const char* name;
        // Edits raw in memory; the loop calls rewrite() afterwards, without which the tool would
        // read the intact image.
        std::function<void(Image&)> damage;
        const char* listed;  // the line's end
        const char* copied;
    };
    // Each long-name slot carries a checksum of the 8.3 name. Changing index 7 of LONGFI~1TXT from
    // 1 to 2 breaks the match, so the long name is dropped. The slash case leaves the 8.3 name
    // alone, so its long name still counts: ls shows the slash, while get writes it as the four
    // characters \x2F, since a host name cannot hold it.
    const Case cases[] = {
        {"intact", [](Image&) {}, "  LONGFI~1.TXT  Long File Name.txt\n", "Long File Name.txt"},
        {"the 8.3 name changed without its long name",
         [](Image& i) { i.raw[i.entry("LONGFI~1TXT") + 7] = '2'; }, "  LONGFI~2.TXT\n", "LONGFI~2.TXT"},
        {"a slash in the long name",
         // The slot before the 8.3 entry holds the first 13 characters;
         // the fifth lies at offset 9.
         [](Image& i) { i.raw[i.entry("LONGFI~1TXT") - 32 + 9] = '/'; }, "  LONGFI~1.TXT  Long/File Name.txt\n",
         "Long\\x2FFile Name.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(long_name_spec());
        c.damage(image);
        image.rewrite();
        const Result ls = run_tool({"ls", image.path});
        EXPECT_EQ(ls.code, 0) << ls.err;
        EXPECT_NE(ls.out.find(c.listed), std::string::npos) << ls.out;
        const fs::path out = image.out();
        const Result get = run_tool({"get", image.path, "/", out.string()});
        EXPECT_EQ(get.code, 0) << get.err;
        // The damage touches names, not the cluster chain or the size, so the bytes must be the
        // same in each case.
        EXPECT_EQ(text_of(out / c.copied), LONG_FILES.at("Long File Name.txt"));
        // The file, PLAIN.TXT and the folder: a fourth name would mean that the file was copied
        // under two names.
        EXPECT_EQ(names_in(out).size(), 3u);
    }
}

// The contents are kept tiny because the ls tests count them: seven files of 2+2+2+1+1+1+1 = 10
// bytes, with the directory SUB not counted.
fat_image::Spec wildcard_spec() {
    return {1440,
            "-n ZEBTEST",
            {},
            {{"A1.BIN", "a1"}, {"A2.TXT", "a2"}, {"AB.BIN", "ab"}, {"A.DAT", "a"}, {"B.BIN", "b"},
             {"SUB", "", true}, {"SUB/C.BIN", "c"}, {"SUB/D.TXT", "d"}}};
}

TEST(DosNames, GetTakesSeveralPathsAndWildcardsAsDosMatchesThem) {
    Image image(wildcard_spec());
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> copied;  // empty: refused, nothing copied
    };
    const Case cases[] = {
        {{"*.BIN"}, {"A1.BIN", "AB.BIN", "B.BIN"}},
        // '?' matches a blank as DOS has it: A.DAT is an A? name.
        {{"a?.*"}, {"A.DAT", "A1.BIN", "A2.TXT", "AB.BIN"}},
        {{"A?.BIN", "SUB/*.TXT"}, {"A1.BIN", "AB.BIN", "D.TXT"}},
        {{"SUB", "B.BIN"}, {"B.BIN", "SUB"}},
        {{"*"}, {"SUB"}},  // "*" is "*." to DOS: names without an extension
        {{"*.XYZ"}, {}},
        {{"B.BIN", "NONE.BIN"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        const fs::path out = image.out();
        std::vector<std::string> args = {"get", image.path};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        args.push_back(out.string());
        const Result get = run_tool(args);
        EXPECT_EQ(get.code, c.copied.empty() ? 2 : 0) << get.err;
        EXPECT_EQ(names_in(out), c.copied);
    }
}

TEST(DosNames, GetWritesOneFileToStandardOutput) {
    Image image(long_name_spec());
    Result get = run_tool({"get", image.path, "Long File Name.txt", "-"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, LONG_FILES.at("Long File Name.txt"));
    // Through the shell, bytes as they are.
    const fs::path out = image.out();
    get = run_binary({"get", image.path, "/SOME FOLDER/a much longer name.data", "-"}, out);
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, LONG_FILES.at("Some Folder/a much longer name.data"));
    // A directory and a pattern are both refused for "-". Standard output must stay empty then, or
    // a reader of the pipe would take part of the data for a file.
    for (const char* path : {"Some Folder", "*.TXT"}) {
        get = run_tool({"get", image.path, path, "-"});
        EXPECT_EQ(get.code, 2) << path;
        EXPECT_EQ(get.out, "") << path;
    }
}

TEST(DosNames, LsListsRecursivelyWithLabelTotalsAndFreeSpace) {
    Image image(wildcard_spec());
    const Result ls = run_tool({"ls", "-r", image.path});
    EXPECT_EQ(ls.code, 0) << ls.err;
    const std::string free = fat_image::mtools_output(image.raw, "mdir");
    std::string free_bytes;
    const size_t at = free.find(" bytes free");
    ASSERT_NE(at, std::string::npos) << free;
    // mdir groups the digits with single blanks, and wider padding stands before the number. The
    // last double blank therefore marks its start: "  1 453 056 bytes free" gives 1453056, the
    // form ls prints.
    for (size_t i = free.rfind("  ", at - 1) + 2; i < at; ++i)
        if (free[i] != ' ') free_bytes += free[i];
    for (const std::string& text :
         {std::string("Volume label: ZEBTEST\n"), std::string("---A  "), std::string("  SUB/C.BIN\n"),
          std::string("  SUB/D.TXT\n"), std::string("<DIR>  SUB\n"),
          "7 files, 10 bytes; " + free_bytes + " bytes free\n"})
        EXPECT_NE(ls.out.find(text), std::string::npos) << text << " in\n" << ls.out;
    // Paths are relative to the directory listed: the two blanks right before C.BIN would not
    // match a line with SUB/C.BIN.
    const Result sub = run_tool({"ls", "-r", image.path, "SUB"});
    EXPECT_NE(sub.out.find("  C.BIN\n"), std::string::npos) << sub.out;
}

TEST(DosNames, LsJsonIsOneArrayWithOneTypePerField) {
    Image image(wildcard_spec());
    const std::string clean = (image.dir.path() / "clean.img").string();
    write_bytes(clean, image.raw);
    // A.DAT's size no longer fits its chain.
    image.raw[image.entry("A       DAT") + 29] = 0x10;
    // Offset 29 is the second byte of the little-endian size, so 1 becomes 0x1001 = 4097 bytes.
    // That needs nine 512-byte clusters where the chain has one. The clean copy was written before
    // the edit and keeps the old size.
    image.rewrite();
    const Result ls = run_tool({"ls", "--json", "-r", clean, image.path});
    EXPECT_EQ(ls.code, 1) << ls.err;
    // Guards the substr below: with fewer than 3 characters, size() - 3 would wrap round and
    // substr would throw.
    ASSERT_GE(ls.out.size(), 4u);
    EXPECT_EQ(ls.out.substr(0, 2), "[{") << ls.out;
    EXPECT_EQ(ls.out.substr(ls.out.size() - 3), "}]\n") << ls.out;
    for (const std::string& text :
         {std::string("{\"file\": \"") + clean + "\", \"label\": \"ZEBTEST\", \"entries\": [",
          std::string("{\"path\": \"SUB\", \"name\": \"SUB\", \"long_name\": \"\", \"directory\": true, \"size\": 0, "),
          std::string("\"attributes\": []}"), std::string("{\"path\": \"SUB/C.BIN\", \"name\": \"C.BIN\""),
          std::string("\"attributes\": [\"archive\"]"), std::string("\"damaged\": [], \"files\": 7, \"bytes\": 10, "),
          std::string("\"damaged\": [{\"path\": \"A.DAT\", \"fault\": \"its cluster chain holds 1 clusters, its size "
                      "needs 9\"}], \"files\": 6, \"bytes\": 9, ")})
        EXPECT_NE(ls.out.find(text), std::string::npos) << text << " in\n" << ls.out;
    EXPECT_EQ(ls.out.find("none"), std::string::npos) << ls.out;

    // Read by python3's json module: the set of type lists of each kind of
    // object, so a field of two types shows as two lines.
    fat_image::write_file(image.dir.path() / "ls.json", ls.out);
    // Each object becomes one line of its field names and type names in order, and the set folds
    // equal lines together. A field that was a string in one entry and null in another would leave
    // two lines.
    fat_image::write_file(image.dir.path() / "types.py",
                          "import json,sys\n"
                          "kinds=set()\n"
                          "names=lambda o: ' '.join(k+':'+type(v).__name__ for k,v in o.items())\n"
                          "for f in json.load(open(sys.argv[1])):\n"
                          "    kinds.add('file '+names(f))\n"
                          "    for e in f['entries']+f['damaged']: kinds.add('entry '+names(e))\n"
                          "print('\\n'.join(sorted(kinds)))\n");
    const fs::path types = image.dir.path() / "types.txt";
    EXPECT_EQ(fat_image::run("python3 " + fat_image::quoted(image.dir.path() / "types.py") + " " +
                                 fat_image::quoted(image.dir.path() / "ls.json"),
                             types.string()),
              0);
    // Exactly three shapes over both images: a damaged entry, a listed entry and a file.
    EXPECT_EQ(text_of(types),
              "entry path:str fault:str\n"
              "entry path:str name:str long_name:str directory:bool size:int modified:str attributes:list\n"
              "file file:str label:str entries:list damaged:list files:int bytes:int free_bytes:int\n");
}

TEST(DosNames, HelpNamesWhatLsAndGetDo) {
    const Result ls = run_tool({"ls", "--help"});
    const Result get = run_tool({"get", "--help"});
    for (const char* word : {"-r, --recursive", "--json", "long name", "label", "free", "damaged", "1 when"})
        EXPECT_NE(ls.out.find(word), std::string::npos) << word;
    for (const char* word : {"--force-partial", "--short", "wildcards", "\"-\"", "\\xNN", "DOSPATH...", "damaged",
                             "1 when"})
        EXPECT_NE(get.out.find(word), std::string::npos) << word;
}

}  // namespace
