// The real zeb on flux and bitstream files: a diskette from an SCP file
// (floptool's flux of a raw image) verifies and compares against that raw
// image; 1.44 MB and JPN2HD diskettes saved as HFE through the panel read
// back as the same diskettes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

class FluxFiles : public e2e::ImageSessionTest {
protected:
    FluxFiles() : ImageSessionTest("zeb_e2e_flux_") {}
};

// The flux is made in two steps, x.img to x.mfi by floptool and x.mfi to x.scp by the script, so
// x.img holds the sectors zeb should find in it.
TEST_F(FluxFiles, AnScpDisketteVerifiesAndComparesAgainstItsRawImage) {
    if (fat_image::run("command -v floptool") != 0) GTEST_SKIP() << "floptool (mame-tools) not installed";
    ASSERT_TRUE(fat_image::build_file({1440, "-n FLUX", {}, {{"NOTE.TXT", "a note\r\n"}}}, dir_ / "x.img"));
    // The slash stands outside the quotes; the shell joins it and the file name to the quoted
    // directory as one word.
    const std::string in = e2e::quote(dir_.string()) + "/";
    ASSERT_EQ(fat_image::run("floptool flopconvert pc mfi " + in + "x.img " + in + "x.mfi"), 0);
    ASSERT_EQ(fat_image::run("python3 " + e2e::quote(std::string(ZEB_SOURCE_DIR) + "/tests/floppy/mfi_to_scp.py") +
                             " " + in + "x.mfi " + in + "x.scp 300 2"),
              0);
    // Taken before zeb starts, to show at the end that the session left the file's bytes alone.
    const std::vector<uint8_t> scp = fat_image::read_file(dir_ / "x.scp");

    e2e::TmuxSession tmux("./zeb --drive-a x.scp --drive-a x.img", dir_.string());
    verify_and_compare_with(tmux, "x.img");
    // A fatal failure in a helper returns only from the helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    follow(tmux, {{"他と比較？", "n"}, {CONTINUE, "n"}, {MENU, "Escape"}, {"EXIT=0", ""}});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(fat_image::read_file(dir_ / "x.scp") == scp) << "the SCP file was written";
}

TEST_F(FluxFiles, DisketteSavedAsHfeReadsBack) {
    struct Case {
        const char* name;
        fat_image::Spec spec;
        // Goes straight before "--drive-a", so it is empty or ends in a space.
        const char* options;
        const char* format;
    };
    // JPN2HD: 1232 sectors of 1024 bytes, at 2 heads of 8 sectors, make 77 cylinders.
    const Case cases[] = {
        {"1.44 MB", {1440, "-n HFE144", {}, {{"NOTE.TXT", "a note\r\n"}}}, "", "format: 1.44MB"},
        {"JPN2HD", {1232, "-F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -n HFEJPN", {}, {{"NOTE.TXT", "a note\r\n"}}},
         "--type-a 1.2 ", "format: JPN2HD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fat_image::build_file(c.spec, dir_ / "d.img"));
        // Both cases use the same names; without this, a save that wrote nothing could leave the
        // first case's d.hfe to be read.
        fs::remove(dir_ / "d.hfe");
        e2e::TmuxSession tmux(std::string("./zeb ") + c.options + "--drive-a d.img", dir_.string());
        save_as_and_quit(tmux, "d.hfe");
        if (HasFatalFailure()) return;
        EXPECT_EQ(zebimg("compare d.hfe d.img"), "same\n");
        // The compare looks at contents; the kind and format are checked apart from it.
        const std::string info = zebimg("info d.hfe");
        EXPECT_NE(info.find("kind: HFE"), std::string::npos) << info;
        EXPECT_NE(info.find(c.format), std::string::npos) << info;
    }
}

}  // namespace
