/*
 * Runs an interactive settings editor from reading the record to writing it back. The record lives
 * in one context that the menu loop hands to the dialog chosen, and it goes to the file only after
 * the loop has ended and the last question is answered yes. The user's screen is saved before the
 * first drawing of the menu and given back at the end, so failures are shown in a box before that
 * point, while a missing settings file is reported on the console before the screen is touched.
 */
#include "config/config_program.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/config_parts.h"
#include "config/operation_settings.h"
#include "config/other_settings.h"
#include "config/settings.h"
#include "ui/critical_error.h"
#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/operation_items.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace config {

namespace {

// "設定をする項目を選んでください。 [ESC] で終了。"
constexpr const char* MENU_MESSAGE =
    "\x90\xDD\x92\xE8\x82\xF0\x82\xB7\x82\xE9\x8D\x80\x96\xDA\x82\xF0\x91I\x82\xF1\x82\xC5\x82\xAD\x82\xBE\x82\xB3"
    "\x82\xA2\x81" "B [ESC] \x82\xC5\x8FI\x97\xB9\x81" "B";
constexpr const char* SET_END_LINE = "=== \x90\xDD\x92\xE8\x8FI\x82\xED\x82\xE8 ===";  // === 設定終わり ===

// A trail byte that is also a hex digit, such as f or B, starts a new literal; written straight
// after \x83 it would be taken into the same escape.
constexpr const char* BESIDE_ZEB = "ZEB.EXE\x82\xC6\x93\xAF\x82\xB6\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\r\n";  // ZEB.EXEと同じディレクトリ
constexpr const char* NOT_FOUND = "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\r\n";  // が見つかりません
// "既定のファイルはビルドで build/ZEB.INI に置かれます"
constexpr const char* HOW_TO_GET_ONE =
    "\x8A\xF9\x92\xE8\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x83r\x83\x8B\x83h\x82\xC5 build/ZEB.INI "
    "\x82\xC9\x92u\x82\xA9\x82\xEA\x82\xDC\x82\xB7\r\n";
constexpr const char* NO_MEMORY =
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\r\n";  // メモリが確保できません

// The write failure texts carry no line end, unlike the console messages above, because they are
// wrapped and drawn inside a box.
constexpr const char* CANNOT_CREATE = "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1";  // ファイルを作れません
constexpr const char* DISK_FULL = "\x83" "f\x83" "B\x83X\x83N\x82\xAA\x88\xEA\x94t\x82\xC5\x82\xB7";  // ディスクが一杯です
constexpr const char* CANNOT_WRITE = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1";  // 書き込めません
constexpr const char* CANNOT_REPLACE = "\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xE7\x82\xEA\x82\xDC\x82\xB9\x82\xF1";  // 置き換えられません
constexpr const char* PRESS_A_KEY =
    "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";  // 何かキーを押してください

// The values are the indexes of the menu items, so the number the menu returns can go straight to
// run_dialog.
enum MenuChoice { COPY, FORMAT, COMPARE, TO_FILE, TO_DISK, OTHER };
static_assert(OTHER == ui::OPERATION_ITEMS.size(), "the operations come first, in their order");

void setup_menu(ui::MessageBox& menu) {
    menu.title = CONFIG_TITLE_LINE;
    menu.message = MENU_MESSAGE;
    // Five operations at indexes 0 to 4 and the extra item at 5; the count must grow with the
    // enum.
    menu.count = 6;
    menu.item_width = 10;
    for (size_t i = 0; i < ui::OPERATION_ITEMS.size(); ++i) menu.items[i] = ui::OPERATION_ITEMS[i];
    menu.items[OTHER] = "O \x82\xBB\x82\xCC\x91\xBC";  // O その他
    menu.selected = 0;
}

// The dialogs' results are dropped because the menu comes back in either case. A choice outside
// the enum does nothing.
void run_dialog(ConfigContext& ctx, int choice) {
    switch (choice) {
    case COPY: (void)edit_copy_settings(ctx); break;
    case FORMAT: (void)edit_format_settings(ctx); break;
    case COMPARE: (void)edit_compare_settings(ctx); break;
    case TO_FILE: (void)edit_tofile_settings(ctx); break;
    case TO_DISK: (void)edit_todisk_settings(ctx); break;
    case OTHER: edit_other_settings(ctx); break;
    default: break;
    }
}

// Failures without a text of their own fall back to the general one.
const char* failure_text(SaveFailure failure) {
    switch (failure) {
    case SaveFailure::CANNOT_CREATE: return CANNOT_CREATE;
    case SaveFailure::DISK_FULL: return DISK_FULL;
    case SaveFailure::CANNOT_REPLACE: return CANNOT_REPLACE;
    default: return CANNOT_WRITE;
    }
}

// The text in lines of at most width bytes, cut between characters.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
    // With a width of 5, three two-byte characters (6 bytes) become a line of 4 bytes and one of
    // 2, since the third byte pair would end at 6. The width must be at least 2: with 1, a
    // two-byte character would never fit and the outer loop would not advance. An empty text gives
    // one empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (text.size() - start > width) {
        size_t end = start;
        // The end stays within start + width, which the outer condition keeps below the text's
        // size, so reading text[end] is in range.
        for (;;) {
            const size_t next = end + (ui::is_key_lead_byte(static_cast<uint8_t>(text[end])) ? 2 : 1);
            if (next - start > width) break;
            end = next;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The file and why it was not written, until a key is pressed: the host's
// path of the file and what the host holds against writing it, where the
// file lies on a host drive. The whole screen is restored afterwards, so
// nothing under the box is kept.
void show_write_failure(ui::Ui& ui, const std::string& path, SaveFailure failure) {
    ui::Screen& screen = ui.screen;
    const platform::HostFileFacts host = ui.machine.dos.host_file(path);
    const int x = 2;
    const int y = 3;
    // On 80 columns this is 74 bytes: the text fills columns 4 to 77, and the box's right edge
    // then falls on column 79, the last one. The lower limit of 2 is what wrapped needs to
    // advance.
    const size_t room = static_cast<size_t>(std::max(2, screen.columns() - 1 - x - 3));
    std::vector<std::pair<std::string, uint8_t>> lines;
    const auto add = [&](const std::string& text, uint8_t attr) {
        for (std::string& line : wrapped(text, room)) lines.emplace_back(std::move(line), attr);
    };
    // The host's path is preferred, then the program's own path, and the bare file name when both
    // are empty.
    add(!host.path.empty() ? host.path : path.empty() ? "ZEB.INI" : path, ui::ATTR_TEXT);
    add(failure_text(failure), ui::ATTR_NOTICE);
    if (!host.problem.empty()) add(host.problem, ui::ATTR_NOTICE);
    add(PRESS_A_KEY, ui::ATTR_TEXT);
    size_t text_width = 0;
    for (const auto& line : lines) text_width = std::max(text_width, line.first.size());
    const int x2 = x + static_cast<int>(text_width) + 3;
    // Three lines give a bottom edge at row 7 with text on rows 4 to 6. When the box would pass
    // the last row it is cut there, and the lines that do not fit are left out by the loop below.
    const int y2 = std::min(y + static_cast<int>(lines.size()) + 1, screen.rows() - 1);
    screen.draw_box(x, y, x2, y2, ui::ATTR_HOTKEY);
    screen.put_text(x + 2, y, ui::ATTR_NOTICE, "Write config");
    for (int row = y + 1; row < y2; ++row) {
        const auto& [text, attr] = lines[static_cast<size_t>(row - y - 1)];
        screen.put_text(x + 2, row, attr, text.c_str());
    }
    ui::beep(ui, 1);
    (void)ui::wait_key(ui);
}

// The critical-error box on the DOS vector while the utility runs.
class CriticalErrorVector {
public:
    // The handler keeps a reference to ui, so ui must outlive this object. The old handler is read
    // through vectors_, which therefore has to be declared before saved_.
    explicit CriticalErrorVector(ui::Ui& ui) : vectors_(ui.machine.vectors), saved_(vectors_.critical_error) {
        vectors_.critical_error = [&ui](uint8_t code, uint16_t ax, uint16_t bp, uint16_t si) {
            return ui::critical_error_handler(ui, code, ax, bp, si);
        };
    }
    // A copy would put the saved handler back a second time, at the end of its own life.
    CriticalErrorVector(const CriticalErrorVector&) = delete;
    CriticalErrorVector& operator=(const CriticalErrorVector&) = delete;
    // Being a destructor, this covers the early returns of run_config as well as its normal end.
    ~CriticalErrorVector() { vectors_.critical_error = saved_; }

private:
    platform::InterruptVectors& vectors_;
    platform::CriticalErrorHandler saved_;
};

}  // namespace

int run_config(platform::Machine& machine) {
    ConfigContext ctx(machine);
    ui::Ui& ui = ctx.ui;
    ui::Screen& screen = ui.screen;
    // Declared after ctx, so it is destroyed first and the vector never refers to a dead ui. It is
    // in place before the settings file is read, so an error during that read already reaches the
    // box.
    const CriticalErrorVector handler(ui);

    const std::string path = settings_path(machine.arguments.empty() ? "" : machine.arguments[0]);
    if (!read_settings_file(ui, path, ctx.settings)) {
        // On the console, so the lines stay once the screen is given back.
        screen.console_print(BESIDE_ZEB);
        screen.console_print(path.empty() ? "ZEB.INI" : path.c_str());
        screen.console_print("\r\n");
        screen.console_print(NOT_FOUND);
        screen.console_print(HOW_TO_GET_ONE);
        ui::beep(ui, 3);
        return CONFIG_EXIT_OK;
    }

    screen.screen_init();
    screen.save_cursor_shape();
    const int start_row = screen.cursor_row();
    std::optional<platform::Block> saved_screen =
        machine.memory.far_heap.allocate(ui::rect_bytes(0, 0, screen.columns() - 1, screen.rows() - 1));
    // Nothing has been cleared yet, so the message is added to the user's screen and there is
    // nothing to restore.
    if (!saved_screen) {
        screen.put_text_at_cursor(NO_MEMORY);
        return CONFIG_EXIT_FATAL;
    }
    // The span only points into the block, so saved_screen must live until the restore at the end.
    const std::span<uint8_t> saved(saved_screen->data(), saved_screen->size());
    screen.save_rect(0, 0, screen.columns() - 1, screen.rows() - 1, saved);
    screen.clear_screen();
    screen.set_cursor_shape(ui::CURSOR_HIDDEN);

    ui::read_drive_types(machine, ctx.drives);
    ui::setup_drive_row(ctx.drive_row, ctx.drives);
    ui::MessageBox menu;
    setup_menu(menu);
    for (;;) {
        screen.clear_screen();
        const int choice = ui::message_box(ui, 0, 0, menu);
        screen.put_text(5, 0, ui::ATTR_NOTICE, CONFIG_TITLE_LINE);
        // A negative choice, as from Esc, is the only way out of the loop.
        if (choice < 0) break;
        run_dialog(ctx, choice);
    }

    screen.draw_box(0, 0, 60, 2, ui::ATTR_FRAME);
    screen.put_text(5, 0, ui::ATTR_NOTICE, CONFIG_TITLE_LINE);
    screen.put_text(20, 1, ui::ATTR_TEXT, SET_END_LINE);
    int exit_code = CONFIG_EXIT_OK;
    // Both "no" (0) and Esc (-1) skip the write, drop the changes and still end with
    // CONFIG_EXIT_OK.
    if (ask_write_config(ui, 14, 3) == 1) {
        const SaveFailure failure = save_settings(ui, path, ctx.settings);
        if (failure != SaveFailure::NONE) {
            // This must come before the restore below, which wipes the box away.
            show_write_failure(ui, path, failure);
            exit_code = CONFIG_EXIT_WRITE_FAILED;
        }
    }

    screen.restore_rect(0, 0, screen.columns() - 1, screen.rows() - 1, saved);
    // The cursor returns to the row it had at the start, so the title line is printed there and
    // not where the dialogs left it.
    screen.set_cursor(0, start_row);
    screen.console_print(CONFIG_TITLE_LINE);
    screen.set_cursor_shape(ui::CURSOR_FULL);
    screen.restore_cursor_shape();
    return exit_code;
}

}  // namespace config
