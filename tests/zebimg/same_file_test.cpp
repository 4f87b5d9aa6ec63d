// A zeb file made by zebimg convert holds the bytes the full-screen
// program's save writes for the same diskette in drive A:, with the same
// options and comment.
#include <gtest/gtest.h>

#include "disk/formats.h"
#include "image/image_file.h"
#include "ops/context.h"
#include "ops/to_file.h"
#include "platform/cp932.h"
#include "tests/zebimg/zebimg_rig.h"
#include "ui/drive_row.h"

namespace {

namespace keys = platform::testing::keys;
using namespace zebimg_rig;

// Drives the full-screen save without a person: keys are queued against the screen texts they
// answer, then the save runs and uses them up. The constructor reads the drive types before it
// sets up the drive row, which is built from them.
struct SaveRig : rig::Rig {
    ops::Context ctx{machine};
    SaveRig() {
        ctx.ui.screen.screen_init();
        rig::prepare(machine, ctx.disk);
        ui::read_drive_types(machine, ctx.drives);
        ui::setup_drive_row(ctx.drive_row, ctx.drives);
    }
    // Queues one key per byte, so a double-byte CP932 character becomes two keys. The cast keeps
    // bytes of 0x80 and above from turning negative where char is signed.
    void type(const char* when, const std::string& bytes) {
        for (char c : bytes) keys.key_when(when, static_cast<uint8_t>(c));
    }
    // The diskette in A: saved through the dialog; the file's bytes.
    std::vector<uint8_t> save(const Diskette& d, bool compress, bool used, const std::string& comment, bool dos) {
        insert(0, d);
        // The two settings run opposite ways: 0 turns compression on, while 1 selects the used
        // tracks only.
        ctx.settings.tofile_compress = compress ? 0 : 1;
        ctx.settings.tofile_tracks = used ? 1 : 0;
        keys.key_when("FLOPPY DISK TO FILE", keys::ENTER);
        keys.key_when("準備はＯＫ？", keys::ENTER);
        // This notice is expected only when used tracks are asked of a diskette without a DOS file
        // system. Queued in any other case, the key would be left over and fail the check below.
        if (used && !dos) keys.key_when("DOSﾌｫｰﾏｯﾄ以外です", ' ');
        type("Path   [", "C:\\SAVED.IMG");
        keys.key_when("Path   [", keys::ENTER);
        type("Comment[", comment);
        keys.key_when("Comment[", keys::ENTER);
        keys.key_when("続けますか？", 'N');
        EXPECT_EQ(ops::save_to_image(ctx, 0), 0);
        // A leftover key means that a prompt it was meant for did not come up as expected.
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return fat_image::read_file(tm.drive_c() / "SAVED.IMG");
    }
};

TEST(SameFile, ConvertWritesTheBytesOfTheFullScreenSave) {
    const std::string comment = "テスト disk";
    // The dialog takes the comment as CP932 bytes, while the command line is given the UTF-8 text;
    // both must end up as the same bytes in the file.
    const std::string comment_cp932 = platform::utf8_to_cp932(comment).value();
    for (const Format& f : formats()) {
        const Diskette diskette = f.make();
        const bool dos = disk::format_info(f.kind)->dos_file_system;
        for (bool compress : {false, true}) {
            for (bool used : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + (compress ? " compressed" : " raw") + (used ? " used" : " all"));
                // A new rig for each combination, so no settings, keys or saved file carry over
                // from the one before.
                SaveRig r;
                const std::vector<uint8_t> saved = r.save(diskette, compress, used, comment_cp932, dos);

                fat_image::ScratchDirectory dir;
                write_bytes(dir.path() / "disk.img", raw_bytes(diskette));
                std::vector<std::string> args = {"convert", "--comment", comment, (dir.path() / "disk.img").string(),
                                                 (dir.path() / "disk.zeb").string()};
                if (compress) args.push_back("--compress");
                if (used) args.push_back("--used");
                const Result run = run_tool(args);
                ASSERT_EQ(run.code, 0) << run.err;
                const std::vector<uint8_t> converted = fat_image::read_file(dir.path() / "disk.zeb");
                // Two empty results would compare equal, so the comparison means something only
                // once the save is known to have written data.
                ASSERT_FALSE(saved.empty());
                EXPECT_TRUE(converted == saved) << converted.size() << " bytes against " << saved.size();

                // The used tracks are fewer than all: the FAT was read.
                const auto header = image::decode_header(saved);
                ASSERT_TRUE(header);
                // The size of the whole diskette before compression; for 1.44MB that is 160 * 9216
                // = 1474560.
                const uint32_t all = static_cast<uint32_t>(disk::format_info(f.kind)->last_track() + 1) *
                                     static_cast<uint32_t>(disk::format_info(f.kind)->bytes_per_track());
                // Without a DOS file system there is no FAT to tell used tracks from free ones, so
                // --used stores every track and the size equals the full one.
                if (used && dos) EXPECT_LT(header->raw_size, all);
                else EXPECT_EQ(header->raw_size, all);
            }
        }
    }
}

}  // namespace
