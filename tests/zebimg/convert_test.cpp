// Conversions between every two containers, for every format: the tracks
// stay equal, and a raw image comes back byte for byte.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// One output form for convert: the extension picks the container, and the options are passed along
// whenever a file of this form is written.
struct Container {
    const char* name;
    const char* extension;
    std::vector<std::string> options;
};

// Three rows share the extension zeb and differ only in options, so a file name built from the
// extension alone would not be unique.
const Container CONTAINERS[] = {
    {"raw", "img", {}},
    {"D88", "d88", {}},
    {"IMD", "imd", {}},
    {"FDI", "fdi", {}},
    {"zeb", "zeb", {}},
    {"compressed zeb", "zeb", {"--compress"}},
    {"fast compressed zeb", "zeb", {"--fast"}},
};

// The options go after the two paths, so these runs also need the tool to accept options in that
// position.
Result convert(const fs::path& in, const fs::path& out, const Container& to) {
    std::vector<std::string> args = {"convert", in.string(), out.string()};
    args.insert(args.end(), to.options.begin(), to.options.end());
    return run_tool(args);
}

TEST(Convert, EveryFormatBetweenEveryTwoContainersKeepsItsTracks) {
    // Seven containers give 42 ordered pairs for each format. Each pair goes from x to y and back
    // to x, and both results are compared with the file it started from.
    for (const Format& f : formats()) {
        fat_image::ScratchDirectory dir;
        const fs::path original = dir.path() / "original.img";
        const std::vector<uint8_t> raw = raw_bytes(f.make());
        write_bytes(original, raw);
        for (size_t x = 0; x < std::size(CONTAINERS); ++x) {
            // The index in the name keeps the three zeb variants apart.
            const fs::path from = dir.path() / ("from" + std::to_string(x) + "." + CONTAINERS[x].extension);
            ASSERT_EQ(convert(original, from, CONTAINERS[x]).code, 0);
            for (size_t y = 0; y < std::size(CONTAINERS); ++y) {
                if (y == x) continue;
                SCOPED_TRACE(std::string(f.name) + ": " + CONTAINERS[x].name + " to " + CONTAINERS[y].name);
                const fs::path there = dir.path() / ("to" + std::to_string(y) + "." + CONTAINERS[y].extension);
                const fs::path back = dir.path() / ("back." + std::string(CONTAINERS[x].extension));
                Result run = convert(from, there, CONTAINERS[y]);
                ASSERT_EQ(run.code, 0) << run.err;
                run = convert(there, back, CONTAINERS[x]);
                ASSERT_EQ(run.code, 0) << run.err;
                // Checking the middle file as well as the returned one catches two conversions
                // whose errors cancel out.
                for (const fs::path& other : {there, back}) {
                    run = run_tool({"compare", from.string(), other.string()});
                    EXPECT_EQ(run.code, 0) << run.out << run.err;
                    EXPECT_EQ(run.out, "same\n");
                }
                // x is 0 only for the raw row, where from holds the original bytes. The other
                // containers are held to equal tracks only.
                if (x == 0) {
                    EXPECT_TRUE(fat_image::read_file(back) == raw) << "the raw image came back changed";
                }
                // The names are used again by later pairs, and convert refuses to replace an
                // existing file unless forced.
                fs::remove(there);
                fs::remove(back);
            }
        }
    }
}

