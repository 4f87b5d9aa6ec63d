/*
 * Shows one dialog for the filer's path, mask and sort order, the format warning and the 3-mode
 * drive, and repeats it until the closing question is answered yes. The two texts are edited
 * directly in the settings record, while the other four rows work on local selectors that are
 * copied back. Both texts are first cut to their limits, because the line editor is given their
 * length and a fixed maximum. There is no way to leave without keeping the changes.
 */
#include "config/other_settings.h"

#include <array>
#include <cstring>
#include <span>

#include "types/filer_fields.h"
#include "types/sort_code.h"
#include "ui/keys.h"
#include "ui/line_editor.h"
#include "ui/screen.h"

namespace config {

namespace {

// A full mask of 12 bytes plus its terminator must exactly fill the filer's buffer, and the
// longest path, 31 bytes, must leave room for one.
static_assert(FILER_MASK_MAX + 1 == static_cast<int>(filer::FILER_MASK_SIZE));
static_assert(FILER_PATH_MAX < static_cast<int>(filer::FILER_PATH_SIZE));

constexpr int X = 2;
constexpr int Y = 1;
constexpr int X2 = X + 57;
constexpr int Y2 = Y + 7;
constexpr int LABEL_WIDTH = 12;
// Labels start at X + 2 and are 12 wide, so the opening bracket is at column 16 and the text at
// 17.
constexpr int TEXT_X = X + 15;
constexpr int PATH_ROW = Y + 1;
constexpr int MASK_ROW = Y + 4;

// An item's place in the list is the value selected takes: of the sort items, "Size" is 3.
ui::OptionSelector row(const char* label, int item_width, std::initializer_list<const char*> items,
                       int16_t selected) {
    ui::OptionSelector s;
    s.label = label;
    s.label_width = LABEL_WIDTH;
    s.item_width = static_cast<int16_t>(item_width);
    for (const char* item : items) s.items[s.count++] = item;
    s.selected = selected;
    return s;
}

// Edits one of the two texts in place; returns the key that ended it.
int edit_text(ui::Ui& ui, int y, char* text, int max) {
    // The label is highlighted only while its text is being edited; the cursor is hidden again
    // afterwards.
    ui.screen.set_attr_span(X + 2, y, LABEL_WIDTH, ui::ATTR_EDIT_LABEL);
    const int key = ui::edit_line(ui, TEXT_X, y, text, max, static_cast<int>(std::strlen(text)));
    ui.screen.set_cursor_shape(ui::CURSOR_HIDDEN);
    ui.screen.set_attr_span(X + 2, y, LABEL_WIDTH, ui::ATTR_TEXT);
    return key;
}

}  // namespace

// Steps by whole characters, so a cut cannot fall inside one. With max 12, eleven single bytes
// followed by a double-byte character stop at 11, since 11 + 2 exceeds 12. The terminator may land
// at index max, so the buffer needs max + 1 bytes.
void fit_text(char* text, int max) {
    int i = 0;
    while (text[i] != '\0') {
        const bool lead = ui::is_key_lead_byte(static_cast<uint8_t>(text[i]));
        // A first byte the field cut from its second is no character.
        if (lead && text[i + 1] == '\0') break;
        const int w = lead ? 2 : 1;
        if (i + w > max) break;
        i += w;
    }
    text[i] = '\0';
}

void upper_case_path(char* path) {
    for (size_t i = 0; path[i] != '\0'; ++i) {
        const auto b = static_cast<uint8_t>(path[i]);
        // In Shift-JIS a second byte can lie in the range a-z: 83h 66h is one katakana, and
        // turning 66h into 46h would make it another character.
        if (ui::is_key_lead_byte(b)) {
            if (path[i + 1] == '\0') break;
            ++i;  // its trail byte may look like a letter
        } else if (b >= 'a' && b <= 'z') {
            path[i] = static_cast<char>(b - 'a' + 'A');
        }
    }
}

void edit_other_settings(ConfigContext& ctx) {
    ui::Ui& ui = ctx.ui;
    ui::Screen& screen = ui.screen;
    SettingsRecord& s = ctx.settings;
    // Whatever the file held, both texts end inside their fields.
    fit_text(s.filer_path, FILER_PATH_MAX);
    fit_text(s.filer_mask, FILER_MASK_MAX);

    // The dialog's own buffer: it never lacks memory for its area.
    std::array<uint8_t, (X2 - X + 1) * (Y2 - Y + 1) * 2> saved{};
    screen.save_rect(X, Y, X2, Y2, saved);
    // The sort code holds the key and a descending bit, shown as two rows. Code 11 is 8 + 3 and
    // appears as "Size" and "Descend".
    ui::OptionSelector sort = row("Filer SORT", 4, {"Off ", "Name", "Ext ", "Size", "Date"},
                                  static_cast<int16_t>(s.filer_sort & ~filer::SORT_DESCENDING));
    ui::OptionSelector direction =
        row("DIRECTION", 7, {"Ascend ", "Descend"}, (s.filer_sort & filer::SORT_DESCENDING) ? 1 : 0);
    ui::OptionSelector warning = row("\xCC\xAB\xB0\xCF\xAF\xC4\x91O\x8Cx\x8D\x90", 6,  // ﾌｫｰﾏｯﾄ前警告
                                     {"N No ", "Y Yes"}, s.format_warning);
    ui::OptionSelector three_mode = row("3\xD3\xB0\xC4\xDE \xC4\xDE\xD7\xB2\xCC\xDE", 6,  // 3ﾓｰﾄﾞ ﾄﾞﾗｲﾌﾞ
                                        {"N \x96\xB3\x82\xB5", "Y \x97L\x82\xE8"},    // N 無し, Y 有り
                                        s.three_mode_drive);

    // In the order of the field loop; the two texts have no selector.
    struct Field {
        ui::OptionSelector* selector;
        int y;
    };
    const Field fields[] = {{nullptr, PATH_ROW}, {&sort, Y + 2},     {&direction, Y + 3},
                            {nullptr, MASK_ROW}, {&warning, Y + 5}, {&three_mode, Y + 6}};
    // Positions in fields; they must move with the entries there, because a null selector is never
    // dereferenced only as long as these two are handled apart.
    constexpr int PATH = 0;
    constexpr int MASK = 3;
    constexpr int LAST = 5;
    do {
        screen.draw_box(X, Y, X2, Y2, ui::ATTR_FRAME);
        config_title(ui, Y, "OTHER CONFIGURATION");
        // Drawing the empty brackets before the text clears whatever a longer earlier text left.
        screen.put_text(X + 2, PATH_ROW, ui::ATTR_NOTICE, "Filer Path  [                                ]");
        screen.put_text(TEXT_X, PATH_ROW, ui::ATTR_TEXT, s.filer_path);
        screen.put_text(X + 2, MASK_ROW, ui::ATTR_NOTICE, "Mask        [            ]");
        screen.put_text(TEXT_X, MASK_ROW, ui::ATTR_TEXT, s.filer_mask);
        for (const Field& f : fields)
            if (f.selector) (void)ui::option_selector(ui, X + 2, f.y, ui::SELECTOR_SHOW, *f.selector);

        int field = PATH;
        int running = 1;
        while (running) {
            int key = 0;
            if (field == PATH) {
                key = edit_text(ui, PATH_ROW, s.filer_path, FILER_PATH_MAX);
                // Done after every edit, whichever key ended it, then drawn again so that the
                // screen shows what the record holds.
                upper_case_path(s.filer_path);
                screen.put_text(TEXT_X, PATH_ROW, ui::ATTR_TEXT, s.filer_path);
            } else if (field == MASK) {
                key = edit_text(ui, MASK_ROW, s.filer_mask, FILER_MASK_MAX);
            } else {
                const Field& f = fields[field];
                key = ui::option_selector(ui, X + 2, f.y, ui::SELECTOR_EDIT, *f.selector);
            }
            ui::navigate_fields(key, field, running, LAST);
        }
        // Joins the two rows again: "Ext" with "Descend" gives 2 | 8 = 10.
        s.filer_sort = static_cast<int16_t>(sort.selected | (direction.selected == 1 ? filer::SORT_DESCENDING : 0));
    } while (ask_set_end(ui, 4, 5) != 0);
    s.format_warning = warning.selected;
    s.three_mode_drive = three_mode.selected;
    screen.restore_rect(X, Y, X2, Y2, saved);
}

}  // namespace config
