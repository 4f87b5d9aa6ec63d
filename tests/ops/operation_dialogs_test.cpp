// The option rows of the operation dialogs, as the main program and the
// settings utility both draw them: labels, choice texts and widths, and
// the rows each of the main program's dialogs shows.
#include "ui/operation_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ops/compare.h"
#include "ops/copy.h"
#include "ops/format.h"
#include "ops/to_file.h"
#include "tests/ops/ops_rig.h"
#include "ui/screen.h"

namespace {

namespace keys = platform::testing::keys;

struct RowCase {
    const char* name;
    const ui::ChoiceRow& row;
    const char* shown;  // label and both choices, each in its cells
    int item_width;
};

const RowCase ROWS[] = {
    {"copy verify", ui::COPY_VERIFY_ROW, "Verify  Y Yes N No ", 5},
    {"copy mode", ui::COPY_MODE_ROW, "Mode    A ALL  U USED", 6},
    {"copy format", ui::COPY_FORMAT_ROW, "Format  A 自動 F 強制", 6},
    {"format method", ui::FORMAT_METHOD_ROW, "方法    Q 論理 U 物理", 6},
    {"format verify", ui::FORMAT_VERIFY_ROW, "Verify  Y あり N なし", 6},
    {"format volume", ui::FORMAT_VOLUME_ROW, "Volume  Y あり N なし", 6},
    {"compare mode", ui::COMPARE_MODE_ROW, "Mode    V 検査    C 比較   ", 9},
    {"compare tracks", ui::COMPARE_TRACKS_ROW, "Tracks  A ALL   U Used ", 7},
    {"to file compress", ui::TO_FILE_COMPRESS_ROW, "圧縮    Y Yes N No ", 5},
    {"to file tracks", ui::TO_FILE_TRACKS_ROW, "Tracks  A ALL   U Used ", 7},
    {"to disk format", ui::TO_DISK_FORMAT_ROW, "Format  A 自動 F 強制", 6},
    {"to disk verify", ui::TO_DISK_VERIFY_ROW, "Verify  Y Yes N No ", 5},
};

// The cells the highlight of choice i takes: exactly its width.
void expect_highlight(const platform::testing::TestMachine& tm, int x, int y, int item_width, int i) {
    const int column = x + ui::OPTION_LABEL_WIDTH + i * (item_width + 1);
    for (int c = 0; c < item_width; ++c)
        EXPECT_TRUE(tm.attr_at(column + c, y) == ui::ATTR_HIGHLIGHT || tm.attr_at(column + c, y) == ui::ATTR_HOTKEY_HIGHLIGHT)
            << "cell " << c << " of choice " << i << "\n" << tm.dump();
    EXPECT_EQ(tm.attr_at(column + item_width, y) & 0xF0, 0) << "past choice " << i << "\n" << tm.dump();
}

TEST(OperationDialogRows, EveryRowsTextsAndWidths) {
    for (const RowCase& c : ROWS) {
        SCOPED_TRACE(c.name);
        rig::OpsRig r;
        ui::OptionSelector row = ui::choice_row(c.row, 1);
        ASSERT_EQ(ui::option_selector(r.ctx.ui, 2, 3, ui::SELECTOR_SHOW, row), 0);
        const int cells = ui::OPTION_LABEL_WIDTH + 2 * c.item_width + 1;
        EXPECT_EQ(r.tm.text_at(2, 3, cells), c.shown) << r.tm.dump();
        expect_highlight(r.tm, 2, 3, c.item_width, 1);
    }
}

// Each dialog of the main program shows the rows of its definition, one
// under the other from the row under Drive, the first choice of each
// chosen as the default settings have it.
TEST(OperationDialogRows, TheMainProgramsDialogsShowTheirRows) {
    struct DialogCase {
        const char* title;
        std::function<int(ops::Context&)> open;
        int first_y;  // the row under Drive
        std::vector<const RowCase*> rows;
    };
    const DialogCase dialogs[] = {
        {"FLOPPY DISK ONE DRIVE COPY", [](ops::Context& ctx) { return ops::one_drive_copy(ctx, 0); }, 3,
         {&ROWS[0], &ROWS[1], &ROWS[2]}},
        {"FLOPPY DISK FORMAT", [](ops::Context& ctx) { return ops::format_disk(ctx, 0); }, 3, {&ROWS[3], nullptr, &ROWS[4]}},
        {"FLOPPY DISK ONE DRIVE COMPARE", [](ops::Context& ctx) { return ops::one_drive_compare(ctx, 0); }, 3,
         {&ROWS[6], &ROWS[7]}},
        {"FLOPPY DISK TO FILE", [](ops::Context& ctx) { return ops::save_to_image(ctx, 0); }, 3, {&ROWS[8], &ROWS[9]}},
    };
    constexpr int X = 8;  // ui_left on 80 columns
    for (const DialogCase& d : dialogs) {
        SCOPED_TRACE(d.title);
        rig::OpsRig r;
        r.keys.key_when(d.title, keys::ESC, [&] {
            for (size_t i = 0; i < d.rows.size(); ++i) {
                const RowCase* c = d.rows[i];
                if (!c) continue;  // the format type row is the toolkit's own
                const int y = d.first_y + static_cast<int>(i);
                const int cells = ui::OPTION_LABEL_WIDTH + 2 * c->item_width + 1;
                EXPECT_EQ(r.tm.text_at(X + 2, y, cells), c->shown) << c->name << "\n" << r.tm.dump();
                expect_highlight(r.tm, X + 2, y, c->item_width, 0);
            }
        });
        (void)d.open(r.ctx);
        EXPECT_TRUE(r.keys.empty());
    }
}

}  // namespace
