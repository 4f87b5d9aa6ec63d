// The notices of the operations on the test machine: each at its place on
// rows cleared across its dialog, inside the dialog and the screen, and the
// screen under it given back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/formats.h"
#include "image/image_file.h"
#include "ops/format.h"
#include "ops/notice.h"
#include "ops/to_disk.h"
#include "ops/to_file.h"
#include "tests/fixtures/fat_image.h"
#include "tests/ops/box_checks.h"
#include "tests/ops/ops_rig.h"
#include "ui/drive_row.h"

namespace {

namespace keys = platform::testing::keys;
namespace fs = std::filesystem;
using boxes::Rect;
using platform::floppy::Diskette;

constexpr const char* TO_FILE = "FLOPPY DISK TO FILE";
constexpr const char* TO_DISK = "FILE TO FLOPPY DISK";
constexpr const char* READY = "準備はＯＫ？";
constexpr const char* CONTINUE = "続けますか？";
constexpr const char* ANOTHER = "他のディスクに書込？";
constexpr const char* ON_THE_DRIVE = "イメージは読み書きするドライブに置けません";
// The dialogs' boxes on 80 columns: ui_left is 8, the top row 1.
constexpr Rect TO_DISK_BOX{8, 1, 65, 12};
constexpr Rect TO_FILE_BOX{8, 1, 65, 13};
constexpr Rect FORMAT_BOX{8, 1, 65, 11};

// An image file of the 512/18 format: `marked` tracks in its map, `data`
// bytes of track data after it.
std::string image_bytes(int marked, size_t data, bool compressed = false) {
    image::TrackMap map{};
    for (int t = 0; t < marked; ++t) map[static_cast<size_t>(t)] = 1;
    const image::HeaderBytes header =
        image::encode_header(image::make_header(0, disk::FORMAT_512_18, compressed, map, "boxes"));
    std::string out(header.begin(), header.end());
    out.append(map.begin(), map.end());
    out.append(data, '\x5A');
    return out;
}

struct BoxRig : rig::OpsRig {
    fs::path host(const std::string& name) const { return tm.drive_c() / name; }
    // Letters in the area, so a cell a box leaves behind, or fails to give
    // back, shows.
    void paint(int x1, int y1, int x2, int y2) {
        for (int y = std::max(y1, 0); y <= std::min(y2, 24); ++y) {
            for (int x = std::max(x1, 0); x <= std::min(x2, 79); ++x) {
                const char letter[2] = {static_cast<char>('a' + (x + y) % 26), 0};
                ctx.ui.screen.put_text(x, y, static_cast<uint8_t>(0x10 + y % 7), letter);
            }
        }
    }
    // The path typed into file to disk, then Enter.
    void open_path(const std::string& path) {
        type(TO_DISK, path);
        keys.key_when(TO_DISK, keys::ENTER);
    }
};

// The helper itself: a box of a fixed place and fitted ones, near the
// dialog's edges, too wide for it, and over a dialog that runs off the
// screen. Whatever it covered comes back cell for cell.
TEST(Notices, ShowInsideTheirDialogAndGiveBackTheScreen) {
    struct Case {
        const char* what;
        Rect dialog;
        bool fixed;
        int x;
        int y;
        std::vector<std::string> lines;  // UTF-8
        std::vector<std::string> shown;  // as the box shows them
    };
    const std::string long_line = "イメージが途中で終わっていますので残りのトラックは書かれていません";
    const Case cases[] = {
        {"a fixed place", TO_DISK_BOX, true, 14, 3, {"Unknown file type"}, {"Unknown file type"}},
        {"near the dialog's lower right corner", TO_DISK_BOX, false, 60, 11, {"abc"}, {"abc"}},
        {"a line too wide for the dialog", TO_DISK_BOX, false, 14, 3, {long_line},
         {"イメージが途中で終わっていますので残りのト", "ラックは書かれていません"}},
        {"a dialog running off the screen", {50, 18, 110, 30}, false, 60, 20, {"C:\\SOME\\PATH.IMG", ON_THE_DRIVE},
         {"C:\\SOME\\PATH.IMG", "イメージは読み書", "きするドライブに", "置けません"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxRig r;
        r.paint(0, 0, 79, 24);
        r.ctx.ui.screen.draw_box(c.dialog.x1, c.dialog.y1, c.dialog.x2, c.dialog.y2, 0x0A);
        r.paint(c.dialog.x1 + 1, c.dialog.y1 + 1, c.dialog.x2 - 1, c.dialog.y2 - 1);
        const std::vector<uint8_t> before = r.tm.shown.cells();
        std::vector<std::string> lines;
        for (const std::string& line : c.lines) lines.push_back(boxes::cp932(line));
        r.keys.key_when("確認", keys::ENTER, [&] {
            const Rect screen{0, 0, 79, 24};
            const Rect room{std::max(c.dialog.x1, -1), c.dialog.y1, std::min(c.dialog.x2, 80), std::min(c.dialog.y2, 25)};
            if (c.fixed) {
                boxes::expect_frame(r.tm, {14, 3, 35, 5}, 0x0C);
                EXPECT_EQ(r.tm.text_at(16, 4, 17), "Unknown file type");
                const Rect confirm = boxes::expect_confirm(r.tm, 36, 3);
                boxes::expect_cleared(r.tm, {9, 3, 64, 5}, {{14, 3, 35, 5}, confirm});
                return;
            }
            std::vector<std::string_view> shown(c.shown.begin(), c.shown.end());
            const auto box = boxes::notice_around(r.tm, shown[0]);
            ASSERT_TRUE(box) << r.tm.dump();
            EXPECT_TRUE(box->inside(room)) << *box << "\n" << r.tm.dump();
            EXPECT_TRUE(box->x2 <= screen.x2 && box->y2 <= screen.y2) << *box;
            for (size_t i = 0; i < c.shown.size(); ++i)
                EXPECT_EQ(r.tm.text_at(box->x1 + 2, box->y1 + 1 + static_cast<int>(i),
                                       static_cast<int>(boxes::cp932(c.shown[i]).size())),
                          c.shown[i]);
            const auto confirm = boxes::confirm_in(r.tm, *box);
            ASSERT_TRUE(confirm) << r.tm.dump();
            EXPECT_TRUE(confirm->inside(*box)) << *confirm << " in " << *box;
            boxes::expect_cleared(r.tm, {std::max(room.x1 + 1, 0), box->y1, std::min(room.x2 - 1, 79), box->y2}, {*box});
        });
        const ops::Frame dialog{c.dialog.x1, c.dialog.y1, c.dialog.x2, c.dialog.y2};
        if (c.fixed) {
            ops::show_notice_at(r.ctx.ui, dialog, {14, 3, 35, 5, 16, 36, 3}, {lines[0]});
        } else if (lines.size() == 1) {
            ops::show_notice(r.ctx.ui, dialog, c.x, c.y, {lines[0]});
        } else {
            ops::show_notice(r.ctx.ui, dialog, c.x, c.y, {lines[0], lines[1]});
        }
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
        EXPECT_TRUE(r.tm.shown.cells() == before) << "the screen under the notice is back\n" << r.tm.dump();
    }
}

// The notices of file to disk about its file, each at its place with its
// " 確認 " beside it, on rows cleared across the dialog.
TEST(FileToDiskBoxes, TheFileBoxesAtTheirPlaces) {
    struct Case {
        const char* text;
        const char* name;  // on C:, with what it holds
        std::string content;
        bool packed;       // a compressed image, opened with no memory left
        Rect box;
        int confirm_x;
    };
    const Case cases[] = {
        {"File not found", nullptr, "", false, {14, 3, 32, 5}, 34},
        {"Unknown file type", "JUNK.IMG", "no image at all", false, {14, 3, 35, 5}, 36},
        {"Uncompress error!", "PACKED.IMG", image_bytes(2, 100, true), true, {14, 7, 35, 9}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoxRig r;
        if (c.name) fat_image::write_file(r.host(c.name), c.content);
        r.open_path(std::string("C:\\") + (c.name ? c.name : "NONE.IMG"));
        if (c.packed) {
            // The target already in the image's format: nothing to format
            // before the decompressor finds no memory.
            r.insert(0, rig::plain_diskette(80, 18, 2, 0));
            r.keys.key_when("Type:", keys::ENTER);
            r.keys.key_when(READY, keys::ENTER, [&] { r.tm.set_far_free(0); });
        }
        r.keys.key_when(c.text, keys::ENTER, [&] {
            boxes::expect_frame(r.tm, c.box, 0x0C);
            EXPECT_EQ(r.tm.text_at(c.box.x1 + 2, c.box.y1 + 1, static_cast<int>(std::strlen(c.text))), c.text);
            EXPECT_EQ(r.tm.attr_at(c.box.x1 + 2, c.box.y1 + 1), 0x0C);
            const Rect confirm = boxes::expect_confirm(r.tm, c.confirm_x, c.box.y1);
            boxes::expect_cleared(r.tm, {9, c.box.y1, 64, c.box.y2}, {c.box, confirm});
        });
        r.keys.key_when(TO_DISK, keys::ESC);
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), -1);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
}

// In a batch the box of a file that is no image shows on rows the file
// before left its lines on; they are gone, and stay gone once it closes.
TEST(FileToDiskBoxes, UnknownFileInABatchShowsNothingOfTheFileBefore) {
    BoxRig r;
    fat_image::write_file(r.host("A1.IMG"), image_bytes(2, 2 * 9216));
    fat_image::write_file(r.host("B2.IMG"), "no image");
    r.insert(0, Diskette());
    r.keys.key_when(TO_DISK, keys::ENTER);
    r.keys.key_when("mini filer", ' ');
    r.keys.key_when("mini filer", ' ');
    r.keys.key_when("Mark: 2", keys::ENTER);
    r.keys.key_when("Type:", keys::ENTER);
    r.keys.key_when(READY, keys::ENTER);
    r.keys.key_when("ディスク交換", 'Y', [&] {
        EXPECT_NE(r.tm.row_text(4).find("Type:512/18"), std::string::npos) << r.tm.dump();
        r.insert(0, Diskette());
    });
    r.keys.key_when("Unknown file type", keys::ENTER, [&] {
        const Rect box{14, 3, 35, 5};
        boxes::expect_frame(r.tm, box, 0x0C);
        const Rect confirm = boxes::expect_confirm(r.tm, 36, 3);
        boxes::expect_cleared(r.tm, {9, 3, 64, 5}, {box, confirm});
    });
    r.keys.key_when(CONTINUE, 'N', [&] {
        // The box is gone and A1's comment and type lines with it.
        EXPECT_NE(r.tm.row_text(2).find("B2.IMG"), std::string::npos) << r.tm.dump();
        boxes::expect_cleared(r.tm, {9, 3, 64, 5}, {});
        EXPECT_NE(r.tm.row_text(6).find("Drive"), std::string::npos) << "the rows under it are as they were";
    });
    EXPECT_EQ(ops::restore_from_image(r.ctx, -1), 0);
    EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
}

// Notices of our own: inside their dialog and the screen, text whole inside
// the box, " 確認 " inside it, and no cell of the screen before beside it
// (the save's progress bar included).
TEST(Notices, OfOurOwnFitTheirDialog) {
    {
        SCOPED_TRACE("an image cut short");
        BoxRig r;
        fat_image::write_file(r.host("CUT.IMG"), image_bytes(160, 2 * 9216 + 4000));
        r.insert(0, Diskette());
        r.open_path("C:\\CUT.IMG");
        r.keys.key_when("Type:", keys::ENTER);
        r.keys.key_when(READY, keys::ENTER);
        r.keys.key_when("イメージが途中で終わっています", keys::ENTER, [&] {
            (void)boxes::expect_fitted_notice(r.tm, TO_DISK_BOX, {"イメージが途中で終わっています", "(2トラック書きました)"});
        });
        r.keys.key_when(ANOTHER, 'N');
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    {
        SCOPED_TRACE("an image on the drive it would be written to, by a long path");
        BoxRig r;
        const std::string path = "A:\\SUBDIR01\\SUBDIR02\\IMAGEFIL.IMG";
        r.insert(0, rig::from_raw(fat_image::build({1440,
                                                    {},
                                                    {},
                                                    {{"SUBDIR01", {}, true},
                                                     {"SUBDIR01/SUBDIR02", {}, true},
                                                     {"SUBDIR01/SUBDIR02/IMAGEFIL.IMG", image_bytes(0, 0)}}})));
        r.open_path(path);
        r.keys.key_when("Type:", keys::ENTER);
        r.keys.key_when(READY, keys::ENTER);
        r.keys.key_when(ON_THE_DRIVE, keys::ENTER,
                        [&] { (void)boxes::expect_fitted_notice(r.tm, TO_DISK_BOX, {path, ON_THE_DRIVE}); });
        r.keys.key_when(TO_DISK, keys::ESC);
        EXPECT_EQ(ops::restore_from_image(r.ctx, -1), -1);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    struct SaveCase {
        const char* what;
        std::string path;
        std::optional<uint64_t> free_space;
        const char* cause;
        bool refused;  // before the save: back to the path
    };
    const SaveCase saves[] = {
        {"a save onto the drive it reads", "A:\\SELF.IMG", std::nullopt, ON_THE_DRIVE, true},
        {"a full disk", "C:\\FULL.IMG", 300000, "ディスクが一杯です", false},
        {"a file that cannot be made", "C:\\NONE\\NEW.IMG", std::nullopt, "ファイルを作れません", false},
    };
    for (const SaveCase& c : saves) {
        SCOPED_TRACE(c.what);
        BoxRig r;
        r.insert(0, rig::from_raw(fat_image::build({1440, {}, {}, {}})));
        r.tm.dos.set_free_space('C', c.free_space);
        r.ctx.settings.tofile_compress = 1;  // raw
        r.keys.key_when(TO_FILE, keys::ENTER);
        r.keys.key_when(READY, keys::ENTER);
        r.type("Path   [", c.path);
        r.keys.key_when("Path   [", keys::ENTER);
        r.keys.key_when("Comment[", keys::ENTER);
        r.keys.key_when(c.cause, keys::ENTER, [&] {
            const auto box = boxes::expect_fitted_notice(r.tm, TO_FILE_BOX, {c.path, c.cause});
            // Row 10, the progress bar's, is one of the rows it clears.
            if (box) {
                EXPECT_LE(box->y1, 10);
                EXPECT_GE(box->y2, 10);
            }
        });
        if (c.refused) {
            r.keys.key_if([&] { return r.tm.dump().find(c.cause) == std::string::npos; }, "the path again", keys::ESC);
            r.keys.key_when(CONTINUE, 'N');
            EXPECT_EQ(ops::save_to_image(r.ctx, 0), 0);
        } else {
            r.keys.key_if([&] { return r.tm.dump().find(c.cause) == std::string::npos; }, "the dialog again",
                          keys::ESC);
            EXPECT_EQ(ops::save_to_image(r.ctx, 0), -1);
        }
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
    {
        SCOPED_TRACE("no drive at all");
        BoxRig r;
        r.tm.cmos.write(platform::CMOS_DRIVE_TYPES, 0x00);
        ui::read_drive_types(r.machine, r.ctx.drives);
        r.keys.key_when("ドライブがありません", keys::ENTER,
                        [&] { (void)boxes::expect_fitted_notice(r.tm, FORMAT_BOX, {"ドライブがありません"}); });
        EXPECT_EQ(ops::format_disk(r.ctx, -1), 0);
        EXPECT_TRUE(r.keys.empty()) << r.tm.dump();
    }
}

}  // namespace
