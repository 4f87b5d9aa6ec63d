#include "filer/mini_filer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filer/drive_box.h"
#include "filer/field_text.h"
#include "filer/image_preview.h"
#include "filer/mask_box.h"
#include "filer/path_text.h"
#include "ui/dialogs.h"
#include "ui/keys.h"
#include "ui/restart_point.h"

namespace filer {

namespace {

constexpr uint8_t ATTR_FILER_TITLE = 0x0B;
constexpr uint8_t ATTR_STATUS = 0x0E;
constexpr uint8_t ATTR_MARK = 0x0C;
constexpr uint8_t ATTR_LINE_DIRECTORY = 0x0B;
constexpr uint8_t ATTR_LINE_MARKED = 0x0C;
constexpr uint8_t ATTR_LINE_FILE = 0x0F;
constexpr int BAR_WIDTH = 39;
// The path line spans the bar's cells, one short of the frame.
constexpr size_t PATH_CELLS = BAR_WIDTH;
// "Mark:%2d" ends under the bar's last cell, clear of the widest status
// text (a 12-byte mask and a sort mark reach x + 31).
constexpr int MARK_COLUMN = 34;
constexpr int PAGE_LINES = 4;
constexpr int BEEP_REFUSED = 0;
// The box that says a path is too long: inside the filer's frame, over the
// list window, its " 確認 " box in the lower right corner.
constexpr uint8_t ATTR_NOTICE = 0x0C;
constexpr int NOTICE_LEFT = 2;
constexpr int NOTICE_RIGHT = 40;
constexpr int NOTICE_TOP = 5;
constexpr int NOTICE_ROWS = 9;

// "KWO mini filer v0.9  :SEL  :OK Esc:RET" with the key symbols 12h (the
// cursor keys) and 1Bh (Enter) in place of the spaces at offsets 20 and 26.
constexpr const char FILER_TITLE[] = "KWO mini filer v0.9 \x12:SEL \x1b:OK Esc:RET";

constexpr int KEY_CTRL_C = 0x03;
constexpr int KEY_CTRL_R = 0x12;
constexpr int KEY_SPACE = 0x20;
constexpr int XKEY_PGUP = 0xFF49;
constexpr int XKEY_PGDN = 0xFF51;

// The current drive and directory as one absolute path: "C:\" or "C:\WORK".
std::string current_path(platform::Dos& dos) {
    std::string path(1, static_cast<char>('A' + dos.current_drive()));
    path += ":\\";
    auto dir = dos.current_directory(0);
    // When DOS gives no directory, the path stays at the root of the drive; drive number 2 then
    // gives "C:\".
    if (dir.ok()) path += dir.value;
    return path;
}

bool has_control_byte(std::string_view text) {
    for (char c : text) {
        // Without the cast, bytes from 80h up would be negative where char is signed, and
        // double-byte text would count as control bytes.
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

class Filer {
public:
    // len_ is the number of list lines: 4 lines above and the bottom frame are taken off, so 25
    // rows at y = 0 give 20 lines, on rows 4 to 23. len_ is computed from rows_, so rows_ has to
    // stay declared before it.
    Filer(FilerContext& context, int x, int y, int sort_code, std::string_view mask, int limit,
          std::span<const std::span<char>> results)
        : ui_(context.ui),
          screen_(context.ui.screen),
          dos_(context.ui.machine.dos),
          sort_memory_(context.sort_memory),
          x_(x),
          y_(y),
          rows_(context.ui.screen.rows()),
          len_(rows_ - y - 5),
          sort_code_(sort_code),
          limit_(limit),
          results_(results) {
        // A longer mask is cut. The last byte of mask_ is never copied over, so it stays the
        // terminating zero.
        size_t length = std::min(mask.size(), FILER_MASK_SIZE - 1);
        std::memcpy(mask_, mask.data(), length);
        // No DOS name holds a control byte; such a mask (a damaged settings
        // file) would match nothing and show badly in the mask box.
        if (!is_plain_mask(mask_) || has_control_byte(mask_)) std::strcpy(mask_, "*.*");
    }

    bool usable() const { return len_ > 0 && !results_.empty(); }

    // Has to run before the first change of drive or directory; restore_entry_directory and
    // resume_after_abort both rely on these two values.
    void take_entry_directory() {
        saved_drive_ = dos_.current_drive();
        saved_directory_ = current_path(dos_);
    }

    // leave uses buffer_ without testing it, so nothing that can end in leave may run unless this
    // returned true.
    bool save_screen() {
        buffer_ = ui::rect_buffer(ui_, x_, y_, x_ + 42, rows_ - 1);
        if (!buffer_) return false;
        screen_.set_cursor_shape(ui::CURSOR_HIDDEN);
        screen_.save_rect(x_, y_, x_ + 42, rows_ - 1, std::span(buffer_->data(), buffer_->size()));
        return true;
    }

    void enter_start_path(std::string_view start_path) {
        if (start_path.empty()) {
            path_ = current_path(dos_);
            return;
        }
        std::string start(start_path);
        if (start.size() >= 2 && start[1] == ':') {
            char letter = static_cast<char>(upper_case(start.substr(0, 1))[0]);
            // Changing to a path with a drive letter does not make that drive current in DOS, so
            // the drive is selected first.
            if (letter >= 'A' && letter <= 'Z') (void)dos_.select_drive(letter - 'A');
        }
        std::string before = current_path(dos_);
        // The length can be judged only after the change, when DOS reports the full path. A
        // directory too long for FILER_PATH_SIZE is left again at once.
        if (dos_.change_directory(start).ok() && current_path(dos_).size() >= FILER_PATH_SIZE) {
            ui::beep(ui_, BEEP_REFUSED);
            (void)dos_.change_directory(before);
        }
        // Not the position, only a hint: read_and_draw takes the last component as the entry to
        // put the bar on, then replaces path_ with the real directory.
        path_ = start;
    }

    // After an Abort in the critical-error box. The filer reads only its
    // current drive, so that is the drive that failed. When it is the entry
    // drive, going back there would fail again and the box would never let
    // the user out: the filer closes. Returns false when it did.
    bool resume_after_abort() {
        if (dos_.current_drive() == saved_drive_) {
            leave();
            return false;
        }
        restore_entry_directory();
        // The path line still named the drive that failed.
        path_ = current_path(dos_);
        show_path();
        choose_drive(ui_, x_ + 4, y_ + 5);
        return true;
    }

    // Reads and shows directories until the user leaves.
    int run() {
        // Each turn is one directory reading. key_loop returns false after a change of drive,
        // directory, mask or sort order, and all of these are picked up by reading again.
        for (;;) {
            read_and_draw();
            if (counts_.n == 0) return leave_not_found();
            int result = 0;
            if (key_loop(result)) return result;
        }
    }

private:
    // --- Reading and drawing ------------------------------------------------

    void read_and_draw() {
        std::string upper = upper_case(mask_);
        std::memcpy(mask_, upper.data(), std::min(upper.size(), FILER_MASK_SIZE - 1));
        for (auto& e : list_) {
            e.name[0] = 0;
            e.mark = 0;
        }
        marks_ = 0;

        screen_.draw_box(x_, y_, x_ + 42, rows_ - 1, ui::ATTR_FRAME);
        draw_separator(ui_, x_, x_ + 42, y_ + 3, ui::ATTR_FRAME);
        screen_.put_text(x_ + 2, y_, ATTR_FILER_TITLE, FILER_TITLE);
        draw_key_help();

        DirEntry previous;
        split_name(previous, last_component(path_));
        path_ = current_path(dos_);
        show_path();

        counts_ = read_directory(dos_, path_, mask_, list_);
        if (counts_.n == 0) {
            screen_.put_text(x_ + 6, y_ + 5, 0x0C, "File not found");
            screen_.put_text(x_ + 6, y_ + 6, 0x0C, "Hit any key");
            not_found_key_ = ui::wait_key(ui_);
            return;
        }
        SortLabel label = sort_entries(list_, counts_.n, counts_.ndirs, sort_code_);
        screen_.print_at(x_ + 2, y_ + 2, ATTR_STATUS, "Mask:%s  Sort:%s%s",
                         field_text(mask_, FILER_MASK_SIZE - 1).c_str(), label.key, label.mark);

        place_bar_on(previous);
        for (int r = 0; r < len_ && top_ + r < counts_.n; ++r) draw_entry(ui_, x_ + 2, y_ + 4 + r, list_[top_ + r]);
        bar();
        if (counts_.cut) {
            screen_.print_at(x_ + 2, rows_ - 1, ATTR_STATUS, "%3d Files (list cut)", counts_.n);
        } else {
            screen_.print_at(x_ + 2, rows_ - 1, ATTR_STATUS, "%3d Files", counts_.n);
        }
    }

    void show_path() {
        const std::string shown_path = field_text(shortened_path(path_, PATH_CELLS), PATH_CELLS);
        screen_.put_text(x_ + 2, y_ + 1, ATTR_STATUS, shown_path.c_str());
    }

    void draw_key_help() {
        const int y = y_ + 3;
        screen_.put_hotkey_text(x_ + 4, y, 0x0C, 0x0F, "LogDrive");
        screen_.put_hotkey_text(x_ + 14, y, 0x0C, 0x0F, "Sort");
        screen_.put_hotkey_text(x_ + 20, y, 0x0C, 0x0F, "Mask");
        screen_.put_hotkey_text(x_ + 26, y, 0x0C, 0x0F, "Bs");
        screen_.put_hotkey_text(x_ + 27, y, 0x0C, 0x0F, "s\x1c" "dir");
        screen_.put_hotkey_text(x_ + 34, y, 0x0C, 0x0F, "\x1b\x12" "dir");
    }

    // The bar goes to the entry named like the directory just left, so
    // going up lands on it.
    void place_bar_on(const DirEntry& previous) {
        index_ = row_ = top_ = 0;
        // Steps the position as cursor_down would, without drawing. With 20 lines and a match at
        // index 25, row_ stops at 19 and top_ reaches 6. No match puts the bar on the first entry.
        while (index_ < counts_.n && !same_name(list_[index_], previous)) {
            ++index_;
            if (row_ < len_ - 1) ++row_;
            if (index_ >= len_) ++top_;
        }
        if (index_ >= counts_.n) index_ = row_ = top_ = 0;
    }

    static bool same_name(const DirEntry& a, const DirEntry& b) {
        return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.ext, b.ext) == 0;
    }

    // A toggle, not a setter: the first call shows the bar and the next removes it. Each move
    // calls it once before row_ changes and once after.
    void bar() { toggle_highlight(ui_, x_ + 2, y_ + 4 + row_, BAR_WIDTH); }
    void draw_row(int r) { draw_entry(ui_, x_ + 2, y_ + 4 + r, list_[top_ + r]); }
    int window_bottom() const { return y_ + 4 + len_ - 1; }

    // --- Keys ---------------------------------------------------------------

    // Returns true when the filer is left (result set); false to read again.
    bool key_loop(int& result) {
        for (;;) {
            screen_.print_at(x_ + MARK_COLUMN, y_ + 2, ATTR_MARK, "Mark:%2d", marks_);
            int key = ui::read_key(ui_);
            switch (key) {
            case ui::XKEY_UP:
            case ui::KEY_UP: cursor_up(); break;
            case ui::XKEY_DOWN:
            case ui::KEY_DOWN: cursor_down(); break;
            case XKEY_PGUP:
            case KEY_CTRL_R: page_up(); break;
            case XKEY_PGDN:
            case KEY_CTRL_C: page_down(); break;
            // path_ is left alone, so the next reading finds the directory just left and puts the
            // bar on it. In a root directory the change fails and the same list is read again.
            case ui::KEY_BACKSPACE: (void)dos_.change_directory(".."); return false;
            case ui::KEY_ENTER:
                // False has two meanings: the choice was refused and the list stays as it is, or
                // reread_ is set and another directory must be read.
                if (enter(result)) return true;
                if (reread_) {
                    reread_ = false;
                    return false;
                }
                break;
            case ui::KEY_TAB:
            case KEY_SPACE: toggle_mark(); break;
            case ui::KEY_ESC:
                leave();
                result = -1;
                return true;
            case 'L':
            case 'l': choose_drive(ui_, x_ + 4, y_ + 3); return false;
            case 'M':
            case 'm': edit_mask(ui_, x_ + 4, y_ + 3, mask_); return false;
            case 'S':
            case 's': choose_sort(ui_, sort_memory_, x_ + 4, y_ + 3, sort_code_); return false;
            case 'V':
            case 'v': preview(); break;
            default: break;
            }
        }
    }

    // At the top line the window moves instead of the bar: row_ goes back to 0, the text scrolls
    // down and the entry that came into view is drawn before the bar returns.
    void cursor_up() {
        if (index_ == 0) return;
        bar();
        --index_;
        if (--row_ < 0) {
            row_ = 0;
            screen_.scroll_down_line(x_ + 2, y_ + 4, x_ + 41, window_bottom());
            --top_;
            draw_row(0);
        }
        bar();
    }

    // The mirror of cursor_up. On the last entry it does nothing, so index_ never reaches the end
    // mark.
    void cursor_down() {
        if (index_ >= counts_.n - 1) return;
        bar();
        ++index_;
        if (++row_ >= len_) {
            row_ = len_ - 1;
            screen_.scroll_up_line(x_ + 2, y_ + 4, x_ + 41, window_bottom());
            ++top_;
            draw_row(row_);
        }
        bar();
    }

    void page_down() {
        // Near the end it moves by one line instead of a page: with 30 entries, index 25 jumps to
        // 29, but index 26 steps to 27.
        if (index_ + PAGE_LINES >= counts_.n) {
            cursor_down();
            return;
        }
        top_ += PAGE_LINES;
        index_ += PAGE_LINES;
        // row_ does not change in a page move, so the bar is taken off and put back on the same
        // line. It must be off before the scroll, or the highlight would move with the text.
        bar();
        for (int i = 0; i < PAGE_LINES; ++i) screen_.scroll_up_line(x_ + 2, y_ + 4, x_ + 41, window_bottom());
        // Only the lines uncovered by the scroll are drawn. Past the last entry there is nothing
        // to draw.
        for (int r = std::max(0, len_ - PAGE_LINES); r < len_ && top_ + r < counts_.n; ++r) draw_row(r);
        bar();
    }

    void page_up() {
        // Moves one line while top_ is 4 or less; from top_ = 5 a page leads to 1, so top_ cannot
        // go below zero here.
        if (top_ <= PAGE_LINES) {
            cursor_up();
            return;
        }
        top_ -= PAGE_LINES;
        index_ -= PAGE_LINES;
        bar();
        for (int i = 0; i < PAGE_LINES; ++i) screen_.scroll_down_line(x_ + 2, y_ + 4, x_ + 41, window_bottom());
        for (int r = 0; r < PAGE_LINES && r < len_ && top_ + r < counts_.n; ++r) draw_row(r);
        bar();
    }

    void toggle_mark() {
        // A limit of 0 or less turns marking off, and Enter then returns the entry under the bar.
        if (limit_ <= 0) return;
        DirEntry& e = list_[index_];
        if (!e.mark && marks_ < limit_) {
            if (is_plain_directory(e)) return;
            // Hidden or archived directories sit in the file part; they are
            // no files to choose.
            if (has_directory_bit(e)) {
                ui::beep(ui_, BEEP_REFUSED);
                return;
            }
            e.mark = 1;
            ++marks_;
        } else if (e.mark) {
            e.mark = 0;
            --marks_;
        } else {
            return;
        }
        // Drawing the row again sets its new colour and wipes the highlight, so one bar call is
        // enough to show it again before cursor_down moves on.
        draw_row(row_);
        bar();
        screen_.print_at(x_ + MARK_COLUMN, y_ + 2, ATTR_MARK, "Mark:%2d", marks_);
        cursor_down();
    }

    // Enter: into a plain directory (reread_ set), or the choice. Returns
    // true when the filer is left.
    bool enter(int& result) {
        const DirEntry& e = list_[index_];
        if (is_plain_directory(e)) {
            if (std::strcmp(e.name, "..") == 0) {
                (void)dos_.change_directory("..");
            } else {
                std::string name = std::string(e.name) + e.ext;
                std::string target = path_;
                if (!ends_with_backslash(target)) target += '\\';
                target += name;
                if (std::strcmp(e.name, ".") != 0 && target.size() >= FILER_PATH_SIZE) {
                    tell_too_long(TooLong::DIRECTORY, target.size(), FILER_PATH_SIZE - 1);
                    return false;
                }
                (void)dos_.change_directory(name);
            }
            reread_ = true;
            return false;
        }
        std::vector<std::string> chosen;
        std::string base = path_;
        if (!ends_with_backslash(base)) base += '\\';
        if (marks_ == 0) {
            if (has_directory_bit(e)) {
                ui::beep(ui_, BEEP_REFUSED);
                return false;
            }
            chosen.push_back(base + e.name + e.ext);
        } else {
            for (int i = 0; i < counts_.n; ++i) {
                if (list_[i].mark == 1) chosen.push_back(base + list_[i].name + list_[i].ext);
            }
        }
        if (!fits(chosen)) {
            refuse_unfit(chosen);
            return false;
        }
        leave();
        store(chosen);
        result = marks_ == 0 ? 0 : marks_ - 1;
        return true;
    }

    void preview() {
        const DirEntry& e = list_[index_];
        if (has_directory_bit(e)) return;
        // The preview saves 6 rows, which must stay inside the window. With 20 lines, row 13 still
        // has the box below the bar, ending on the last list line; from row 14 on it goes above.
        int py = row_ < len_ - 6 ? y_ + 4 + row_ + 1 : y_ + 4 + row_ - 5;
        preview_image(ui_, x_ + 1, py, e.name, e.ext);
    }

    // --- Paths too long -----------------------------------------------------

    enum class TooLong { FIELD, DIRECTORY };

    // Names the first chosen path its buffer cannot take.
    void refuse_unfit(const std::vector<std::string>& paths) {
        for (size_t k = 0; k < paths.size() && k < results_.size(); ++k) {
            if (paths[k].size() + 1 > results_[k].size()) {
                tell_too_long(TooLong::FIELD, paths[k].size(), results_[k].size() - 1);
                return;
            }
        }
        ui::beep(ui_, BEEP_REFUSED);
    }

    // A bare beep leaves the user guessing why the file cannot be had: say
    // so, with the way round it (a drive letter of the deep directory's own
    // keeps its paths short).
    void tell_too_long(TooLong what, size_t length, size_t most) {
        const int x1 = x_ + NOTICE_LEFT;
        const int x2 = x_ + NOTICE_RIGHT;
        const int y1 = std::max(0, std::min(y_ + NOTICE_TOP, rows_ - 2 - NOTICE_ROWS));
        const int y2 = y1 + NOTICE_ROWS - 1;
        auto saved = ui::rect_buffer(ui_, x1, y1, x2, y2);
        if (!saved) {
            ui::beep(ui_, BEEP_REFUSED);
            return;
        }
        screen_.save_rect(x1, y1, x2, y2, std::span(saved->data(), saved->size()));
        screen_.draw_box(x1, y1, x2, y2, ATTR_NOTICE);
        screen_.put_text(x1 + 2, y1 + 1, ATTR_NOTICE,
                         what == TooLong::FIELD ? "The path is too long for the dialog:"
                                                : "The directory is too deep to enter:");
        screen_.print_at(x1 + 2, y1 + 2, ATTR_NOTICE, "%zu characters, at most %zu.", length, most);
        screen_.put_text(x1 + 2, y1 + 3, ATTR_NOTICE, "Give the directory a drive of its");
        screen_.put_text(x1 + 2, y1 + 4, ATTR_NOTICE, "own: start zeb with --mount X=DIR.");
        ui::pause_confirm(ui_, x2 - 9, y2 - 3);
        screen_.restore_rect(x1, y1, x2, y2, std::span<const uint8_t>(saved->data(), saved->size()));
    }

    // --- Leaving ------------------------------------------------------------

    bool fits(const std::vector<std::string>& paths) const {
        if (paths.size() > results_.size()) return false;
        for (size_t k = 0; k < paths.size(); ++k) {
            // The extra byte is the terminating zero that store copies along with the path.
            if (paths[k].size() + 1 > results_[k].size()) return false;
        }
        return true;
    }

    void store(const std::vector<std::string>& paths) {
        // Results the user could have filled but did not are emptied, so the caller finds no old
        // path behind the new ones. Call fits first: the copying below does not test sizes.
        size_t cleared = std::min(results_.size(), static_cast<size_t>(std::max(limit_, 1)));
        for (size_t k = 0; k < cleared; ++k) {
            std::span<char> buffer = results_[k];
            std::fill(buffer.begin(), buffer.begin() + std::min<size_t>(2, buffer.size()), 0);
        }
        for (size_t k = 0; k < paths.size(); ++k) {
            std::memcpy(results_[k].data(), paths[k].c_str(), paths[k].size() + 1);
        }
    }

    // Undoes take_entry_directory and save_screen. Each way out that reaches the caller after a
    // successful save_screen goes through here once.
    void leave() {
        restore_entry_directory();
        screen_.restore_rect(x_, y_, x_ + 42, rows_ - 1,
                             std::span<const uint8_t>(buffer_->data(), buffer_->size()));
    }

    // The entry drive becomes current again. Its directory is changed back
    // only when the filer moved it: that needs the diskette, which may have
    // been taken out. An Abort of that change leaves the directory where it
    // is; the filer closes all the same.
    void restore_entry_directory() {
        (void)dos_.select_drive(saved_drive_);
        if (current_path(dos_) == saved_directory_) return;
        try {
            (void)dos_.change_directory(saved_directory_);
        } catch (const ui::CriticalAbort&) {
        }
    }

    // Esc at "Hit any key" is Esc, as everywhere in the filer.
    int leave_not_found() {
        if ((not_found_key_ & 0xFF) == ui::KEY_ESC) {
            leave();
            return -1;
        }
        // With nothing to list, the directory itself is the answer. The backslash at its end sets
        // it apart from a file path.
        std::string directory = path_;
        if (!ends_with_backslash(directory)) directory += '\\';
        std::vector<std::string> chosen{directory};
        leave();
        // Unlike in enter, the filer is already closed here, so a path that does not fit ends as a
        // cancel.
        if (!fits(chosen)) {
            ui::beep(ui_, BEEP_REFUSED);
            return -1;
        }
        store(chosen);
        return 0;
    }

    ui::Ui& ui_;
    ui::Screen& screen_;
    platform::Dos& dos_;
    SortMemory& sort_memory_;
    const int x_;
    const int y_;
    const int rows_;
    const int len_;
    int sort_code_;
    const int limit_;
    // A view of the caller's buffers, not a copy; they must outlive the Filer.
    std::span<const std::span<char>> results_;

    std::optional<platform::Block> buffer_;
    int saved_drive_ = 0;
    std::string saved_directory_;
    // Directory of the shown list, used to build the returned paths. Between two readings it may
    // be older than DOS's own position.
    std::string path_;
    char mask_[FILER_MASK_SIZE] = {};
    EntryList list_{};
    DirectoryCounts counts_;
    int index_ = 0;
    int row_ = 0;
    int top_ = 0;
    // Equals the number of entries in list_ whose mark is set.
    int marks_ = 0;
    bool reread_ = false;
    uint16_t not_found_key_ = 0;
};

}  // namespace

// Returns -1 when the filer is left without a choice, otherwise the index of the last result
// filled.
int mini_filer(FilerContext& context, int x, int y, std::string_view start_path, int sort_code,
               std::string_view mask, int mark_limit, std::span<const std::span<char>> results) {
    Filer filer(context, x, y, sort_code, mask, mark_limit, results);
    if (!filer.usable()) return -1;
    filer.take_entry_directory();
    if (!filer.save_screen()) return -1;
    // The resume point is in force before the first change of drive or
    // directory, so an Abort always finds the directory of entry to go back to.
    return ui::with_restart_point([&](int resumed) -> int {
        // The function runs with 0 the first time; any other value means an Abort brought control
        // back here, and the start path must not be entered again.
        if (resumed == 0) {
            filer.enter_start_path(start_path);
        } else if (!filer.resume_after_abort()) {
            return -1;
        }
        return filer.run();
    });
}

// Tells a directory answer, as leave_not_found gives it, from a file path by its last component.
bool names_directory(std::string_view result) {
    std::string_view name = last_component(result);
    return name.empty() || name == "." || name == "..";
}

void draw_entry(ui::Ui& ui, int x, int y, const DirEntry& entry) {
    // The directory bit is tested before the mark, so hidden directories in the file part also get
    // the directory colour.
    uint8_t colour = has_directory_bit(entry) ? ATTR_LINE_DIRECTORY : entry.mark ? ATTR_LINE_MARKED : ATTR_LINE_FILE;
    ui.screen.put_text(x, y, colour, field_text(format_entry_line(entry), BAR_WIDTH).c_str());
}

// Swaps colour and background: 0Fh becomes F0h, and a second call turns it back to 0Fh. The first
// cell alone decides the attribute for all n cells, so a row should have one colour before its bar
// is shown.
void toggle_highlight(ui::Ui& ui, int x, int y, int n) {
    auto& video = ui.machine.video;
    if (x < 0 || y < 0 || x >= video.columns() || y >= video.rows()) return;
    uint8_t a = video.attr_at(x, y);
    uint8_t swapped = (a & 0xF0) ? static_cast<uint8_t>(a >> 4) : static_cast<uint8_t>((a & 0x0F) << 4);
    ui.screen.set_attr_span(x, y, n, swapped);
}

void draw_separator(ui::Ui& ui, int left, int right, int y, uint8_t attr) {
    if (right < left) return;
    // The two end pieces are extra: left 0 and right 42 give 41 inner cells, 43 in all.
    int inner = std::clamp(right - left - 1, 0, 117);
    std::string text(1, '\x19');
    text.append(static_cast<size_t>(inner), '\x06');
    text += '\x17';
    ui.screen.put_text(left, y, attr, text.c_str());
}

}  // namespace filer
