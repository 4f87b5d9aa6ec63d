// "R FD→ﾌｧｲﾙ" onto the diskette in B:: the file as the FAT tools read it
// is byte for byte the save of the same diskette onto C:, and the disk is
// checked clean, raw and compressed, new and over a larger file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ops/context.h"
#include "ops/to_file.h"
#include "tests/fixtures/fat_image.h"
#include "tests/ops/ops_rig.h"

namespace {

namespace keys = platform::testing::keys;
namespace fs = std::filesystem;
using platform::floppy::Diskette;

// Stored in settings.tofile_compress, where 0 is the compressed save, so the setting is not a
// yes/no flag.
constexpr int COMPRESS = 0;
constexpr int RAW = 1;

// The i * 11 pattern repeats after 256 bytes, and i / 700 raises it by one every 700 bytes, so a
// sector lost or out of place shows. With seed 1, byte 0 is 5, byte 1 is 16 and byte 700 is 26
// (7706 & 0xFF).
std::string content(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 11 + i / 700 + seed * 5) & 0xFF);
    return s;
}

struct SaveRig : rig::OpsRig {
    // The keys are queued before the call, each bound to the text it waits for, so their order
    // must be that of the dialog. A key left over means a prompt never came, which is why the
    // overwrite answer is queued only on request.
    int save(int compress, const std::string& path, bool overwrite = false) {
        ctx.settings.tofile_compress = static_cast<int16_t>(compress);
        ctx.settings.tofile_tracks = 0;
        keys.key_when("FLOPPY DISK TO FILE", keys::ENTER);
        keys.key_when("準備はＯＫ？", keys::ENTER);
        type("Path   [", path);
        keys.key_when("Path   [", keys::ENTER);
        type("Comment[", "onto b");
        keys.key_when("Comment[", keys::ENTER);
        if (overwrite) keys.key_when("上書しますか？", 'Y');
        keys.key_when("続けますか？", 'N');
        const int result = ops::save_to_image(ctx, 0);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
    std::vector<uint8_t> raw_b() {
        // There must be a diskette in B:. If it has no raw form the test fails here and goes on
        // with an empty image.
        auto bytes = platform::floppy::save_raw(*b.diskette());
        EXPECT_TRUE(bytes.ok()) << bytes.error;
        return bytes.ok() ? *bytes.value : std::vector<uint8_t>{};
    }
};

// fsck's report; empty when the disk is clean.
std::string fsck_problems(const std::vector<uint8_t>& image) {
    fat_image::ScratchDirectory dir;
    const fs::path file = dir.path() / "b.img";
    fat_image::write_file(file, std::string(image.begin(), image.end()));
    const fs::path out = dir.path() / "fsck.txt";
    // With -n fsck.fat only reports and repairs nothing.
    const int status = fat_image::run("fsck.fat -n " + fat_image::quoted(file), out.string());
    const auto text = fat_image::read_file(out);
    return status == 0 ? std::string() : "fsck.fat " + std::to_string(status) + ": " + std::string(text.begin(), text.end());
}

TEST(SaveToDiskette, TheFileOnBIsTheSaveOntoCAndTheDiskStaysClean) {
    const Diskette source =
        rig::from_raw(fat_image::build({720, "", {}, {{"NOTE.TXT", content(3000, 1)}, {"DATA.BIN", content(60000, 2)}}}));
    struct Case {
        const char* name;
        int compress;
        size_t existing;  // bytes of an X.ZEB on B: before the save; 0: none
    };
    // The last case replaces a file of 400000 bytes, so clusters of the old file that were not
    // given back would be reported by fsck as lost.
    const Case cases[] = {{"compressed", COMPRESS, 0}, {"raw", RAW, 0}, {"compressed over a larger file", COMPRESS, 400000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveRig r;
        r.insert(0, source);
        fat_image::Spec blank{1200, "", {}, {{"KEEP.TXT", "kept"}}};
        if (c.existing) blank.entries.push_back({"X.ZEB", content(c.existing, 3)});
        r.insert(1, rig::from_raw(fat_image::build(blank)));

        ASSERT_EQ(r.save(c.compress, "C:\\X.ZEB"), 0);
        const std::vector<uint8_t> on_c = fat_image::read_file(r.tm.drive_c() / "X.ZEB");
        ASSERT_FALSE(on_c.empty());
        // Same rig, same source and same comment as the save onto C:, so only the target drive
        // differs.
        ASSERT_EQ(r.save(c.compress, "B:\\X.ZEB", c.existing != 0), 0);

        const std::vector<uint8_t> b = r.raw_b();
        EXPECT_EQ(fsck_problems(b), "");
        const std::string on_b = fat_image::mtools_output(b, "mtype", "::X.ZEB");
        EXPECT_EQ(on_b.size(), on_c.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary file.
        EXPECT_TRUE(on_b == std::string(on_c.begin(), on_c.end()));
        EXPECT_EQ(fat_image::mtools_output(b, "mtype", "::KEEP.TXT"), "kept");
        // No temporary is left beside it.
        const std::string listing = fat_image::mtools_output(b, "mdir -b");
        EXPECT_EQ(listing, "::/KEEP.TXT\n::/X.ZEB\n");
    }
}

}  // namespace
