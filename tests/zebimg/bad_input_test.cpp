// Bad input of every kind ends the real binary with exit code 2 and one
// line on stderr naming the file and the reason, and leaves no output.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;

// Stores v low byte first, so 1000 becomes E8 03 00 00. It overwrites four existing bytes and does
// not grow the vector: at + 4 must not exceed its size.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(BadInput, EveryKindGivesExitCode2AndItsLine) {
    fat_image::ScratchDirectory source;
    write_bytes(source.path() / "a.img", raw_bytes(dos_diskette(1440)));
    // The output's extension selects the container, so the two .zeb files differ only by
    // --compress. All four are sound files of one diskette, from which the cases below cut or
    // patch their copies.
    for (const char* made : {"packed.zeb", "plain.zeb", "a.d88", "a.imd"}) {
        std::vector<std::string> args = {"convert", (source.path() / "a.img").string(), (source.path() / made).string()};
        if (std::string(made) == "packed.zeb") args.push_back("--compress");
        ASSERT_EQ(run_tool(args).code, 0) << made;
    }
    const auto packed = fat_image::read_file(source.path() / "packed.zeb");
    const auto plain = fat_image::read_file(source.path() / "plain.zeb");
    const auto d88 = fat_image::read_file(source.path() / "a.d88");
    const auto imd = fat_image::read_file(source.path() / "a.imd");
    // Length of the compressed stream, everything after the fixed data offset. One case needs it
    // to write a header that matches a shortened file.
    const size_t stream = packed.size() - image::IMAGE_DATA_OFFSET;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
        // Set where the damage lies in the stream, which plain info does not decode, so that
        // command is expected to succeed.
        bool header_alone_is_fine = false;  // info reads header and map only
        // info --dos decodes only as far as the directories lie.
        bool directories_alone_are_fine = false;
    };
    // Takes the bytes by value, so a change damages only the returned copy and the sound originals
    // serve every case.
    auto with = [](std::vector<uint8_t> b, std::function<void(std::vector<uint8_t>&)> change) {
        change(b);
        return b;
    };
    // Each text pins down which check caught the damage. Cutting 200 bytes off the stream is
    // noticed from the header's length; with the length patched to agree, only decoding finds it.
    // The F8h patch sets a five-bit count to 31, well past 19. Cutting 100 bytes off the plain
    // file hits track 159, the last of 80 cylinders by 2 heads. 2B0h is where the D88 header ends
    // and the first sector header begins, with its status at byte 8.
    const std::vector<Case> cases = {
        {"truncated in the header", {packed.begin(), packed.begin() + 30}, "truncated"},
        {"truncated in the map", {packed.begin(), packed.begin() + 100}, "truncated"},
        {"wrong magic", with(packed, [](auto& b) { b[4] = 'Q'; }), "neither an image file"},
        {"format code 151", with(packed, [](auto& b) { b[6] = 151; }), "format code 151"},
        {"format code 143", with(packed, [](auto& b) { b[6] = 143; }), "format code 143"},
        // The first block's code-length count past its 19 symbols: damage
        // the decoder must see whatever the diskette's bytes (mid-stream
        // damage may decode as other symbols and run out instead).
        {"corrupt stream", with(packed, [](auto& b) { b[image::IMAGE_DATA_OFFSET + 2] |= 0xF8; }), "corrupt stream",
         true},
        {"stream cut short", {packed.begin(), packed.end() - 200}, "truncated: the stream holds"},
        {"stream cut short, the header made to agree",
         with({packed.begin(), packed.end() - 200},
              [&](auto& b) { put_u32(b, 12, static_cast<uint32_t>(stream - 200 + 1)); }),
         "stream cut short", true, true},
        {"raw data cut inside a track", {plain.begin(), plain.end() - 100}, "truncated inside track 159"},
        {"raw size of no whole track", with(packed, [](auto& b) { put_u32(b, 8, 1000); }), "no whole number"},
        {"D88 sector of an unknown status", with(d88, [](auto& b) { b[0x2B0 + 8] = 0x55; }), "unknown status"},
        {"D88 cut short", {d88.begin(), d88.end() - 5000}, "neither an image file"},
        {"IMD cut short", {imd.begin(), imd.end() - 1000}, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so the leftover checks at the end of the loop see only
        // this case's commands.
        fat_image::ScratchDirectory dir;
        const fs::path bad = dir.path() / "bad.file";
        write_bytes(bad, c.bytes);
        fs::create_directory(dir.path() / "out");
        const std::string out = (dir.path() / "out").string();
        const std::vector<std::vector<std::string>> commands = {
            {"info", bad.string()},
            {"info", "--dos", bad.string()},
            {"ls", bad.string()},
            {"compare", bad.string(), (source.path() / "a.img").string()},
            {"convert", bad.string(), out + "/x.img"},
            {"convert", "--compress", bad.string(), out + "/x.zeb"},
            {"get", bad.string(), "/", out},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1]);
            const Result run = run_binary(command, dir.path());
            // The size test tells plain info (two words) from info --dos (three), which does
            // decode the stream.
            if (c.header_alone_is_fine && command.size() == 2 && command[0] == "info") {
                EXPECT_EQ(run.code, 0) << run.err;
                continue;
            }
            if (c.directories_alone_are_fine && command[1] == "--dos") {
                EXPECT_EQ(run.code, 0) << run.err;
                EXPECT_NE(run.out.find("dos: yes"), std::string::npos) << run.out;
                continue;
            }
            EXPECT_EQ(run.code, 2);
            // One newline in all of stderr means one line, with no second message from a later
            // stage.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            // rfind with position 0 matches only at the start, so the line has to begin with the
            // program name and the file's path.
            EXPECT_EQ(run.err.rfind("zebimg: " + bad.string() + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
        // Checked once all the commands have run, since convert and get were both pointed at this
        // directory.
        EXPECT_TRUE(fs::is_empty(dir.path() / "out")) << "nothing half-written";
        // Also rules out temporary files left beside the input.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bad.file", "out"}));
    }
}

}  // namespace
