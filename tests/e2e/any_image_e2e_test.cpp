// "W ﾌｧｲﾙ→FD" of the real zeb from the drives' diskette images: a DOS
// diskette of mkfs.fat and mtools as a raw image, and the same converted to
// D88 and IMD by zebimg, each written onto a new blank diskette that comes
// out as the raw image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/image_session.h"
#include "tests/fixtures/fat_image.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e::texts;

TEST(AnyImageE2e, RawD88AndImdFilesAreWrittenOntoBlankDiskettes) {
    if (!e2e::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    e2e::ZebDirectory zeb_dir("zeb_e2e_any_image");
    const fs::path dir = zeb_dir.path();
    ASSERT_TRUE(fat_image::build_file(
        {1440, "-n ANYIMAGE", {}, {{"NOTE.TXT", "a note\r\n"}, {"SUB", {}, true}, {"SUB/DATA.BIN", std::string(40000, 'z')}}},
        dir / "x.img"));
    const std::string zebimg = e2e::quote((fs::path(ZEB_BINARY_DIR) / "zebimg").string());
    for (const char* out : {"x.d88", "x.imd"})
        ASSERT_EQ(fat_image::run("cd " + e2e::quote(dir.string()) + " && " + zebimg + " convert x.img " + out), 0) << out;
    const std::vector<uint8_t> source = fat_image::read_file(dir / "x.img");
    ASSERT_EQ(source.size(), 1474560u);

    struct Case {
        const char* file;
        const char* typed;  // as send-keys arguments
        const char* type_line;
        const char* target;
    };
    const Case cases[] = {
        {"x.img", "X . I M G", "Type:1.44MB(RAW)  160track 1474KB/1474KB", "b1.img"},
        {"x.d88", "X . D 8 8", "Type:1.44MB(D88)  160track 1474KB/", "b2.img"},
        {"x.imd", "X . I M D", "Type:1.44MB(IMD)  160track 1474KB/", "b3.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        e2e::TmuxSession tmux(std::string("./zeb --new-b ") + c.target + " --type-b 1.44", dir.string());
        const e2e::TmuxSession::Steps steps = {
            {MENU, "w"},
            {"FILE TO FLOPPY DISK", std::string(c.typed) + " Enter"},
            {c.type_line, "Right Enter"},  // drive B:
            {READY, "Enter"},
            {"他のディスクに書込？", "n"},
            {MENU, "Escape"},
        };
        const std::string missing = tmux.follow(steps);
        ASSERT_TRUE(missing.empty()) << "waiting for " << missing << "\n" << tmux.screen();
        ASSERT_TRUE(tmux.wait_for("EXIT=0")) << tmux.screen();
        EXPECT_TRUE(fat_image::read_file(dir / c.target) == source) << c.target << " differs from x.img";
        EXPECT_EQ(fat_image::mtools_output(fat_image::read_file(dir / c.target), "mtype", "::NOTE.TXT"), "a note\r\n");
    }
}

}  // namespace
