/*
 * Runs the five settings dialogs, which differ only in their rows, their positions and, for two of
 * them, a callback. Each edit function loads its part of the settings record into option
 * selectors, hands them to run_dialog, and copies the selections back only when that returns 0.
 * The drive selector in ConfigContext is shared, so each function must load its own drive value
 * before the dialog starts. Until the question is answered yes the record is untouched; a failure
 * leaves it as it was.
 */
#include "config/operation_settings.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/operation_dialogs.h"
#include "ui/screen.h"

namespace config {

namespace {

// Top left corner of the five boxes. Option rows start two columns further in, at column 4.
constexpr int X = 2;
constexpr int Y = 1;

// Where a dialog starts again when "SET END?" is not answered yes.
enum class Again { FRAME, LINES, FIELDS };

// Positions and restart behaviour of one dialog. box is a reference, so it must outlive the
// layout; ask_x and ask_y go to ask_set_end as they are, without X or Y added.
struct Layout {
    const ui::DialogBox& box;
    int first_row;  // the first option row, from Y
    int ask_x;
    int ask_y;
    Again again;
};

// The frame, the rows and the field loop until "SET END?" is answered yes.
// extra_lines draws what the dialog shows beside its rows; field_loop runs
// the fields (the rows one after the other when not given).
int run_dialog(ConfigContext& ctx, const Layout& layout, std::initializer_list<ui::OptionSelector*> row_list,
               const std::function<void()>& extra_lines = {}, const std::function<void()>& field_loop = {}) {
    // Returns -1 before anything is drawn if the buffer cannot be had, so callers need no
    // clean-up.
    ui::Ui& ui = ctx.ui;
    ui::Screen& screen = ui.screen;
    // Copied because an initializer_list cannot be indexed, and the loops below reach rows by
    // field number.
    const std::vector<ui::OptionSelector*> rows(row_list);
    const int x2 = X + layout.box.width;
    const int y2 = Y + layout.box.height;
    std::optional<platform::Block> area = ui::rect_buffer(ui, X, Y, x2, y2);
    if (!area) return -1;
    // Only a view into area, which therefore has to live until restore_rect at the end.
    const std::span<uint8_t> saved(area->data(), area->size());
    screen.save_rect(X, Y, x2, y2, saved);
    // The first pass draws everything. Later passes start at layout.again: FRAME repeats all of
    // it, LINES skips the box and title, FIELDS goes straight back to editing.
    Again step = Again::FRAME;
    for (;;) {
        if (step == Again::FRAME) {
            screen.draw_box(X, Y, x2, y2, ui::ATTR_FRAME);
            config_title(ui, Y, layout.box.title);
        }
        if (step != Again::FIELDS) {
            for (size_t i = 0; i < rows.size(); ++i)
                (void)ui::option_selector(ui, X + 2, Y + layout.first_row + static_cast<int>(i), ui::SELECTOR_SHOW,
                                          *rows[i]);
            if (extra_lines) extra_lines();
        }
        if (field_loop) {
            field_loop();
        } else {
            // Each pass starts at the first row. navigate_fields turns the key into the next field
            // or the end of the loop, with the last row's index as its limit: 3 for a dialog of
            // four rows.
            int field = 0;
            int running = 1;
            while (running) {
                const int key = ui::option_selector(ui, X + 2, Y + layout.first_row + field, ui::SELECTOR_EDIT,
                                                    *rows[static_cast<size_t>(field)]);
                ui::navigate_fields(key, field, running, static_cast<int>(rows.size()) - 1);
            }
        }
        // Zero is the yes answer and the only way out of the loop.
        if (ask_set_end(ui, layout.ask_x, layout.ask_y) == 0) break;
        step = layout.again;
    }
    screen.restore_rect(X, Y, x2, y2, saved);
    return 0;
}

}  // namespace

int edit_copy_settings(ConfigContext& ctx) {
    SettingsRecord& s = ctx.settings;
    ctx.drive_row.selected = s.copy_drive;
    ui::OptionSelector verify = ui::choice_row(ui::COPY_VERIFY_ROW, s.copy_verify);
    ui::OptionSelector mode = ui::choice_row(ui::COPY_MODE_ROW, s.copy_mode);
    ui::OptionSelector format = ui::choice_row(ui::COPY_FORMAT_ROW, s.copy_format);
    // With first_row 1 the four rows take screen rows 2 to 5, and the question goes on row 6.
    static constexpr Layout LAYOUT{ui::COPY_BOX, 1, 4, 6, Again::FRAME};
    if (run_dialog(ctx, LAYOUT, {&ctx.drive_row, &verify, &mode, &format}) != 0) return -1;
    s.copy_drive = ctx.drive_row.selected;
    s.copy_verify = verify.selected;
    s.copy_mode = mode.selected;
    s.copy_format = format.selected;
    return 0;
}

int edit_format_settings(ConfigContext& ctx) {
    SettingsRecord& s = ctx.settings;
    ui::Ui& ui = ctx.ui;
    ctx.drive_row.selected = s.format_drive;
    ui::OptionSelector method = ui::choice_row(ui::FORMAT_METHOD_ROW, s.format_method);
    ui::OptionSelector type = ui::format_type_row(s.format_type);
    ui::OptionSelector verify = ui::choice_row(ui::FORMAT_VERIFY_ROW, s.format_verify);
    ui::OptionSelector volume = ui::choice_row(ui::FORMAT_VOLUME_ROW, s.format_volume);

    // These numbers index rows and also give the screen row, so the enum, the array and the list
    // passed to run_dialog must keep one order. TYPE is 2 and lands on Y + 1 + 2, row 4.
    enum { DRIVE, METHOD, TYPE, VERIFY, VOLUME };
    ui::OptionSelector* rows[] = {&ctx.drive_row, &method, &type, &verify, &volume};
    // The 1 here repeats first_row of the LAYOUT below; if they differ, rows are edited somewhere
    // other than where run_dialog drew them.
    auto edit = [&](int field) {
        return ui::option_selector(ui, X + 2, Y + 1 + field, ui::SELECTOR_EDIT, *rows[field]);
    };
    auto drive_code = [&] { return ui::drive_code(ctx.drives, ctx.drive_row.selected); };
    // Kept over the dialog's passes ("N No" at SET END?).
    ui::FormatTypeRule type_rule;
    auto follow_drive = [&] { type_rule.follow_drive(ui, X + 2, Y + 1 + TYPE, type, ctx.drives, ctx.drive_row.selected); };
    auto field_loop = [&] {
        int field = DRIVE;
        int running = 1;
        // Applied before the first key, and again after the drive row is edited, so the type row
        // is matched to the chosen drive.
        follow_drive();
        while (running) {
            int key = 0;
            switch (field) {
            case DRIVE:
                key = edit(DRIVE);
                // Selections 0 and 1 are the two drives, and ^ 1 swaps them. The swap happens only
                // when the other drive exists; with both missing the choice stands. The continue
                // skips navigation, so the drive row is edited again and the key is dropped.
                if (ui::drive_missing(ctx.drives, ctx.drive_row.selected) &&
                    !ui::drive_missing(ctx.drives, ctx.drive_row.selected ^ 1)) {
                    ui::beep(ui, 1);
                    ctx.drive_row.selected ^= 1;
                    continue;
                }
                follow_drive();
                break;
            case TYPE: {
                // Taken before the edit, since refuse needs the earlier type to go back to.
                const int16_t before = type.selected;
                key = edit(TYPE);
                // A refused type goes back, so the record never holds one.
                if (ui::FormatTypeRule::refuse(ui, X + 2, Y + 1 + TYPE, type, before, drive_code(),
                                               s.three_mode_drive != 0) &&
                    key != ui::KEY_ESC) {
                    ui::beep(ui, 1);
                    continue;
                }
                break;
            }
            case VOLUME:
                // A JPN2HD diskette carries no label.
                if (type.selected == ui::FORMAT_TYPE_JPN2HD) {
                    ui::beep(ui, 1);
                    field = VERIFY;
                    continue;
                }
                key = edit(VOLUME);
                break;
            default:
                key = edit(field);
                break;
            }
            ui::navigate_fields(key, field, running, VOLUME);
        }
    };
    // FIELDS keeps the drawn rows after a no and only restarts field_loop.
    static constexpr Layout LAYOUT{ui::FORMAT_BOX, 1, 6, 7, Again::FIELDS};
    if (run_dialog(ctx, LAYOUT, {&ctx.drive_row, &method, &type, &verify, &volume}, {}, field_loop) != 0) return -1;
    s.format_drive = ctx.drive_row.selected;
    s.format_method = method.selected;
    s.format_type = type.selected;
    s.format_verify = verify.selected;
    s.format_volume = volume.selected;
    return 0;
}

int edit_compare_settings(ConfigContext& ctx) {
    SettingsRecord& s = ctx.settings;
    ctx.drive_row.selected = s.compare_drive;
    ui::OptionSelector mode = ui::choice_row(ui::COMPARE_MODE_ROW, s.compare_mode);
    ui::OptionSelector tracks = ui::choice_row(ui::COMPARE_TRACKS_ROW, s.compare_tracks);
    // Three rows, on screen rows 2 to 4; row 5 stays free above the question.
    static constexpr Layout LAYOUT{ui::COMPARE_BOX, 1, 4, 6, Again::FRAME};
    if (run_dialog(ctx, LAYOUT, {&ctx.drive_row, &mode, &tracks}) != 0) return -1;
    s.compare_drive = ctx.drive_row.selected;
    s.compare_mode = mode.selected;
    s.compare_tracks = tracks.selected;
    return 0;
}

int edit_tofile_settings(ConfigContext& ctx) {
    SettingsRecord& s = ctx.settings;
    ctx.drive_row.selected = s.tofile_drive;
    ui::OptionSelector compress = ui::choice_row(ui::TO_FILE_COMPRESS_ROW, s.tofile_compress);
    ui::OptionSelector tracks = ui::choice_row(ui::TO_FILE_TRACKS_ROW, s.tofile_tracks);
    static constexpr Layout LAYOUT{ui::TO_FILE_BOX, 1, 4, 6, Again::FRAME};
    if (run_dialog(ctx, LAYOUT, {&ctx.drive_row, &compress, &tracks}) != 0) return -1;
    s.tofile_drive = ctx.drive_row.selected;
    s.tofile_compress = compress.selected;
    s.tofile_tracks = tracks.selected;
    return 0;
}

int edit_todisk_settings(ConfigContext& ctx) {
    SettingsRecord& s = ctx.settings;
    ui::Screen& screen = ctx.ui.screen;
    ctx.drive_row.selected = s.todisk_drive;
    ui::OptionSelector format = ui::choice_row(ui::TO_DISK_FORMAT_ROW, s.todisk_format);
    ui::OptionSelector verify = ui::choice_row(ui::TO_DISK_VERIFY_ROW, s.todisk_verify);
    // The main program's path and comment lines, as they look there; the
    // utility keeps no path or comment to edit.
    auto field_lines = [&] {
        ui::draw_path_line(screen, X + 2, Y + 2);
        ui::draw_comment_line(screen, X + 2, Y + 3);
    };
    // first_row 5 puts the options on screen rows 6 to 8, below the path and comment lines on 3
    // and 4. LINES draws those lines and the options again after a no, but not the frame.
    static constexpr Layout LAYOUT{ui::TO_DISK_BOX, 5, 20, 9, Again::LINES};
    if (run_dialog(ctx, LAYOUT, {&ctx.drive_row, &format, &verify}, field_lines) != 0) return -1;
    s.todisk_drive = ctx.drive_row.selected;
    s.todisk_format = format.selected;
    s.todisk_verify = verify.selected;
    return 0;
}

}  // namespace config