// --fast compresses too, into other bytes of the same tracks.
TEST(Convert, FastCompressesIntoOtherBytes) {
    fat_image::ScratchDirectory dir;
    const fs::path original = dir.path() / "original.img";
    const std::vector<uint8_t> raw = raw_bytes(formats().front().make());
    write_bytes(original, raw);
    const fs::path tree = dir.path() / "tree.zeb", fast = dir.path() / "fast.zeb";
    ASSERT_EQ(run_tool({"convert", "--compress", original.string(), tree.string()}).code, 0);
    Result run = run_tool({"convert", "--fast", original.string(), fast.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<uint8_t> a = fat_image::read_file(tree), b = fat_image::read_file(fast);
    // Half the raw size as the bound shows that --fast really compresses and does not just store
    // the tracks.
    EXPECT_LT(b.size(), raw.size() / 2);
    EXPECT_TRUE(a != b);
    run = run_tool({"compare", original.string(), fast.string()});
    EXPECT_EQ(run.out, "same\n") << run.err;
    // A D88 file has no compressed form, so the option has to be refused and not silently ignored.
    run = run_tool({"convert", "--fast", original.string(), (dir.path() / "out.d88").string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("--fast"), std::string::npos) << run.err;
}

TEST(Convert, TracksAZebFileDoesNotStoreBecomeEmptyFormattedTracks) {
    fat_image::ScratchDirectory dir;
    const fs::path original = dir.path() / "a.img";
    write_bytes(original, raw_bytes(dos_diskette(1440)));
    // --used stores only the tracks in use, here 0 to 4 of 160. That leaves the 155 that compare
    // reports below as not stored.
    ASSERT_EQ(run_tool({"convert", "--used", original.string(), (dir.path() / "a.zeb").string()}).code, 0);
    const Result info = run_tool({"info", "--json", (dir.path() / "a.zeb").string()});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\"map\":[\"0-4\"]"), std::string::npos) << info.out;

    ASSERT_EQ(run_tool({"convert", (dir.path() / "a.zeb").string(), (dir.path() / "b.d88").string()}).code, 0);
    const Result d88 = run_tool({"info", "--json", (dir.path() / "b.d88").string()});
    ASSERT_EQ(d88.code, 0) << d88.err;
    // D88 has to describe the whole diskette, so all 160 tracks come back formatted, with 5 to 159
    // marked empty.
    EXPECT_NE(d88.out.find("\"formatted\":[\"0-159\"]"), std::string::npos) << d88.out;
    EXPECT_NE(d88.out.find("\"empty\":[\"5-159\"]"), std::string::npos) << d88.out;
    // The files are still there: only free tracks were left out.
    EXPECT_EQ(run_tool({"compare", original.string(), (dir.path() / "a.zeb").string()}).out,
              "155 tracks not stored in an image file, not compared\nsame\n");
}

TEST(Convert, AZebFileSaysWhatOfADisketteItCannotHold) {
    fat_image::ScratchDirectory dir;
    Diskette extra = dos_diskette(1440);
    // Tracks are numbered cylinder * 2 + head, so cylinder 80 adds tracks 160 and 161, just past
    // the format's last, 159.
    extra.set_track(80, 0, platform::floppy::make_track(80, 0, 18, 2, 0));
    extra.set_track(80, 1, platform::floppy::make_track(80, 1, 18, 2, 0));
    Diskette damaged = dos_diskette(1440);
    // Index 9 is the tenth sector of cylinder 20, head 1, which is track 20 * 2 + 1 = 41 in the
    // message expected below.
    damaged.track_for_change(20, 1).sectors[9].error = platform::floppy::SectorError::DATA_CRC;
    for (const auto& [name, d] : {std::pair{"extra.d88", extra}, std::pair{"damaged.d88", damaged}}) {
        auto bytes = platform::floppy::encode_image(d, platform::floppy::Container::D88);
        ASSERT_TRUE(bytes.ok());
        write_bytes(dir.path() / name, *bytes.value);
    }
    const std::string extra_path = (dir.path() / "extra.d88").string();
    Result run = run_tool({"convert", extra_path, (dir.path() / "extra.zeb").string()});
    // Leaving out surplus tracks is only worth a note: the exit code stays 0 and the file is
    // written. The damaged track below is inside the format, so there the conversion fails and
    // writes nothing.
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "zebimg: note: " + extra_path +
                           ": tracks 160-161 lie past the 1.44MB format's last track and are not stored\n");
    EXPECT_EQ(run_tool({"compare", extra_path, (dir.path() / "extra.zeb").string()}).out, "same\n");

    const std::string damaged_path = (dir.path() / "damaged.d88").string();
    run = run_tool({"convert", damaged_path, (dir.path() / "damaged.zeb").string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(damaged_path + ": track 41 (cylinder 20, head 1) does not read as 1.44MB (status 10h)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "damaged.zeb"));
}

TEST(Convert, OutputsAreNeverReplacedUnasked) {
    fat_image::ScratchDirectory dir;
    const fs::path in = dir.path() / "a.img";
    write_bytes(in, raw_bytes(dos_diskette(720)));
    const fs::path out = dir.path() / "a.d88";
    // Known contents that are no image, so any write by the refused run would show.
    fat_image::write_file(out, "older");
    Result run = run_tool({"convert", in.string(), out.string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(out.string() + ": exists"), std::string::npos) << run.err;
    EXPECT_EQ(fat_image::read_file(out), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
    run = run_tool({"convert", "--force", in.string(), out.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run_tool({"compare", in.string(), out.string()}).out, "same\n");
    // Neither the refused nor the forced run may leave a temporary file behind.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.d88", "a.img"}));
}

TEST(Convert, SeveralInputsIntoADirectory) {
    fat_image::ScratchDirectory dir;
    const fs::path a = dir.path() / "a.img";
    const fs::path b = dir.path() / "b.imd";
    write_bytes(a, raw_bytes(dos_diskette(720)));
    // b.imd is made from a.img, so all the outputs below must compare equal even though their
    // inputs are in different containers.
    ASSERT_EQ(run_tool({"convert", a.string(), b.string()}).code, 0);
    fs::create_directory(dir.path() / "out");
    const std::string out = (dir.path() / "out").string();

    // With a directory as the target there is no extension to choose the container from, so --to
    // is required.
    Result run = run_tool({"convert", a.string(), b.string(), out});
    EXPECT_EQ(run.code, 2) << "no container given";
    run = run_tool({"convert", "--to", "zeb", "--compress", a.string(), b.string(), out});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(names_in(dir.path() / "out"), (std::vector<std::string>{"a.zeb", "b.zeb"}));
    EXPECT_EQ(run_tool({"compare", a.string(), out + "/a.zeb", out + "/b.zeb"}).code, 0);
    // Two inputs of one name would give one output: nothing is written.
    run = run_tool({"convert", "--to", "raw", a.string(), (dir.path() / "out" / "a.zeb").string(), out});
    // Both inputs have the stem a and would claim the same output name. The clash must be found
    // before the first file is written, which the unchanged listing below confirms.
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(names_in(dir.path() / "out"), (std::vector<std::string>{"a.zeb", "b.zeb"}));
}

TEST(Convert, OptionsThatCannotBeKeptAreRefused) {
    fat_image::ScratchDirectory dir;
    const fs::path in = dir.path() / "a.img";
    write_bytes(in, raw_bytes(dos_diskette(720)));
    const std::string zeb = (dir.path() / "a.zeb").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // The comment limit is 32 bytes in CP932, so 33 single-byte characters are one too many, and
    // text CP932 cannot express is refused whatever its length.
    const Case cases[] = {
        {"a comment without CP932 form", {"convert", "--comment", "é😀", in.string(), zeb}, "CP932"},
        {"a comment of 33 bytes", {"convert", "--comment", std::string(33, 'x'), in.string(), zeb}, "32"},
        {"zeb options for raw", {"convert", "--compress", in.string(), (dir.path() / "b.img").string()}, "zeb"},
        {"an extension of no container", {"convert", in.string(), (dir.path() / "a.xyz").string()}, "--to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result run = run_tool(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The refused run must leave the directory with nothing but its input.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.img"});
    }
    // 32 bytes fit, double-byte characters counted as two.
    const Result fits = run_tool({"convert", "--comment", "日本語" + std::string(26, 'x'), in.string(), zeb});
    // Three double-byte characters make 6 bytes and the 26 letters bring it to exactly 32.
    // Counting UTF-8 bytes instead would give 35 and refuse it.
    EXPECT_EQ(fits.code, 0) << fits.err;
}

}  // namespace

namespace {

// A JPN2HD diskette written over an 80-cylinder 1.44 MB one: its raw image
// is the JPN2HD one, and the old cylinders it leaves out are named.
TEST(Convert, ARawImageThatLeavesOutOldCylindersSaysSo) {
    fat_image::ScratchDirectory dir;
    // The size codes stand for 128 << code bytes: 2 is 512 and 3 is 1024. So this is 18 sectors of
    // 512 bytes a track, and the diskette below has 8 of 1024.
    Diskette mixed = rig::plain_diskette(80, 18, 2, 0);
    const Diskette jpn2hd = rig::plain_diskette(77, 8, 3, 0);
    // Replaces cylinders 0 to 76 on both heads and leaves 77 to 79 with the old 18-sector layout.
    for (int c = 0; c < 77; ++c) {
        for (int h = 0; h < 2; ++h) mixed.set_track(c, h, jpn2hd.track(c, h));
    }
    // D88 can hold tracks of differing layouts, which the mixed diskette needs to reach the tool
    // intact.
    auto d88 = platform::floppy::encode_image(mixed, platform::floppy::Container::D88);
    ASSERT_TRUE(d88.ok()) << d88.error;
    write_bytes(dir.path() / "m.d88", *d88.value);
    const Result r = run_tool({"convert", (dir.path() / "m.d88").string(), (dir.path() / "m.img").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("m.d88: old cylinders 77-79 past its format are left out of the raw image"), std::string::npos)
        << r.err;
    // 77 cylinders * 2 heads * 8 sectors * 1024 bytes = 1261568, so nothing of the three old
    // cylinders is in the file.
    EXPECT_EQ(fs::file_size(dir.path() / "m.img"), 1261568u);
}

}  // namespace

// This test stands outside the unnamed namespaces, yet the using directive in the first of them
// still reaches it, which is how run_tool and fs resolve here.
TEST(Convert, AReadOnlyContainerIsRefusedWithItsReasonAndAnFdiIsNamed) {
    fat_image::ScratchDirectory dir;
    const fs::path original = dir.path() / "a.img";
    write_bytes(original, raw_bytes(dos_diskette(1200)));
    const fs::path dim = dir.path() / "a.dim";
    // The refusal depends on the output's extension; the input is an ordinary image that the FDI
    // conversion below accepts.
    const Result refused = run_tool({"convert", original.string(), dim.string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find(dim.string() + ": DIM files are read only"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dim));

    const fs::path fdi = dir.path() / "a.fdi";
    ASSERT_EQ(run_tool({"convert", original.string(), fdi.string()}).code, 0);
    const Result info = run_tool({"info", "--json", fdi.string()});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\"kind\":\"FDI\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"format\":\"1.2MB\""), std::string::npos) << info.out;
}
