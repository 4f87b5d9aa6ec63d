// zebimg on an archive container (a compressed TeleDisk file): info names
// it and what it held beside the diskette, ls, get, compare and convert
// read it, and convert refuses to write one.
#include <gtest/gtest.h>

#include "tests/fixtures/teledisk_file.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

TEST(Archives, ATeleDiskFileIsReadByEveryCommandAndNeverWritten) {
    fat_image::ScratchDirectory dir;
    const std::vector<uint8_t> raw = raw_bytes(dos_diskette(1440));
    const fs::path img = dir.path() / "x.img";
    const fs::path td0 = dir.path() / "x.td0";
    // The explicit length of 29 (16 + 1 + 11 + 1) keeps the embedded NULs; built from the literal
    // alone, the string would end at the first one and lose the second line.
    write_bytes(img, raw);
    write_bytes(td0, teledisk_file::teledisk_of_raw(raw, 18, 2, 2, 4, std::string("from the archive\0second line\0", 29)));

    const Result info = run_tool({"info", "--json", td0.string()});
    // Fatal on failure, because the loop below searches this output.
    ASSERT_EQ(info.code, 0) << info.err;
    for (const char* expected : {"\"kind\":\"TeleDisk\"", "\"teledisk_compression\":\"advanced (td)\"",
                                 "\"teledisk_comment\":[\"from the archive\",\"second line\"]", "\"format\":\"1.44MB\""}) {
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
    }
    const Result ls = run_tool({"ls", td0.string()});
    EXPECT_EQ(ls.code, 0) << ls.err;
    EXPECT_NE(ls.out.find("NOTE"), std::string::npos) << ls.out;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    EXPECT_EQ(run_tool({"get", td0.string(), "/DATA.BIN", out.string()}).code, 0);
    const std::vector<uint8_t> got = fat_image::read_file(out / "DATA.BIN");
    // The extracted bytes must equal this generated text, so the size and second argument here
    // have to stay in step with what the fixture diskette puts in DATA.BIN.
    EXPECT_EQ(std::string(got.begin(), got.end()), content(25000, 2));
    // Both files were made from the same raw bytes, one through the archive and one directly, so
    // any decoding error shows up as a difference here.
    EXPECT_EQ(run_tool({"compare", td0.string(), img.string()}).out, "same\n");

    const fs::path back = dir.path() / "back.img";
    ASSERT_EQ(run_tool({"convert", td0.string(), back.string()}).code, 0);
    EXPECT_TRUE(fat_image::read_file(back) == raw);
    const fs::path again = dir.path() / "again.td0";
    // The .td0 extension alone asks for the container here, and the refusal must come before an
    // output file is created.
    const Result refused = run_tool({"convert", img.string(), again.string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find(again.string() + ": TeleDisk files are read only"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(again));
}

}  // namespace
