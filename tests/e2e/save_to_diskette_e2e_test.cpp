// The real zeb saves the diskette in A: as a file on the formatted blank
// diskette in B:; the FAT tools list it, zebimg reads it, and writing it
// back onto a new diskette gives the source again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

// Each test gets a fresh directory with a copy of zeb, the source diskette src.img and an empty
// formatted b.img; drives and host tools are then pointed at these files by name.
class SaveToDiskette : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        zeb_dir_ = std::make_unique<e2e::ZebDirectory>("zeb_e2e_save_to_diskette");
        dir_ = zeb_dir_->path();
        // DATA.BIN's 40000 bytes exceed four tracks of 18 × 512 = 9216 bytes, so the round trip
        // carries file data well past the first tracks.
        ASSERT_TRUE(fat_image::build_file(
            {1440, "-n SOURCE", {}, {{"NOTE.TXT", "a note\r\n"}, {"SUB", {}, true}, {"SUB/DATA.BIN", std::string(40000, 'z')}}},
            dir_ / "src.img"));
        // mkfs.fat counts in blocks of 1024 bytes: 1440 of them make 1474560 bytes, a 1.44MB
        // diskette.
        ASSERT_EQ(fat_image::run("mkfs.fat -C " + fat_image::quoted(dir_ / "b.img") + " 1440"), 0);
    }
    // Returns only after zeb has exited with 0, so the images can then be read from the host.
    void run(const std::string& options, const std::vector<std::pair<std::string, std::string>>& steps) {
        e2e::TmuxSession tmux("./zeb " + options, dir_.string());
        const std::string missing = tmux.follow(steps);
        ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
        ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
    }
    // Runs in the test's directory, so commands can use bare image names. It returns a value,
    // which rules out ASSERT here; a failing command is recorded and the test goes on.
    std::string output(const std::string& command) {
        const fs::path out = dir_ / "out.txt";
        EXPECT_EQ(fat_image::run("cd " + fat_image::quoted(dir_) + " && " + command, out.string()), 0) << command;
        const auto text = fat_image::read_file(out);
        return std::string(text.begin(), text.end());
    }
    // Stays null when the test is skipped; destroying it removes the directory and every image in
    // it.
    std::unique_ptr<e2e::ZebDirectory> zeb_dir_;
    fs::path dir_;
};

TEST_F(SaveToDiskette, ASaveOntoBIsListedReadAndWritesTheSourceBack) {
    // Each character is a separate send-keys argument, typing B:\X.IMG; the quotes keep the shell
    // from taking the backslash as an escape.
    run("--drive-a src.img --drive-b b.img --type-b 1.44", {{MENU, "r"},
                                                              {"FLOPPY DISK TO FILE", "Enter"},
                                                              {READY, "Enter"},
                                                              {"Path   [", "B : '\\' X . I M G Enter"},
                                                              {"Comment[", "e 2 e Enter"},
                                                              {CONTINUE, "n"},
                                                              {MENU, "Escape"}});
    EXPECT_EQ(fat_image::run("fsck.fat -n " + fat_image::quoted(dir_ / "b.img")), 0);
    // mdir pads the name to eight columns before the extension, hence the gap.
    EXPECT_NE(output("mdir -i b.img ::").find("X        IMG"), std::string::npos);

    const std::string zebimg = e2e::quote(std::string(ZEB_BINARY_DIR) + "/zebimg");
    (void)output("mkdir got && " + zebimg + " get b.img /X.IMG got");
    const std::string info = output(zebimg + " info got/X.IMG");
    EXPECT_NE(info.find("1.44"), std::string::npos) << info;
    EXPECT_NE(info.find("e2e"), std::string::npos) << info;

    // A second zeb process, so X.IMG can only come from what the first one stored in b.img.
    run("--new-a back.img --drive-b b.img --type-b 1.44", {{MENU, "w"},
                                                             {"FILE TO FLOPPY DISK", "B : '\\' X . I M G Enter"},
                                                             {"Type:1.44MB", "Enter"},
                                                             {READY, "Enter"},
                                                             {"他のディスクに書込？", "n"},
                                                             {MENU, "Escape"}});
    EXPECT_TRUE(fat_image::read_file(dir_ / "back.img") == fat_image::read_file(dir_ / "src.img"));
}

}  // namespace
