#pragma once
// The two file dialogs on the floppy rig: a diskette saved to an image file
// and an image written back, each with the keys of its dialog up to its
// end, and the files and diskettes the tests look at.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ops/to_disk.h"
#include "ops/to_file.h"
#include "platform/floppy/raw_image.h"
#include "tests/ops/ops_rig.h"

namespace transfer_rig {

namespace keys = platform::testing::keys;
namespace fs = std::filesystem;

constexpr const char* TO_FILE = "FLOPPY DISK TO FILE";
constexpr const char* TO_DISK = "FILE TO FLOPPY DISK";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* CONTINUE = "続けますか？";
constexpr const char* ANOTHER = "他のディスクに書込？";
constexpr int COMPRESS = 0;
constexpr int RAW = 1;
constexpr int ALL = 0;
constexpr int USED = 1;

struct TransferRig : rig::OpsRig {
    // Drive A:'s diskette saved under path; the keys up to the end of the
    // transfer, then `at_end` (before CONTINUE is answered no).
    // non_dos: the used-tracks choice meets a format without a file system.
    // during: pushes the keys for the boxes of the transfer.
    int save(int compress, int tracks, const std::string& path, const std::string& comment = "test",
             std::function<void()> at_end = {}, bool non_dos = false, std::function<void()> during = {}) {
        ctx.settings.tofile_compress = static_cast<int16_t>(compress);
        ctx.settings.tofile_tracks = static_cast<int16_t>(tracks);
        start_save(path, comment, non_dos);
        if (during) during();
        keys.key_when(CONTINUE, 'N', std::move(at_end));
        const int result = ops::save_to_image(ctx, 0);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
    // The keys of disk to file up to the path: the rows and "OK?" taken as
    // they are (and the notice of a format without a file system), the path
    // typed and entered.
    void start_save(const std::string& path) { start_save_of(path, false); }
    // ... and the comment typed and entered.
    void start_save(const std::string& path, const std::string& comment, bool non_dos = false) {
        start_save_of(path, non_dos);
        type("Comment[", comment);
        keys.key_when("Comment[", keys::ENTER);
    }
    // The keys of file to disk up to the write: the path typed and entered,
    // the rows and "OK?" taken as they are.
    void start_restore(const std::string& path) {
        type(TO_DISK, path);
        keys.key_when(TO_DISK, keys::ENTER);
        confirm_restore();
    }
    void confirm_restore() {
        keys.key_when("Type:", keys::ENTER);
        keys.key_when(READY, keys::ENTER);
    }
    // The names in drive C:'s host directory, sorted.
    std::vector<std::string> host_names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tm.drive_c())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The image at path written onto the diskette in A:.
    int restore(const std::string& path, std::function<void()> during = {}) {
        start_restore(path);
        if (during) during();
        keys.key_when(ANOTHER, 'N');
        const int result = ops::restore_from_image(ctx, -1);
        EXPECT_TRUE(keys.empty()) << tm.dump();
        return result;
    }
    fs::path host(const std::string& name) const { return tm.drive_c() / name; }
    std::vector<uint8_t> raw_a() {
        auto bytes = platform::floppy::save_raw(*a.diskette());
        EXPECT_TRUE(bytes.ok()) << bytes.error;
        return bytes.ok() ? *bytes.value : std::vector<uint8_t>{};
    }

private:
    void start_save_of(const std::string& path, bool non_dos) {
        keys.key_when(TO_FILE, keys::ENTER);
        keys.key_when(READY, keys::ENTER);
        if (non_dos) keys.key_when("DOSﾌｫｰﾏｯﾄ以外です", ' ');
        type("Path   [", path);
        keys.key_when("Path   [", keys::ENTER);
    }
};

}  // namespace transfer_rig
