// info's JSON as a program reads it: one array over all files (or one
// object a line), each field of one type whatever the file; and what the
// container holds beside the tracks.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp932.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// python3's json module as the reader: the type names of `fields` of every
// object, one line per object ("list str bool").
std::string json_types(const std::string& json, const std::string& fields, const fs::path& dir) {
    fat_image::write_file(dir / "out.json", json);
    const std::string script =
        "import json,sys\n"
        "for o in json.load(open(sys.argv[1])):\n"
        "    print(' '.join(type(o[k]).__name__ for k in sys.argv[2].split(',')))\n";
    fat_image::write_file(dir / "types.py", script);
    const fs::path out = dir / "types.txt";
    const int code = fat_image::run("python3 " + fat_image::quoted(dir / "types.py") + " " +
                                        fat_image::quoted(dir / "out.json") + " " + fields,
                                    out.string());
    const std::vector<uint8_t> bytes = fat_image::read_file(out);
    return code == 0 ? std::string(bytes.begin(), bytes.end()) : "unreadable JSON";
}

TEST(InfoJson, SeveralFilesAreOneArrayWithOneTypePerField) {
    fat_image::ScratchDirectory dir;
    // A DOS diskette with every track used, and a diskette in no format
    // with no empty, unformatted or marked tracks.
    const fs::path dos = dir.path() / "dos.img";
    ASSERT_EQ(run_tool({"create", "--type", "1.44", dos.string()}).code, 0);
    const fs::path plain = dir.path() / "plain.d88";
    write_bytes(plain, *platform::floppy::encode_image(rig::plain_diskette(80, 18, 2, 0x11),
                                                       platform::floppy::Container::D88)
                            .value);
    const Result run = run_tool({"info", "--json", dos.string(), plain.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(json_types(run.out, "format,formatted,unformatted,empty,error_marks,layouts", dir.path()),
              "str list list list list list\n"
              "str list list list list list\n")
        << run.out;
    EXPECT_EQ(run.out.find("none"), std::string::npos) << run.out;

    // --json-lines: the same objects, one a line.
    const Result lines = run_tool({"info", "--json-lines", dos.string(), plain.string()});
    ASSERT_EQ(lines.code, 0) << lines.err;
    EXPECT_EQ(lines.out.front(), '{');
    EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 2);
    EXPECT_EQ(json_types("[" + lines.out.substr(0, lines.out.find('\n')) + "]", "file", dir.path()), "str\n");

    // A file that does not read still leaves a whole array of the others.
    const Result with_bad = run_tool({"info", "--json", dos.string(), (dir.path() / "missing").string()});
    EXPECT_EQ(with_bad.code, 2);
    EXPECT_EQ(json_types(with_bad.out, "file", dir.path()), "str\n") << with_bad.out;
    EXPECT_EQ(run_tool({"info", "--json", "--json-lines", dos.string()}).code, 2);
}

TEST(InfoJson, TheContainersOwnFields) {
    fat_image::ScratchDirectory dir;
    const fs::path img = dir.path() / "a.img";
    ASSERT_EQ(run_tool({"create", "--type", "720", img.string()}).code, 0);
    // A D88 file of two disks, the first named and write-protected.
    Diskette d = rig::from_raw(fat_image::read_file(img));
    const std::string name = "ﾃﾞｰﾀ 1";
    const std::optional<std::string> cp932 = platform::utf8_to_cp932(name);
    ASSERT_TRUE(cp932);
    std::copy(cp932->begin(), cp932->end(), d.extras.d88_name.begin());
    d.set_write_protected(true);
    const std::vector<uint8_t> one = *platform::floppy::encode_image(d, platform::floppy::Container::D88).value;
    std::vector<uint8_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    write_bytes(dir.path() / "two.d88", two);
    const Result d88 = run_tool({"info", (dir.path() / "two.d88").string()});
    ASSERT_EQ(d88.code, 0) << d88.err;
    EXPECT_NE(d88.out.find("  disk name: " + name + "\n  write protect byte: 16\n  disks: 2\n"), std::string::npos)
        << d88.out;

    // An IMD file's header line and its comment.
    std::vector<uint8_t> imd = {'I', 'M', 'D', ' ', '1', '.', '1', '8', ':', ' '};
    const std::string rest = "01/02/2003 04:05:06\r\nsaved from the\r\nold machine\x1A";
    imd.insert(imd.end(), rest.begin(), rest.end());
    const std::vector<uint8_t> body = *platform::floppy::encode_image(rig::from_raw(fat_image::read_file(img)),
                                                                       platform::floppy::Container::IMD)
                                           .value;
    imd.insert(imd.end(), std::find(body.begin(), body.end(), 0x1A) + 1, body.end());
    write_bytes(dir.path() / "a.imd", imd);
    const Result json = run_tool({"info", "--json-lines", (dir.path() / "a.imd").string()});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("\"imd_header\":\"IMD 1.18: 01/02/2003 04:05:06\","
                            "\"imd_comment\":[\"saved from the\",\"old machine\"]"),
              std::string::npos)
        << json.out;
}

}  // namespace
